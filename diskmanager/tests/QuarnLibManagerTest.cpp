/*
 * Runs the disk manager against the simulated plug-in and checks its creation, its handling of
 * all-flash and restamped groups, and the shared system session. The group tests set up disks and
 * groups on the simulated host, call AddDisks and then compare the recorded plug-in calls, the
 * resulting groups and the log. The creation and session tests work without that fixture, and the
 * session test starts and shuts down the application itself.
 */
#include "DiskManagerFixture.h"
#include "halvek/Application.h"
#include "halvek/Config.h"

namespace {

using QuarnTest::DiskManagerFixture;

TEST(QuarnLibManagerTest, NoInstanceBeforeCreation) { EXPECT_FALSE(Quarnsvc::QuarnManagerImpl::GetInstance()); }

TEST(QuarnLibManagerDeathTest, SecondCreationEndsTheProcess) {
   static Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
   // The block runs in a child process, so even the first, successful creation leaves no manager
   // behind in the test process. The pattern needs to match just part of what the child writes to
   // stderr.
   EXPECT_DEATH(
      {
         Quarnsvc::CreateQuarnPluginMgr(&plugin);
         Quarnsvc::CreateQuarnPluginMgr(&plugin);
      },
      "VERIFY quarn/mosk/QuarnLibManager:");
}

class AllFlashAndRestampTest : public DiskManagerFixture {};

TEST_F(AllFlashAndRestampTest, CapacityFlashDisksBuildAnAllFlashGroup) {
   host.AddDisk("s0", true);
   // The last argument marks the disk as capacity flash. All three disks are SSDs, so this flag is
   // what makes c0 and c1 the capacity disks and leaves s0 as the cache.
   host.AddDisk("c0", true, 1, 0, true);
   host.AddDisk("c1", true, 1, 0, true);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   manager->AddDisks(host.Disks({"s0", "c0", "c1"}).GetPtr(), "", results);
   EXPECT_EQ(PluginCalls("AddDiskMapping"),
             std::vector<std::string>{"AddDiskMapping cache=s0 capacity=c0,c1 step=0/1 progress="});
   ASSERT_EQ(UlkCtl::Quarn::SimHost::GetDiskMappings().size(), 1u);
   EXPECT_TRUE(UlkCtl::Quarn::SimHost::GetDiskMappings()[0].allFlash);
   EXPECT_TRUE(Logged("Queried 3 All-Flash eligible disks to be added to QUARN", 5));
}

TEST_F(AllFlashAndRestampTest, FullAllFlashGroupsGiveTheAllFlashLimitFault) {
   // Five groups of one cache and seven capacity disks use up 40 disks. The capacity disk x added
   // afterwards therefore finds no group with room for it.
   for (int g = 0; g < 5; ++g) {
      const std::string cache = "f" + std::to_string(g);
      host.AddDisk(cache, true);
      std::vector<std::string> capacity;
      for (int c = 0; c < 7; ++c) {
         capacity.push_back(cache + "c" + std::to_string(c));
         host.AddDisk(capacity.back(), true, 1, 0, true);
      }
      host.AddGroup(cache, capacity, true);
   }
   host.AddDisk("x", true, 1, 0, true);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   try {
      manager->AddDisks(host.Disks({"x"}).GetPtr(), "", results);
      FAIL() << "no fault";
   } catch (const Ostra::Fault::QuarnFault::Exception& e) {
      // at(0) throws if the fault has no message, which fails the test instead of reading past the
      // end.
      EXPECT_EQ(e.GetFault()->faultMessage->GetValues().at(0)->key, "ostra.mosk.quarnDiskOperation.allFlashExceed");
   }
}

TEST_F(AllFlashAndRestampTest, GroupThatNeedsRestampIsRestampedNotRebuilt) {
   host.AddDisk("s0", true);
   host.AddDisk("h0", false);
   host.AddGroup("s0", {"h0"});
   std::vector<CtlDiskInfo> disks = UlkCtl::Quarn::SimHost::GetDisks();
   // The list is a copy, so the changed reason takes effect with SetDisks below. It has to follow
   // AddGroup, which rewrites the state of the same records.
   for (CtlDiskInfo& disk : disks) {
      disk.reason = 6;
   }
   UlkCtl::Quarn::SimHost::SetDisks(disks);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   // Just the cache disk is passed in; the capacity disk h0 in the expected restamp call comes
   // from the group the plug-in already holds.
   manager->AddDisks(host.Disks({"s0"}).GetPtr(), "task", results);
   EXPECT_EQ(PluginCalls("AddDiskMapping").size(), 0u);
   // Calls are matched by their whole name: the WithProgress call checked next does not show up in
   // this list.
   EXPECT_EQ(PluginCalls("RestampDiskGroup"), std::vector<std::string>{"RestampDiskGroup cache=s0 capacity=h0"});
   EXPECT_EQ(PluginCalls("RestampDiskGroupWithProgress"),
             std::vector<std::string>{"RestampDiskGroupWithProgress cache=s0 flag=0 step=0/1 progress=task"});
   ASSERT_EQ(results->GetLength(), 1u);
   EXPECT_FALSE(results->GetValues()[0]->error);
   EXPECT_TRUE(Logged("Restamping disks s0", 5));
}

} // namespace

namespace {

TEST(QuarnUtilSessionTest, SystemSessionIsMadeOnceAndRegistered) {
   // Set before InitApp so that the application starts with a pool that runs nothing by itself.
   Sim::SetSetting("halvek.threadPool.mode", "manual");
   Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
   Halvek::Ref<Halvek::Session> first;
   Halvek::Ref<Halvek::Session> second;
   Quarnsvc::Util::QuarnUtil::AddSystemConnection(first);
   Quarnsvc::Util::QuarnUtil::AddSystemConnection(second);
   EXPECT_TRUE(first);
   // The second call hands out the session of the first, which is why a single connection is
   // registered below.
   EXPECT_EQ(first.GetPtr(), second.GetPtr());
   const auto connections = Halvek::Authorize::AuthorizeManager::GetInstance()->GetConnections();
   ASSERT_EQ(connections.size(), 1u);
   EXPECT_EQ(connections[0].userName, "System");
   EXPECT_TRUE(connections[0].trusted);
   Halvek::Service::ShutdownApp();
}

} // namespace
