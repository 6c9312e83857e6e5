/*
 * Checks that start-up in daemon mode opens the kestan library once, that cleanup closes it once,
 * and that other modes leave it alone. The daemon fixtures choose the mode in BeforeImport, ahead
 * of the start-up they want to influence. The tests then call ProviderModuleCleanup themselves and
 * compare the flag, the simulator's init count and its call log.
 */
#include "ModuleFixture.h"

#include "kestan/KestanSim.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

class DaemonModuleTest : public ModuleFixture {
protected:
   void BeforeImport() override { RunAsDaemon(); }
};

class DaemonModuleWithFailingKestanTest : public ModuleFixture {
protected:
   void BeforeImport() override {
      RunAsDaemon();
      // The failure has to be arranged before the import, because start-up is what calls Init.
      Sim::SetSetting("kestan.Init", "1");
   }
};

std::vector<std::string> KestanCalls() { return Kestan::SimHost::GetCalls(); }

TEST_F(DaemonModuleTest, StartUpInitialisesTheStorageObjectLibraryAndExitClosesItOnce) {
   ASSERT_TRUE(isMgmtDaemon);
   EXPECT_TRUE(kestanInitialized);
   EXPECT_EQ(Kestan::SimHost::GetInitCount(), 1);
   EXPECT_EQ(KestanCalls(), std::vector<std::string>{"Init"});
   ProviderModuleCleanup();
   EXPECT_FALSE(kestanInitialized);
   EXPECT_EQ(Kestan::SimHost::GetInitCount(), 0);
   // A second run of the cleanup (the interpreter's own at exit) closes nothing more.
   ProviderModuleCleanup();
   EXPECT_EQ(KestanCalls(), (std::vector<std::string>{"Init", "Exit"}));
}

TEST_F(DaemonModuleTest, ASecondInitialisationKeepsTheLibraryItOpened) {
   PyObject* again = StartProviderModule();
   ASSERT_NE(again, nullptr);
   Py_DECREF(again);
   // One cleanup has to balance both start-ups, so the second must not raise the count.
   EXPECT_EQ(Kestan::SimHost::GetInitCount(), 1);
   ProviderModuleCleanup();
   EXPECT_EQ(Kestan::SimHost::GetInitCount(), 0);
}

TEST_F(DaemonModuleWithFailingKestanTest, AFailedInitialisationIsLoggedAndTheImportGoesOn) {
   ASSERT_TRUE(isMgmtDaemon);
   EXPECT_FALSE(kestanInitialized);
   std::vector<Halvek::Service::CaptureLogSink::Line> lines = log->Find("Failed to initialize kestan!");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 3);
   // Start-up went on past the failed Init and still made the provider.
   EXPECT_TRUE(quarnSystemProvider);
   ProviderModuleCleanup();
   // Cleanup adds no Exit here, because there is no successful Init to undo.
   EXPECT_EQ(KestanCalls(), std::vector<std::string>{"Init failed 0x50001"});
}

TEST_F(ModuleFixture, OutsideDaemonModeTheStorageObjectLibraryIsNotTouched) {
   EXPECT_FALSE(kestanInitialized);
   ProviderModuleCleanup();
   EXPECT_TRUE(KestanCalls().empty());
}

} // namespace
} // namespace QuarnTest
