// A change whose entry write went through before the exit began keeps its persisted copy in
// step with the entry, so that the next start does not put the entry back to an older state.
#include "NodeDecomFixture.h"

#include <ostream>
#include <thread>

namespace {

using QuarnTest::LineHook;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;

enum class Change { kRecommission, kMaintenanceDecommission, kCancel };

// An entry type whose subscription callback holds the directory's thread, and with it every
// answer queued behind it.
constexpr std::uint8_t kHeldDeliveryType = 14;

struct PersistedCopy {
   const char* decommissioned;
   const char* mode;
   const char* version;
};

struct ExitPersistCase {
   const char* name;
   Change change;
   std::uint32_t entryBefore;  // the host's entry when the change starts; 0: none
   PersistedCopy persistedBefore;  // decommissioned null: none
   // Where the exit begins: a log line, or else the start of a directory call.
   const char* exitAtLine;
   const char* exitAtCall;
   bool answersHeld;  // the directory's answers come only after the exit
   const char* persistedAfter;
   std::uint32_t entryAfterRestart;
};

void PrintTo(const ExitPersistCase& c, std::ostream* os) { *os << c.name; }

const ExitPersistCase kCases[] = {
   // The entry's reset went through: the host is back in service.
   {"RecommissionFromMaintenance", Change::kRecommission, 6, {"true", "3", "4"}, "Complete. Status", nullptr, false,
    "false/0/0", 0},
   // The reset is sent as the exit begins, and its answer is still held when the exit ends the wait.
   {"RecommissionWhoseAnswerTheExitCutShort", Change::kRecommission, 6, {"true", "3", "4"}, nullptr,
    "NORVEX_UpdateEntry", true, "false/0/0", 0},
   // The object manager confirmed the decommission; the exit comes as the wait unsubscribes.
   {"MaintenanceDecommissionConfirmed", Change::kMaintenanceDecommission, 0, {}, nullptr, "NORVEX_Unsubscribe", false,
    "true/3/1", 6},
   // The cancel's reset of a decommission of another mode was answered.
   {"CancelOfADecommissionInProgress", Change::kCancel, 3, {"true", "2", "4"}, "Waking up waiter", nullptr, false,
    "false/0/0", 0},
};

class DecomExitPersistTest : public QuarnTest::NodeDecomFixture, public ::testing::WithParamInterface<ExitPersistCase> {
protected:
   void TearDown() override {
      Norvex::Test::SetCallHook({});
      if (_exit.joinable()) {
         _exit.join();
      }
      ReleaseAnswers();
      NodeDecomFixture::TearDown();
   }

   // Callbacks come on the directory's thread, which a held callback keeps busy.
   void HoldAnswers() {
      Sim::EraseSetting("norvex.delivery");
      Norvex::Test::HoldNextDelivery(kHeldDeliveryType);
      NORVEX_Query query{};
      query.type = kHeldDeliveryType;
      ASSERT_EQ(NORVEX_Subscribe(&query, &Ignore, this), NORVEX_OK);
      _held = true;
      ASSERT_TRUE(Norvex::Test::WaitForHeldDelivery(10000));
   }

   void ReleaseAnswers() {
      if (!_held) {
         return;
      }
      _held = false;
      Norvex::Test::EndDeliveryHold();
      Norvex::Test::WaitForDeliveries();
      Norvex::Test::SetSynchronousDelivery(true);
   }

   static int Ignore(void*, const NORVEX_EntryHeader*, std::uint32_t, NORVEX_Status) { return 0; }

   // The exit runs on a thread of its own, as the interpreter's end does; the change goes on
   // once the exit has begun.
   void BeginExit() {
      if (_exit.joinable()) {
         return;
      }
      _exit = std::thread([this] { provider->EndWaitsForExit(); });
      EXPECT_TRUE(QuarnTest::WaitBounded([this] { return provider->DirectoryWaitsEnded(); }));
   }

   Halvek::Ref<Brask::MethodFault> RunChange(Change change) {
      switch (change) {
      case Change::kRecommission:
         return FaultOf([this] { provider->RecommissionNode(task); });
      case Change::kMaintenanceDecommission:
         return FaultOf(
            [this] { provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task); });
      case Change::kCancel:
         return FaultOf([this] { provider->CancelDecomOp(nullptr); });
      }
      return nullptr;
   }

   std::thread _exit;
   bool _held = false;
};

TEST_P(DecomExitPersistTest, TheCopyOfAnEntryWrittenBeforeTheExitIsWrittenAndTheNextStartKeepsTheEntry) {
   const ExitPersistCase& c = GetParam();
   if (c.entryBefore != 0) {
      PutOwnEntry(NodeRecord(c.entryBefore, 2, 4));
   }
   const PersistedCopy& copy = c.persistedBefore;
   if (copy.decommissioned != nullptr) {
      UlkCtl::Quarn::SimHost::PlantPersistedDecomState(copy.decommissioned, copy.mode, copy.version);
   }
   AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
   if (c.answersHeld) {
      HoldAnswers();
   }
   Halvek::Ref<LineHook> hook;
   if (c.exitAtLine != nullptr) {
      hook = new LineHook(c.exitAtLine, [this] { BeginExit(); });
      Halvek::Service::AddLogSink(hook.GetPtr());
   } else {
      const std::string call = c.exitAtCall;
      Norvex::Test::SetCallHook([this, call](const std::string& name) {
         if (name == call) {
            BeginExit();
         }
      });
   }

   const Halvek::Ref<Brask::MethodFault> fault = RunChange(c.change);
   if (hook) {
      Halvek::Service::RemoveLogSink(hook.GetPtr());
   }
   Norvex::Test::SetCallHook({});
   ASSERT_TRUE(_exit.joinable()) << "the exit never began";
   _exit.join();
   EXPECT_EQ(fault, nullptr) << FirstKey(fault.GetPtr());
   EXPECT_EQ(Persisted(), c.persistedAfter);

   // The next start.
   ReleaseAnswers();
   provider->ResetForTest();
   provider->RestoreDecommissionState();
   NorvexDecomStateEntry entry;
   ASSERT_TRUE(OwnEntry(entry));
   EXPECT_EQ(entry.decomState, c.entryAfterRestart);
}

INSTANTIATE_TEST_SUITE_P(Changes, DecomExitPersistTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExitPersistCase>& info) {
                            return std::string(info.param.name);
                         });

} // namespace
