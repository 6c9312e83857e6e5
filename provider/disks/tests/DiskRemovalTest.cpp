/*
 * Checks how the provider removes disks and disk mappings and unmounts mappings with evacuation,
 * and above all how such an operation is stopped by a time out, a silent entry or a cancelled
 * task. Tests put groups and decommission entries into the simulation and use a call hook to act
 * at the moment a plug-in operation starts. They then check the fault or result, the recorded
 * calls, log lines and entry writes. The provider's in-progress flag is the central shared state:
 * it must refuse overlapping operations and be clear again however an operation ends. Time is
 * moved by advancing the pool's clock.
 */
#include "FaultChecks.h"
#include "DecomEntries.h"

#include "QuarnFaults.h"
#include "TaskMonitor.h"
#include "halvek/Clock.h"
#include "ostra/cluster-services.h"

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;
using QuarnTest::DecomRecord;
using QuarnTest::DiskUuid;
using QuarnTest::PutDiskDecomEntry;
using Ostra::Quarn::Host::DecommissionMode;

using DiskArray = Brask::DataArray<Ostra::Host::ScsiDisk>;
using MappingArray = Brask::DataArray<Ostra::Quarn::Host::DiskMapping>;
using DiskResults = Brask::DataArray<Ostra::Quarn::Host::DiskResult>;
using MapResults = Brask::DataArray<Ostra::Quarn::Host::DiskMapResult>;

// Having static storage, this id can be used in hooks that capture nothing.
const char kTaskId[] = "task-remove";

class DiskRemovalTest : public QuarnTest::DecomFixture {
protected:
   void SetUp() override {
      // The base set-up comes first because the provider is used on the next line.
      DecomFixture::SetUp();
      provider->InvalidateHostConfigInfoCache();
      Mosk::HostDaemon::Get().AddTask(kTaskId);
      task = new QuarnAsyncTask(kTaskId);
   }
   void TearDown() override {
      // The hook goes first: it may refer to locals of the test body, which no longer exist at
      // this point.
      UlkCtl::Quarn::SimHost::SetCallHook(UlkCtl::Quarn::SimHost::CallHook());
      // The task monitor keeps its items until their task ends.
      Mosk::HostDaemon::Get().SetTaskState(kTaskId, Mosk::kTaskSuccess);
      // The monitor has to look once more after the state change to let go of the task, and before
      // the base fixture is torn down.
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
      DecomFixture::TearDown();
   }

   // Runs `action` when the n-th call (from 1) of the plug-in operation starts.
   void During(const std::string& operation, int n, const std::function<void()>& action) {
      // The count is shared so that copies of the hook advance the same number. Each use of During
      // installs a new hook with a fresh count, so n counts from that point and not from the start
      // of the test.
      auto calls = std::make_shared<int>(0);
      UlkCtl::Quarn::SimHost::SetCallHook([operation, n, action, calls](const std::string& called) {
         // The operation name is compared first, so calls of other operations do not advance the
         // count.
         if (called == operation && ++*calls == n) {
            action();
         }
      });
   }

   // The action text is passed on unchecked, which lets a test hand the provider an action it does
   // not know.
   static Halvek::Ref<Ostra::Host::MaintenanceSpec> Spec(const std::string& action) {
      Halvek::Ref<Ostra::Host::MaintenanceSpec> spec = new Ostra::Host::MaintenanceSpec();
      spec->quarnMode = new DecommissionMode();
      spec->quarnMode->objectAction = action;
      return spec;
   }

   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> Mapping(const std::string& cache,
                                                        const std::vector<std::string>& capacity) {
      Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
      mapping->ssd = host.Disks({cache})->GetValues()[0];
      Halvek::Ref<DiskArray> disks = host.Disks(capacity);
      for (const auto& disk : disks->GetValues()) {
         mapping->GetNonSsd()->Append(disk.GetPtr());
      }
      return mapping;
   }

   Halvek::Ref<MappingArray> Mappings(const std::vector<Halvek::Ref<Ostra::Quarn::Host::DiskMapping>>& mappings) {
      Halvek::Ref<MappingArray> array = new MappingArray();
      for (const auto& mapping : mappings) {
         array->Append(mapping.GetPtr());
      }
      return array;
   }

   // Gives a null reference when the call returns normally, which is how some tests below assert
   // success.
   static Halvek::Ref<Brask::MethodFault> FaultOf(const std::function<void()>& call) { return QuarnTest::FaultOf(call); }
   static std::string FirstKey(Brask::MethodFault* fault) { return QuarnTest::FirstKey(fault); }

   // Adds up the three ways a disk or mapping is removed. Unmounting is not counted, so a test
   // that cares about it has to add it.
   static std::size_t RemovalCalls() {
      return UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress") +
             UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskMappingWithProgress") +
             UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskByUuid");
   }

   // Setting the flag alone does not reach the provider; the monitor's check is what delivers the
   // cancel. Tests of late cancels rely on these being two separate steps.
   void CancelTaskNow() {
      Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
   }

   // This task belongs to kTaskId; tests that need a second operation with its own task create
   // another one.
   Halvek::Ref<QuarnAsyncTask> task;
   // Stays null when an operation ends with a fault, which many tests check.
   Halvek::Ref<Brask::Any> result;
};

// With nothing to remove, the caller still gets an array of length 0 and not a null result, and
// the in-progress flag does not stay set.
TEST_F(DiskRemovalTest, AnEmptyDiskArrayCallsNothingAndReturnsAnEmptyArray) {
   Halvek::Ref<DiskArray> none = new DiskArray();
   provider->RemoveDisk(none.GetPtr(), nullptr, 0, task, result);
   auto* results = dynamic_cast<DiskResults*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   EXPECT_EQ(results->GetLength(), 0u);
   EXPECT_EQ(RemovalCalls(), 0u);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DiskRemovalTest, RemovesEachDiskWithTheSpecsModeAndReportsItsState) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // h2 stays in the group. The two removed disks are numbered from zero, so the calls read
   // step=0/2 and step=1/2.
   provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), Spec(DecommissionMode::OBJECTACTION_EVACUATEALLDATA).GetPtr(),
                        0, task, result);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("RemoveDiskWithProgress"),
             (std::vector<std::string>{
                "RemoveDiskWithProgress disk=h0 mode=EvacuateAllData step=0/2 progress=" +
                   Nerra::QuarnSystemUlkProvider::TaskReferenceText(task),
                "RemoveDiskWithProgress disk=h1 mode=EvacuateAllData step=1/2 progress=" +
                   Nerra::QuarnSystemUlkProvider::TaskReferenceText(task)}));
   auto* results = dynamic_cast<DiskResults*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   ASSERT_EQ(results->GetLength(), 2u);
   EXPECT_EQ(results->GetValues()[0]->disk->canonicalName.GetValue(), "h0");
   // Once out of its group, a disk is reported as eligible for use again.
   EXPECT_EQ(results->GetValues()[0]->state, Ostra::Quarn::Host::DiskResult::STATE_ELIGIBLE);
   EXPECT_FALSE(results->GetValues()[1]->error);
   EXPECT_EQ(Lines("Retrieved data evacuation mode: EvacuateAllData time out 0"), 1u);
   EXPECT_FALSE(provider->IsDecomInProgress());
   EXPECT_FALSE(provider->IsStorageInfoValid());
}

TEST_F(DiskRemovalTest, TheEvacuationModeFollowsTheObjectAction) {
   const std::map<std::string, std::string> modes = {
      {DecommissionMode::OBJECTACTION_NOACTION, "NoAction"},
      {DecommissionMode::OBJECTACTION_ENSUREOBJECTACCESSIBILITY, "EnsureObjectAccessibility"},
      {DecommissionMode::OBJECTACTION_EVACUATEALLDATA, "EvacuateAllData"},
   };
   for (const auto& row : modes) {
      EXPECT_EQ(Nerra::QuarnSystemUlkProvider::GetDataEvacuationMode(Spec(row.first).GetPtr()), row.second);
   }
   // A missing spec and a spec without a Quarn mode both fall back to the mode that moves no data.
   EXPECT_EQ(Nerra::QuarnSystemUlkProvider::GetDataEvacuationMode(nullptr), "NoAction");
   Halvek::Ref<Ostra::Host::MaintenanceSpec> bare = new Ostra::Host::MaintenanceSpec();
   EXPECT_EQ(Nerra::QuarnSystemUlkProvider::GetDataEvacuationMode(bare.GetPtr()), "NoAction");
   // The action starts with a small letter while the mode text starts with a capital. They are
   // therefore different strings, which the next test uses to build an unknown action.
   EXPECT_EQ(std::string(DecommissionMode::OBJECTACTION_EVACUATEALLDATA), "evacuateAllData");
}

// The check of the action must come before the flag, the timer and the plug-in call, so that a
// refusal leaves nothing to undo. All three entry points are held to this.
TEST_F(DiskRemovalTest, AnUnknownObjectActionIsRefusedBeforeAnythingStarts) {
   host.AddGroup("s0", {"h0"});
   Halvek::Ref<Ostra::Host::MaintenanceSpec> spec = Spec("EvacuateAllData");  // the mode text, not an action
   const std::vector<std::function<void()>> calls = {
      [&] { provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), spec.GetPtr(), 5, task, result); },
      [&] { provider->RemoveDiskMapping(Mappings({Mapping("s0", {"h0"})}).GetPtr(), spec.GetPtr(), 5, task, result); },
      [&] { provider->UnmountDiskMappingEx(Mappings({Mapping("s0", {"h0"})}).GetPtr(), spec.GetPtr(), 5, task, result); },
   };
   for (const auto& call : calls) {
      Halvek::Ref<Brask::MethodFault> fault = FaultOf(call);
      EXPECT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(fault.GetPtr()), nullptr);
      EXPECT_FALSE(provider->IsDecomInProgress());
   }
   EXPECT_EQ(RemovalCalls() + UlkCtl::Quarn::SimHost::CountCalls("UnmountDiskMappingWithProgress"), 0u);
   // A delay of -1 means no timer is armed, although each call asked for a time out of 5 seconds.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   EXPECT_FALSE(result);
}

TEST_F(DiskRemovalTest, ALostDiskIsReportedInUseWithTheUuidOfItsName) {
   const std::string uuid = "52000000-0000-0000-0000-000000000001";
   host.AddGroup("s0", {"h0", "h1"});
   // The simulated disk needs the UUID as well, because a lost disk is removed by UUID and not by
   // name.
   std::vector<CtlDiskInfo> disks = UlkCtl::Quarn::SimHost::GetDisks();
   for (CtlDiskInfo& disk : disks) {
      if (disk.name == "h1") {
         disk.quarnUuid = uuid;
      }
   }
   UlkCtl::Quarn::SimHost::SetDisks(disks);
   Halvek::Ref<DiskArray> lost = host.Disks({"h1"});
   // Just the request carries the prefixed name; the prefix is what sends the removal down the
   // by-UUID path.
   lost->GetValues()[0]->canonicalName = "quarn:" + uuid;

   provider->RemoveDisk(lost.GetPtr(), nullptr, 0, task, result);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("RemoveDiskByUuid"),
             std::vector<std::string>{"RemoveDiskByUuid uuid=" + uuid + " mode=NoAction"});
   auto* results = dynamic_cast<DiskResults*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   ASSERT_EQ(results->GetLength(), 1u);
   // Unlike a disk removed by name, which is reported as eligible, a lost disk is reported as in
   // use.
   EXPECT_EQ(results->GetValues()[0]->state, Ostra::Quarn::Host::DiskResult::STATE_INUSE);
   EXPECT_EQ(results->GetValues()[0]->quarnUuid.GetValue(), uuid);
   EXPECT_FALSE(results->GetValues()[0]->error);
}

TEST_F(DiskRemovalTest, ALostDiskNameWithoutAWholeUuidGivesTheEmptyUuid) {
   Halvek::Ref<DiskArray> disks = host.Disks({"h0"});
   // A whole UUID text has 36 characters: 32 digits and 4 dashes. One digit is missing here, and
   // no partial UUID may be taken from the name.
   const std::string shortName = "quarn:52000000-0000-0000-0000-00000000000";  // 35 characters
   Halvek::Ref<Ostra::Quarn::Host::DiskResult> lost =
      Nerra::QuarnSystemUlkProvider::MakeLostDiskResult(disks->GetValues()[0].GetPtr(), shortName, nullptr);
   EXPECT_EQ(lost->state, Ostra::Quarn::Host::DiskResult::STATE_INUSE);
   // The field has to be set although it is empty; an unset field would be a different answer.
   ASSERT_TRUE(lost->quarnUuid.IsSet());
   EXPECT_EQ(lost->quarnUuid.GetValue(), "");

   // The removal itself still goes through the disk manager, which finds no such disk.
   disks->GetValues()[0]->canonicalName = shortName;
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(disks.GetPtr(), nullptr, 0, task, result); });
   EXPECT_TRUE(fault);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("RemoveDiskByUuid"),
             std::vector<std::string>{"RemoveDiskByUuid uuid= mode=NoAction"});
}

// Neither group was added to the simulated host, so both mappings fail. The merged fault holds one
// message for each, in the order of the request.
TEST_F(DiskRemovalTest, FaultsOfSeveralMappingsMergeFirstMappingFirst) {
   Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] {
      provider->RemoveDiskMapping(Mappings({Mapping("s2", {"h5"}), Mapping("s3", {"h6"})}).GetPtr(), nullptr, 0, task,
                                  result);
   });
   auto* merged = dynamic_cast<Ostra::Fault::QuarnFault*>(fault.GetPtr());
   ASSERT_NE(merged, nullptr);
   ASSERT_EQ(merged->GetFaultMessage()->GetLength(), 2u);
   std::vector<std::string> mappings;
   for (const auto& message : merged->GetFaultMessage()->GetValues()) {
      EXPECT_EQ(message->key, "ostra.mosk.quarnDiskOperation.diskMappingNotFound");
      // The first argument of each message is the text naming the mapping; reading it shows which
      // mapping the message is about.
      mappings.push_back(static_cast<Brask::Primitive<std::string>*>(message->GetArg()->GetValues()[0]->value.GetPtr())
                            ->GetValue());
   }
   EXPECT_EQ(mappings, (std::vector<std::string>{"SSD: s2, Disks: h5", "SSD: s3, Disks: h6"}));
   // With faults from the mappings, no partial result is handed out.
   EXPECT_FALSE(result);
   EXPECT_FALSE(provider->IsDecomInProgress());

   // One failing mapping keeps its own fault.
   fault = FaultOf([&] {
      provider->RemoveDiskMapping(Mappings({Mapping("s2", {"h5"})}).GetPtr(), nullptr, 0, task, result);
   });
   EXPECT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(fault.GetPtr()), nullptr);
}

TEST_F(DiskRemovalTest, TwoFailingDisksEndWithOneQuarnFault) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // Both calls fail. The second is still made, because one disk's failure does not stop the loop,
   // and two faults are then merged into a QuarnFault in place of either SystemError.
   UlkCtl::Quarn::SimHost::FailCall("RemoveDiskWithProgress", 2, "disk busy");
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 0, task, result); });
   EXPECT_NE(dynamic_cast<Ostra::Fault::QuarnFault*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 2u);
   EXPECT_FALSE(result);
}

TEST_F(DiskRemovalTest, OneFailingDiskEndsWithItsOwnFault) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // Only the first call fails. h1 is still removed afterwards, but the operation as a whole ends
   // with the fault of h0, unwrapped, and without a result.
   UlkCtl::Quarn::SimHost::FailCall("RemoveDiskWithProgress", 1, "disk busy");
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 0, task, result); });
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, "disk busy");
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 2u);
   EXPECT_FALSE(result);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DiskRemovalTest, ATimeOutOfZeroArmsNoTimer) {
   host.AddGroup("s0", {"h0", "h1"});
   // A whole day passes while the first disk runs. If zero were taken as a time out that is due at
   // once, its timer would fire here and stop the second disk.
   During("RemoveDiskWithProgress", 1, [this] { pool->AdvanceClock(24LL * 3600 * 1000000); });
   provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 0, task, result);
   ASSERT_NE(dynamic_cast<DiskResults*>(result.GetPtr()), nullptr);
   EXPECT_EQ(dynamic_cast<DiskResults*>(result.GetPtr())->GetLength(), 2u);
   EXPECT_EQ(Lines("Skipping NORVEX abort handler"), 0u);
}

TEST_F(DiskRemovalTest, ATimeOutThatDidNotFireIsCancelled) {
   host.AddGroup("s0", {"h0"});
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 5, task, result);
   // Moves the clock far past the 5 seconds after the removal has ended. A timer left armed would
   // fire now and log its line.
   pool->AdvanceClock(60000000);
   EXPECT_EQ(Lines("Skipping NORVEX abort handler"), 0u);
}

// The clock stops at 3599 s, one second short of the limit. 3600 s is 3600000000 microseconds,
// which in a signed 32-bit number would turn into -694967296, and the timer would be due at once.
TEST_F(DiskRemovalTest, ATimeOutOfAnHourFiresOnlyAfterAnHour) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // 3600 s in microseconds does not fit 32 bits.
   During("RemoveDiskWithProgress", 1, [this] { pool->AdvanceClock(3599LL * 1000000); });
   provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 3600, task, result);
   ASSERT_NE(dynamic_cast<DiskResults*>(result.GetPtr()), nullptr);
   EXPECT_EQ(dynamic_cast<DiskResults*>(result.GetPtr())->GetLength(), 2u);
   EXPECT_EQ(Lines("Skipping NORVEX abort handler"), 0u);
}

TEST_F(DiskRemovalTest, ATimeOutDuringTheSecondOfThreeDisksStopsTheThird) {
   host.AddGroup("s0", {"h0", "h1", "h2", "h3"});
   // The 5 seconds run out while the second disk is being removed. That disk is allowed to finish;
   // the time out takes effect before the third one starts.
   During("RemoveDiskWithProgress", 2, [this] { pool->AdvanceClock(5000000); });
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h0", "h1", "h2"}).GetPtr(), nullptr, 5, task, result); });
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 2u);
   // There is no decommission entry in this test, so the handler has nothing to abort and says so.
   // The operation still ends as timed out.
   EXPECT_EQ(Lines("No disk decommission operation found.  Skipping NORVEX abort handler"), 1u);
   EXPECT_FALSE(result);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DiskRemovalTest, AnEntrySilentPastTheInactivityLimitDuringTheFirstDiskStopsTheSecond) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // The time out passed below is 0, so the Timedout fault can come only from the inactivity limit
   // on this entry.
   PutDiskDecomEntry(DiskUuid(9), DecomRecord(3));
   During("RemoveDiskWithProgress", 1, [this] {
      // The object manager writes the entry once, then falls silent.
      NORVEX_EntryHeader header;
      // Clears the fields that are not set below, so the update carries no leftover stack data.
      std::memset(&header, 0, sizeof header);
      header.uuid = DiskUuid(9);
      header.owner = QUARN_UUID_SELF;
      header.type = QuarnTest::kDiskDecomStateType;
      // Calls the provider's update callback directly in place of a notification; the inactivity
      // time counts from here.
      Nerra::QuarnSystemUlkProvider::NORVEXDiskDecommEntryUpdate(provider.GetPtr(), &header, 0, NORVEX_OK);
      // 1799 s of silence must not abort yet. One more second makes 1800 s, or half an hour, and
      // the abort line appears.
      pool->AdvanceClock(1799000000);
      EXPECT_EQ(Lines("Abort disk decommissioning for UUID"), 0u);
      pool->AdvanceClock(1000000);
   });
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 0, task, result); });
   provider->StopDiskDecomWatch();
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 1u);
   EXPECT_EQ(Lines("Abort disk decommissioning for UUID"), 1u);
   // The abort shows in the last entry write, which carries state 0.
   EXPECT_EQ(QuarnTest::DecodeDecomRecord(Norvex::Test::Writes().back().payload).decomState, 0u);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DiskRemovalTest, ACancelDuringTheFirstOfTwoDisksStopsTheSecond) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // The cancel arrives while the first disk runs. That disk completes, and the loop then ends
   // with RequestCanceled before a second plug-in call.
   During("RemoveDiskWithProgress", 1, [this] { CancelTaskNow(); });
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 0, task, result); });
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 1u);
   EXPECT_EQ(Lines("Cancelling in-progress disk decommissing operation"), 1u);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

// The cancel comes too late to stop anything: no disk follows the running one, so its own result
// stands and no fault is raised.
TEST_F(DiskRemovalTest, ACancelDuringTheOnlyDiskEndsWithTheDisksOwnResult) {
   host.AddGroup("s0", {"h0", "h1"});
   During("RemoveDiskWithProgress", 1, [this] { CancelTaskNow(); });
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   auto* results = dynamic_cast<DiskResults*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   ASSERT_EQ(results->GetLength(), 1u);
   EXPECT_FALSE(results->GetValues()[0]->error);
}

TEST_F(DiskRemovalTest, ACancelWritesACancelRequestIntoTheRunningDisksEntry) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   // With these two settings the cancel is written as state 9, unlike the inactivity test above,
   // which runs without them and sees state 0.
   Sim::SetSetting("ulkctl.maxDiskVersionInCluster", "7");
   Sim::SetSetting("ulkctl.feature.18", "1");
   PutDiskDecomEntry(DiskUuid(9), DecomRecord(3));
   During("RemoveDiskWithProgress", 1, [this] { CancelTaskNow(); });
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 0, task, result); });
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(fault.GetPtr()), nullptr);
   const auto writes = Norvex::Test::Writes();
   ASSERT_EQ(writes.size(), 1u);
   // DiskUuid puts its number into the last byte, so this shows that the write went to the entry
   // stored above.
   EXPECT_EQ(writes[0].header.uuid.bytes[15], 9);
   EXPECT_EQ(QuarnTest::DecodeDecomRecord(writes[0].payload).decomState, 9u);
}

// The second removal and the unmount are tried from inside the first removal's plug-in call, while
// the flag is certainly set. Both kinds of operation share the flag, so both are refused, each
// with its own log line.
TEST_F(DiskRemovalTest, ASecondMappingRemovalWhileOneRunsIsRefused) {
   host.AddGroup("s0", {"h0"});
   host.AddGroup("s1", {"h1"});
   Halvek::Ref<Brask::MethodFault> refused;
   Halvek::Ref<Brask::MethodFault> unmountRefused;
   // A refusal comes before the plug-in is called, so the nested calls do not re-enter this hook.
   During("RemoveDiskMappingWithProgress", 1, [&] {
      Halvek::Ref<Brask::Any> second;
      refused = FaultOf([&] {
         provider->RemoveDiskMapping(Mappings({Mapping("s1", {"h1"})}).GetPtr(), nullptr, 0, task, second);
      });
      unmountRefused = FaultOf([&] {
         provider->UnmountDiskMappingEx(Mappings({Mapping("s1", {"h1"})}).GetPtr(), nullptr, 0, task, second);
      });
   });
   provider->RemoveDiskMapping(Mappings({Mapping("s0", {"h0"}), Mapping("s1", {"h1"})}).GetPtr(), nullptr, 0, task,
                               result);
   EXPECT_NE(dynamic_cast<Ostra::Fault::QuarnFault*>(refused.GetPtr()), nullptr);
   EXPECT_EQ(FirstKey(refused.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   EXPECT_EQ(FirstKey(unmountRefused.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   EXPECT_EQ(Lines("Decom flag: another decommission operation already in progress"), 2u);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("UnmountDiskMappingWithProgress"), 0u);
   auto* results = dynamic_cast<MapResults*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   ASSERT_EQ(results->GetLength(), 2u);
   // The refused attempts leave the running removal untouched: it still goes on to its second
   // mapping, s1, which the nested calls had asked for.
   EXPECT_FALSE(results->GetValues()[0]->error);
   EXPECT_FALSE(results->GetValues()[1]->error);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskMappingWithProgress"), 2u);
   EXPECT_TRUE(UlkCtl::Quarn::SimHost::GetDiskMappings().empty());
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DiskRemovalTest, RemovalIsRefusedInAutomaticClaimModeOnlyWhenQuarnIsEnabled) {
   host.AddGroup("s0", {"h0", "h1"});
   Sim::SetSetting("ulkctl.autoClaim", "1");
   Sim::SetSetting("ulkctl.quarnEnabled", "1");
   // The cached configuration has to be dropped after the settings change, or the provider could
   // decide on the old values.
   provider->InvalidateHostConfigInfoCache();
   const std::vector<std::pair<std::string, std::function<void()>>> removals = {
      {"Can not remove disk: storage auto claim mode is enabled",
       [&] { provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result); }},
      {"Can not remove mapping: storage auto claim mode is enabled",
       [&] { provider->RemoveDiskMapping(Mappings({Mapping("s0", {"h0", "h1"})}).GetPtr(), nullptr, 0, task, result); }},
   };
   for (const auto& removal : removals) {
      Halvek::Ref<Brask::MethodFault> fault = FaultOf(removal.second);
      EXPECT_NE(dynamic_cast<Brask::Fault::NotSupported*>(fault.GetPtr()), nullptr) << removal.first;
      EXPECT_EQ(FirstKey(fault.GetPtr()), "ostra.mosk.quarnDiskOperation.autoModeEnabled");
      EXPECT_EQ(Lines(removal.first), 1u);
      // A refusal on the claim mode must not leave the flag set, or the next removal would be
      // refused as a concurrent one instead.
      EXPECT_FALSE(provider->IsDecomInProgress());
   }
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress") +
                UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskMappingWithProgress"),
             0u);

   // Unmounting with evacuation is not subject to the refusal.
   provider->UnmountDiskMappingEx(Mappings({Mapping("s0", {"h0", "h1"})}).GetPtr(), nullptr, 0, task, result);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("UnmountDiskMappingWithProgress"), 1u);

   // Without Quarn the automatic claim mode does not matter.
   Sim::SetSetting("ulkctl.quarnEnabled", "0");
   provider->InvalidateHostConfigInfoCache();
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 1u);
}

TEST_F(DiskRemovalTest, UnmountWithEvacuationReportsEachMappingAndEndsClean) {
   host.AddGroup("s0", {"h0"});
   host.AddGroup("s1", {"h1"});
   provider->UnmountDiskMappingEx(Mappings({Mapping("s0", {"h0"}), Mapping("s1", {"h1"})}).GetPtr(),
                                  Spec(DecommissionMode::OBJECTACTION_ENSUREOBJECTACCESSIBILITY).GetPtr(), 30, task,
                                  result);
   auto* results = dynamic_cast<MapResults*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   EXPECT_EQ(results->GetLength(), 2u);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("UnmountDiskMappingWithProgress"), 2u);
   EXPECT_EQ(Lines("Retrieved data evacuation mode: EnsureObjectAccessibility"), 1u);
   EXPECT_FALSE(provider->IsDecomInProgress());
   // The 30 second timer must be gone after an unmount too, so nothing fires when 60 seconds pass.
   pool->AdvanceClock(60000000);
   EXPECT_EQ(Lines("Skipping NORVEX abort handler"), 0u);
}

// The exception is no management fault and passes through to the caller unchanged. Clearing the
// flag and cancelling the 5 second timer must therefore happen on any way out, not just in the
// handling of known faults.
TEST_F(DiskRemovalTest, AFaultOtherThanAManagementFaultStillClearsTheFlag) {
   host.AddGroup("s0", {"h0"});
   UlkCtl::Quarn::SimHost::SetCallHook([](const std::string& operation) {
      if (operation == "RemoveDiskWithProgress") {
         throw std::runtime_error("plug-in gone");
      }
   });
   EXPECT_THROW(provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 5, task, result), std::runtime_error);
   EXPECT_FALSE(provider->IsDecomInProgress());
   pool->AdvanceClock(60000000);
   EXPECT_EQ(Lines("Skipping NORVEX abort handler"), 0u);
}

// In both states a cancel is still under way. Two looks find the entry and the third does not, so
// the wait is 2 * 30 s, or 60000000 microseconds of simulated time.
TEST_F(DiskRemovalTest, TheRemovalWaitsIn30SecondStepsWhileADiskDecommissionIsCancelled) {
   for (std::uint32_t state : {9u, 10u}) {
      // Each round starts from an empty store, so the entry and the lookup setting of the previous
      // state cannot affect it. Synchronous delivery is switched on again after the reset.
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      PutDiskDecomEntry(DiskUuid(7), DecomRecord(state));
      // The third look no longer finds the entry.
      Sim::SetSetting("norvex.NORVEX_FindFullEntryByQuery.at", "3");
      // The log is emptied so that the count of 2 holds for this state alone.
      log->Clear();
      Halvek::Ref<Brask::MethodFault> noFault;
      const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
      Nerra::QuarnSystemUlkProvider::WaitForDiskDecomCancel(provider->GetLogger(), noFault);
      EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - start, 60000000) << state;
      EXPECT_EQ(Lines("Decommission cancel is ongoing, retry after 30 seconds"), 2u) << state;
   }
   // A failed or finished entry needs no wait.
   Norvex::Test::Reset();
   PutDiskDecomEntry(DiskUuid(7), DecomRecord(5));
   log->Clear();
   Halvek::Ref<Brask::MethodFault> noFault;
   Nerra::QuarnSystemUlkProvider::WaitForDiskDecomCancel(provider->GetLogger(), noFault);
   EXPECT_EQ(Lines("retry after"), 0u);
}

// Here the wait is reached through RemoveDisk itself. The first look finds the old entry and the
// second does not, so the plug-in is first called exactly 30 s after the start.
TEST_F(DiskRemovalTest, ARemovalStartsOnlyOnceAnEarlierCancelIsCleanedUp) {
   host.AddGroup("s0", {"h0", "h1"});
   PutDiskDecomEntry(DiskUuid(7), DecomRecord(10));
   Sim::SetSetting("norvex.NORVEX_FindFullEntryByQuery.at", "2");
   std::int64_t startedAt = 0;
   // Records the time at the moment the plug-in is called, which shows that the wait comes before
   // the removal and not after it.
   During("RemoveDiskWithProgress", 1, [&] { startedAt = Halvek::System::GetMonotonicTimeUs(); });
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   EXPECT_EQ(startedAt - start, 30000000);
   EXPECT_EQ(Lines("Decommission cancel is ongoing, retry after 30 seconds"), 1u);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 1u);
}

// An abort that is already recorded has to end the wait before its first step. Otherwise a
// cancelled or timed-out operation would hang on for as long as the old entry exists.
TEST_F(DiskRemovalTest, TheCancelWaitEndsWithTheAbortFault) {
   PutDiskDecomEntry(DiskUuid(7), DecomRecord(10));
   Halvek::Ref<Brask::MethodFault> abort = new Ostra::Fault::Timedout();
   EXPECT_THROW(Nerra::QuarnSystemUlkProvider::WaitForDiskDecomCancel(provider->GetLogger(), abort),
                Ostra::Fault::Timedout::Exception);
   EXPECT_EQ(Lines("retry after"), 0u);
}

} // namespace

namespace {

// The claim mode query fails with an exception of the plug-in library, which reaches the caller as
// it is. Only one failure is prepared, so the second attempt shows that no stale flag blocks it.
TEST_F(DiskRemovalTest, APlugInThatCannotSayItsClaimModeLeavesTheFlagClear) {
   host.AddGroup("s0", {"h0", "h1"});
   Sim::SetSetting("ulkctl.quarnEnabled", "1");
   provider->InvalidateHostConfigInfoCache();
   UlkCtl::Quarn::SimHost::FailCall("IsAutoClaimEnabled", 1, "no answer");
   EXPECT_THROW(provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result),
                Pellux::Lib::Quarn::QuarnCtlException);
   EXPECT_FALSE(provider->IsDecomInProgress());
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 1u);
}

TEST_F(DiskRemovalTest, ACancelReportedAfterItsRemovalEndedDoesNotAbortTheNextOne) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   const char kSecondTask[] = "task-remove-2";
   Mosk::HostDaemon::Get().AddTask(kSecondTask);
   Halvek::Ref<QuarnAsyncTask> second = new QuarnAsyncTask(kSecondTask);
   // The user cancels the first task during its only disk; the monitor sees it only later.
   During("RemoveDiskWithProgress", 1, [] { Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true); });
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   // The new hook counts from zero, so this acts during h2, the third removal call of the test.
   // The monitor then delivers the first task's cancel in the middle of the second task's removal.
   During("RemoveDiskWithProgress", 2, [] { Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4); });
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h1", "h2"}).GetPtr(), nullptr, 0, second, result); });
   EXPECT_FALSE(fault);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 3u);
   EXPECT_EQ(Lines("Cancelling in-progress disk decommissing operation"), 0u);
   // The provider ties the cancel to the operation it was meant for, finds that one ended, and
   // leaves the running removal alone.
   EXPECT_EQ(Lines("The disk decommission operation has ended; nothing to abort"), 1u);
   // TearDown ends only the fixture's own task, so the second one is ended here to let the monitor
   // drop it.
   Mosk::HostDaemon::Get().SetTaskState(kSecondTask, Mosk::kTaskSuccess);
}

} // namespace

namespace {

// Runs `action` on the thread that logs `text`, the first time it is logged.
class LogLineHook : public Halvek::Service::LogSink {
public:
   LogLineHook(std::string text, std::function<void()> action) : _text(std::move(text)), _action(std::move(action)) {}
   void Write(const Halvek::Service::LogRecord& record) override {
      // The whole text has to match. The flag is claimed in one atomic step before the action
      // runs, so two threads logging the same line cannot both run it, and the action cannot set
      // itself off again by logging that line.
      if (record.text == _text && !_ran.exchange(true)) {
         // Runs inside Write, so an action that blocks also holds the logging thread at exactly
         // this line.
         _action();
      }
   }

private:
   std::string _text;
   std::function<void()> _action;
   std::atomic<bool> _ran{false};
};

// The cancel of the first removal is taken while its only disk runs, then held until the next
// removal runs its first disk, or until the first removal's end waits for it: it must abort the
// first removal's entry, never the next one's, and leave no fault for the next one.
TEST_F(DiskRemovalTest, ACancelTakenBeforeItsRemovalEndedDoesNotAbortTheNextOne) {
   host.AddGroup("s0", {"h0", "h1", "h2"});
   const char kSecondTask[] = "task-remove-2";
   Mosk::HostDaemon::Get().AddTask(kSecondTask);
   Halvek::Ref<QuarnAsyncTask> second = new QuarnAsyncTask(kSecondTask);
   // Three signals fix the order of the threads: the first disk is being removed, the cancel has
   // reached its log line, and the cancel may go on.
   std::promise<void> firstRunning, cancelTaken, cancelReleased;
   std::shared_future<void> cancelTakenSeen = cancelTaken.get_future().share();
   std::shared_future<void> cancelReleasedSeen = cancelReleased.get_future().share();
   std::once_flag releaseOnce;
   // Either the end of the first removal or the start of the second may release the cancel, and
   // both may happen. Setting a promise twice would throw, so call_once lets just one through.
   auto releaseCancel = [&] { std::call_once(releaseOnce, [&] { cancelReleased.set_value(); }); };
   // Stops the cancelling thread after it has picked its operation but before it goes on to abort.
   Halvek::Ref<LogLineHook> holdCancel = new LogLineHook("Cancelling in-progress disk decommissing operation", [&] {
      cancelTaken.set_value();
      cancelReleasedSeen.wait();
   });
   // When the first removal logs that it waits for the abort, the cancel is let go; without this
   // the two would wait for each other for ever.
   Halvek::Ref<LogLineHook> endWaits =
      new LogLineHook("Waiting for the abort of the disk decommission operation", releaseCancel);
   Halvek::Service::AddLogSink(holdCancel.GetPtr());
   Halvek::Service::AddLogSink(endWaits.GetPtr());
   std::thread canceller;
   auto calls = std::make_shared<int>(0);
   UlkCtl::Quarn::SimHost::SetCallHook([&, calls](const std::string& called) {
      if (called != "RemoveDiskWithProgress") {
         return;
      }
      if (++*calls == 1) {
         // The object manager's entry of each removal's disk, while it runs.
         PutDiskDecomEntry(DiskUuid(1), DecomRecord(3));
         firstRunning.set_value();
         // Keeps the first disk running until the cancel has been taken, so the cancel certainly
         // belongs to the first removal.
         cancelTakenSeen.wait();
      } else if (*calls == 2) {
         // The second removal's entry is put in place before the cancel is released, so an abort
         // aimed at the wrong operation would find it and show up in the writes.
         PutDiskDecomEntry(DiskUuid(2), DecomRecord(3));
         releaseCancel();
         // Waits for the cancelling thread to finish, so that its abort, wherever it lands,
         // happens before the second removal moves on to h2.
         canceller.join();
      }
   });

   Halvek::Ref<Brask::Any> firstResult;
   std::thread first([&] { provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, firstResult); });
   // The cancel must not start before the first removal is inside the plug-in, or there would be
   // no operation for it to take.
   firstRunning.get_future().wait();
   canceller = std::thread([this] { CancelTaskNow(); });
   first.join();
   // Takes away the first disk's entry, so that the second removal meets none but its own.
   ASSERT_TRUE(Norvex::Test::RemoveLocalEntry(QuarnTest::kDiskDecomStateType, DiskUuid(1), QUARN_UUID_SELF));
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->RemoveDisk(host.Disks({"h1", "h2"}).GetPtr(), nullptr, 0, second, result); });
   // The sinks refer to locals of this test and have to be removed before those go out of scope.
   Halvek::Service::RemoveLogSink(endWaits.GetPtr());
   Halvek::Service::RemoveLogSink(holdCancel.GetPtr());

   EXPECT_FALSE(fault);
   EXPECT_NE(dynamic_cast<DiskResults*>(firstResult.GetPtr()), nullptr);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 3u);
   EXPECT_FALSE(provider->IsDecomInProgress());
   std::vector<std::string> aborted;
   for (const auto& write : QuarnTest::DiskEntryWrites()) {
      aborted.push_back(Norvex::Test::UuidToText(write.header.uuid));
   }
   // Exactly one entry was written, that of the first removal; a write to DiskUuid(2) would mean
   // the held cancel hit the next operation.
   EXPECT_EQ(aborted, std::vector<std::string>{Norvex::Test::UuidToText(DiskUuid(1))});
   Mosk::HostDaemon::Get().SetTaskState(kSecondTask, Mosk::kTaskSuccess);
}

} // namespace
