/*
 * Drives the provider's disk wipe from the request to the stored record, against simulated disks,
 * host tasks and a timer clock. A test scripts the answers the disks give and then issues the
 * wipe, whose precheck takes the first answer. Advancing the pool's clock runs the polls that take
 * the later answers, report progress and end the host's task. Status queries read the same devices
 * and the shared record cache, and can end a record themselves. Failures are injected through
 * settings, which have to be set just before the step meant to hit them, because earlier steps
 * make the same calls.
 */
#include "ProviderFixture.h"

#include "WipeDiskInfoCache.h"
#include "halvek/DateTime.h"
#include "ulkctl/DiskLunApi.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPluginSim.h"

#include <functional>

namespace {

using QuarnTest::ProviderFixture;
using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;
namespace SimLun = UlkCtl::Storage::SimLun;
namespace SimHost = UlkCtl::Quarn::SimHost;

// Equals the delay the pool reports for an armed poll, so advancing the clock by this much runs
// one poll.
constexpr std::int64_t kPoll = 30000000;

// Reads the whole disk list, changes the matching entry and writes the list back, so the other
// disks keep their state. A name that is not in the list changes nothing.
void SetDiskState(const std::string& name, int state) {
   std::vector<CtlDiskInfo> disks = SimHost::GetDisks();
   for (CtlDiskInfo& disk : disks) {
      if (disk.name == name) {
         disk.state = state;
      }
   }
   SimHost::SetDisks(disks);
}

class SecureWipeTest : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      // Drops scripted answers and recorded calls of an earlier test, so that the call lists
      // compared below hold this test's requests alone.
      SimLun::Reset();
   }

   // Callers pass GetPtr() of the returned reference straight into a call. The temporary lives
   // until that full expression ends, which keeps the array alive for the call; a pointer stored
   // from it for later use would dangle.
   static Halvek::Ref<Brask::Array<std::string>> Names(const std::vector<std::string>& names) {
      return new Brask::Array<std::string>(names);
   }

   // Gives the host a task record and starts the wipe under the same id, which is how a test later
   // finds the state and the progress reports. Exceptions of the issue reach the caller.
   void Wipe(const std::vector<std::string>& names, const std::string& taskId) {
      Mosk::HostDaemon::Get().AddTask(taskId);
      provider->IssueWipeDisk(Names(names).GetPtr(), new QuarnAsyncTask(taskId));
   }

   // As the next process starts: nothing in memory, the stored records restored.
   static void RestartFromTheStore() {
      // Clearing before restoring matters: whatever Find returns afterwards must have come from
      // the store and not from memory.
      Halvek::Ref<Nerra::WipeDiskInfoCache> cache = Nerra::WipeDiskInfoCache::GetInstance();
      cache->ClearForTest();
      cache->Restore();
   }

   // Each message's key and its one argument's disk.
   static std::vector<std::string> Messages(Brask::MethodFault* fault) {
      std::vector<std::string> texts;
      // A null fault or one without messages gives an empty list, so the comparison in the test
      // fails instead of the process crashing.
      if (fault != nullptr && fault->faultMessage) {
         for (const auto& message : fault->faultMessage->GetValues()) {
            // The cast is not checked at run time, so this works for messages whose first argument
            // is a string. A message with an empty argument list makes at(0) throw.
            auto* disk = static_cast<Brask::Primitive<std::string>*>(message->arg->GetValues().at(0)->value.GetPtr());
            texts.push_back(message->key + " " + disk->GetValue());
         }
      }
      return texts;
   }
};

struct PrecheckCase {
   // The second disk of the wipe, and also the disk the fault message has to name.
   const char* name;
   std::function<void()> arrange;  // on disk h1; h0 is always fine
   const char* key;
};

class WipePrecheckTest : public SecureWipeTest, public ::testing::WithParamInterface<PrecheckCase> {};

// The good disk h0 comes first in the list, so a provider that checked and started disks one by
// one would already have sent its request when the second disk is refused. The empty call list
// shows that the whole list is checked before anything starts.
TEST_P(WipePrecheckTest, RefusesBeforeAnySanitizeStarts) {
   GetParam().arrange();
   try {
      Wipe({"h0", GetParam().name}, "task-w1");
      ADD_FAILURE() << "no fault";
   } catch (const Ostra::Fault::QuarnFault::Exception& e) {
      EXPECT_EQ(Messages(e.GetFault()), (std::vector<std::string>{std::string(GetParam().key) + " " + GetParam().name}));
   }
   EXPECT_TRUE(SimLun::GetCalls("IssueSanitizeRequest").empty());
   RunAll();
   Mosk::TaskRecord task = Mosk::HostDaemon::Get().GetTask("task-w1");
   EXPECT_EQ(task.state, Mosk::kTaskError);
   // A refused wipe still reports 100, once, although its task ends in error.
   EXPECT_EQ(ProgressReports("task-w1"), (std::vector<int>{100}));
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

// In the order of the checks; each case also fails every later check, so only the first counts.
INSTANTIATE_TEST_SUITE_P(
   InOrder, WipePrecheckTest,
   ::testing::Values(
      PrecheckCase{"gone", [] {}, "corvane.quarn.securewipe.precheck.notFound"},
      PrecheckCase{"h1", [] { SetDiskState("h1", 0); SimLun::SetSanitizeSupport("h1", 4, 2); },
                   "corvane.quarn.securewipe.precheck.inUseByQuarn"},
      PrecheckCase{"h1", [] { SetDiskState("h1", 2); SimLun::SetSanitizeSupport("h1", 4, 2); },
                   "corvane.quarn.securewipe.precheck.ineligibleForQuarn"},
      PrecheckCase{"h1", [] { SimLun::SetSanitizeSupport("h1", 4, 2); },
                   "corvane.quarn.securewipe.precheck.internalError"},
      PrecheckCase{"h1", [] {
                      // The running sanitize alone gives the wiping key, as the next case shows.
                      // With both set, the expected key proves that support is checked before
                      // progress.
                      SimLun::SetSanitizeSupport("h1", 5, 2);
                      SimLun::ScriptProgress("h1", {{2, 10, 60}});
                   },
                   "corvane.quarn.securewipe.precheck.notSupportSanitize"},
      PrecheckCase{"h1", [] { SimLun::ScriptProgress("h1", {{2, 10, 60}}); },
                   "corvane.quarn.securewipe.precheck.wiping"},
      // Named twice: its first sanitize would be running at its second.
      PrecheckCase{"h0", [] {}, "corvane.quarn.securewipe.precheck.wiping"}));

// The first disk's sanitize has started and is not taken back when the second is refused; what
// must not remain is a record or a poll for it.
TEST_F(SecureWipeTest, ARefusedSanitizeLeavesTheEarlierOnesRunningWithoutATask) {
   // Makes the device refuse the sanitize request itself, so the precheck still passes and both
   // requests go out.
   SimLun::SetIssueStatus("h1", 4);
   EXPECT_THROW(Wipe({"h0", "h1"}, "task-w2"), Ostra::Fault::QuarnFault::Exception);
   EXPECT_EQ(SimLun::GetCalls("IssueSanitizeRequest"),
             (std::vector<std::string>{"IssueSanitizeRequest h0", "IssueSanitizeRequest h1"}));
   // Records are made after the requests of all disks were accepted, so h0 has none although its
   // sanitize started.
   EXPECT_FALSE(Nerra::WipeDiskInfoCache::GetInstance()->Find("h0"));
   RunAll();
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

// A failure once the wipe was asked for, of each kind the wipe's calls throw besides the faults.
struct IssueFailureCase {
   const char* label;
   // Runs right before the wipe, so the armed failure hits the issue and not a poll.
   std::function<void()> arm;
   const char* message;  // what the exception, the log line and the task's fault say
};

class WipeIssueFailureTest : public SecureWipeTest, public ::testing::WithParamInterface<IssueFailureCase> {};

// The caller gets the original exception, while the task gets a runtime fault carrying the same
// text. The two are checked separately because the task must end even though the call itself
// throws.
TEST_P(WipeIssueFailureTest, EndsTheTaskInErrorAndPassesTheExceptionOn) {
   const IssueFailureCase& c = GetParam();
   c.arm();
   try {
      Wipe({"h0", "h1"}, "task-f1");
      ADD_FAILURE() << "no exception";
   } catch (const Brask::MethodFault::Exception&) {
      // This handler has to stand before the general one: the first matching handler wins, and a
      // fault must not pass as the plain exception expected here.
      ADD_FAILURE() << "the exception became a fault";
   } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
   }
   EXPECT_EQ(Lines(std::string("Exception happened while running WipeDisk: ") + c.message), 1u);
   // Time for twenty polls passes before the checks, so a poll left armed by the failed issue
   // would have had its chance to add progress reports or change the task.
   pool->AdvanceClock(20 * kPoll);
   Mosk::TaskRecord task = Mosk::HostDaemon::Get().GetTask("task-f1");
   EXPECT_EQ(task.state, Mosk::kTaskError);
   EXPECT_EQ(ProgressReports("task-f1"), (std::vector<int>{100}));
   // Asserted rather than expected, since the next lines reach into the fault and its message.
   ASSERT_NE(dynamic_cast<Brask::Fault::RuntimeFault*>(task.fault.GetPtr()), nullptr);
   ASSERT_EQ(task.fault->faultMessage->GetLength(), 1u);
   const std::string text = task.fault->faultMessage->GetValues()[0]->message.GetValue();
   EXPECT_NE(text.find(c.message), std::string::npos) << text;
   EXPECT_EQ(QuarnAsyncTask::GetRunningTaskCount(), 0);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
   Kinds, WipeIssueFailureTest,
   ::testing::Values(
      // The kernel-control library's, from storing the second disk's record after both sanitizes started.
      IssueFailureCase{"recordStore",
                       [] {
                          // The failure is aimed at the second store call: h0's record goes in,
                          // h1's throws, and the task must end although one record was already
                          // stored.
                          Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic.message", "store busy");
                          Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic.at", "2");
                       },
                       "store busy"},
      // The platform's, from the sanitize interface.
      IssueFailureCase{"sanitizeRequest",
                       [] {
                          // The number given to the setting without a suffix is how many calls
                          // fail; here the first request, the one for h0.
                          Sim::SetSetting("ulkctl.lun.IssueSanitizeRequest.message", "device went away");
                          Sim::SetSetting("ulkctl.lun.IssueSanitizeRequest", "1");
                       },
                       "device went away"},
      // The host-control libraries' base exception, from the plug-in's disk query.
      IssueFailureCase{"diskQuery",
                       [] { SimHost::FailCall("QueryDisks", 1, "query broke", "PelluxException"); }, "query broke"}),
   [](const ::testing::TestParamInfo<IssueFailureCase>& info) { return std::string(info.param.label); });

// Progress of a wipe is the average over its disks, rounded down. The first poll reads 30 and 10
// and reports 20; the second reads 60 and 51, whose half of 111 is 55.5, and reports 55.
TEST_F(SecureWipeTest, TwoDisksThatSucceedCompleteTheTaskWithTheirNames) {
   // Each answer is status, percentage and remaining time. The first one, status 3, is taken by
   // the precheck; a 2 there would refuse the disk as already wiping.
   SimLun::ScriptProgress("h0", {{3, 0, 0}, {2, 30, 90}, {2, 60, 40}, {5, 100, 0}});
   SimLun::ScriptProgress("h1", {{3, 0, 0}, {2, 10, 90}, {2, 51, 40}, {5, 100, 0}});
   Wipe({"h0", "h1"}, "task-w3");
   EXPECT_EQ(pool->GetNextTimerDelay(), kPoll);
   pool->AdvanceClock(kPoll);
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(ProgressReports("task-w3"), (std::vector<int>{20, 55}));
   // Both disks now answer status 5, which ends the task; the 100 comes from that end.
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(ProgressReports("task-w3"), (std::vector<int>{20, 55, 100}));
   Mosk::TaskRecord task = Mosk::HostDaemon::Get().GetTask("task-w3");
   EXPECT_EQ(task.state, Mosk::kTaskSuccess);
   // On success the task's result is the list of disk names in the order in which the wipe named
   // them.
   auto* names = dynamic_cast<Brask::Array<std::string>*>(task.result.GetPtr());
   ASSERT_NE(names, nullptr);
   EXPECT_EQ(names->GetValues(), (std::vector<std::string>{"h0", "h1"}));
   // The task is gone and no further poll is armed.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   auto record = Nerra::WipeDiskInfoCache::GetInstance()->Find("h0");
   ASSERT_TRUE(record);
   EXPECT_EQ(record->GetState(), Pellux::Quarn::WIPE_DISK_SUCCESS);
}

// One failed disk is enough to fail the task, yet the fault also has a message for the disk that
// succeeded, so the user can tell them apart.
TEST_F(SecureWipeTest, AFailingDiskEndsTheTaskInErrorWithOneMessagePerDisk) {
   SimLun::ScriptProgress("h0", {{3, 0, 0}, {4, 0, 0}});
   SimLun::ScriptProgress("h1", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h0", "h1"}, "task-w4");
   // Both disks end at their first poll, so a single step of the clock settles the task.
   pool->AdvanceClock(kPoll);
   Mosk::TaskRecord task = Mosk::HostDaemon::Get().GetTask("task-w4");
   EXPECT_EQ(task.state, Mosk::kTaskError);
   EXPECT_EQ(Messages(task.fault.GetPtr()), (std::vector<std::string>{"corvane.quarn.securewipe.sanitizeFail h0",
                                                                      "corvane.quarn.securewipe.sanitizeSuccess h1"}));
}

TEST_F(SecureWipeTest, APollThatFailsStillArmsTheNext) {
   SimLun::ScriptProgress("h0", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h0"}, "task-w5");
   // Set after the wipe was issued, because the precheck reads the progress as well and would
   // otherwise use up the single failure.
   Sim::SetSetting("ulkctl.lun.GetSanitizeProgress", "1");
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Lines("Failed to check wipe task task-w5 of disks h0: "), 1u);
   // The poll has to catch the failure itself. An exception leaving it would land in the pool, and
   // the next poll would not be certain.
   EXPECT_TRUE(pool->TakeEscapedExceptions().empty());
   EXPECT_EQ(pool->GetNextTimerDelay(), kPoll);
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-w5").state, Mosk::kTaskSuccess);
}

// The polls check the wipes in the order they were issued, so the one injected failure falls on
// task-a. The other two must still end in that same poll.
TEST_F(SecureWipeTest, AWipeThatCannotBeCheckedHoldsUpNoOtherAndOneWhoseTaskIsGoneStillEnds) {
   SimLun::ScriptProgress("h0", {{3, 0, 0}, {5, 100, 0}});
   // The answer with 40 per cent is still there for the second poll: a read that fails does not
   // use up a scripted answer.
   SimLun::ScriptProgress("h1", {{3, 0, 0}, {2, 40, 10}, {5, 100, 0}});
   SimLun::ScriptProgress("h2", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h1"}, "task-a");
   Wipe({"h0"}, "task-b");
   Wipe({"h2"}, "task-c");
   // From here the host no longer knows this task, while the wipe goes on. Its end is seen in the
   // cache record, since there is no task state to read.
   Mosk::HostDaemon::Get().RemoveTask("task-b");
   // The first wipe's device cannot be read in the first poll.
   Sim::SetSetting("ulkctl.lun.GetSanitizeProgress", "1");
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Lines("Failed to check wipe task task-a of disks h1: injected failure"), 1u);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-c").state, Mosk::kTaskSuccess);
   EXPECT_EQ(Nerra::WipeDiskInfoCache::GetInstance()->Find("h0")->GetState(), Pellux::Quarn::WIPE_DISK_SUCCESS);
   // Only the wipe that could not be checked still holds its task.
   EXPECT_EQ(QuarnAsyncTask::GetRunningTaskCount(), 1);
   pool->AdvanceClock(kPoll);
   // A single report: the first poll failed before it could report, and the second read the 40.
   EXPECT_EQ(ProgressReports("task-a"), (std::vector<int>{40}));
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-a").state, Mosk::kTaskSuccess);
   EXPECT_EQ(QuarnAsyncTask::GetRunningTaskCount(), 0);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_TRUE(pool->TakeEscapedExceptions().empty());
}

// Both wipes are issued before the failure is set, since issuing stores records too. The poll then
// fails to store h0's end, must go on to h1, and must finish h0 in the next poll.
TEST_F(SecureWipeTest, AStoreFailureOfOneWipeStopsNeitherTheOthersNorTheLaterPolls) {
   SimLun::ScriptProgress("h0", {{3, 0, 0}, {5, 100, 0}});
   SimLun::ScriptProgress("h1", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h0"}, "task-s1");
   Wipe({"h1"}, "task-s2");
   // The storage library throws its own exceptions, not the platform's.
   Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic", "1");
   Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic.message", "store busy");
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Lines("Failed to check wipe task task-s1 of disks h0: store busy"), 1u);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-s2").state, Mosk::kTaskSuccess);
   // Task-s1 is still open, so the poll is armed again; once it has ended, the delay of -1 below
   // means that no timer is left.
   EXPECT_EQ(pool->GetNextTimerDelay(), kPoll);
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-s1").state, Mosk::kTaskSuccess);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   // A later wipe arms the poll again.
   SimLun::ScriptProgress("h2", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h2"}, "task-s3");
   EXPECT_EQ(pool->GetNextTimerDelay(), kPoll);
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-s3").state, Mosk::kTaskSuccess);
   EXPECT_TRUE(pool->TakeEscapedExceptions().empty());
}

// The poll must accept a record that is already ended and finish the task from it. If it waited
// for the device to report an end, an idle device would keep the task running for good.
TEST_F(SecureWipeTest, ARecordAnotherPathEndedStillCompletesTheTask) {
   SimLun::ScriptProgress("h0", {{3, 0, 0}});
   Wipe({"h0"}, "task-w6");
   // The device runs nothing: the query turns the record to failure before the poll sees it.
   provider->QueryWipeDiskStatus(Names({"h0"}).GetPtr());
   pool->AdvanceClock(kPoll);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-w6").state, Mosk::kTaskError);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

TEST_F(SecureWipeTest, AChangedRecordIsStoredAgainAndRestoredIntoAFreshCache) {
   SimLun::ScriptProgress("h0", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h0"}, "task-w7");
   pool->AdvanceClock(kPoll);
   // A second cache object beside the shared one: it starts empty and is filled by Restore, so it
   // shows what the store holds without disturbing the shared cache.
   Halvek::Ref<Nerra::WipeDiskInfoCache> fresh = new Nerra::WipeDiskInfoCache();
   EXPECT_FALSE(fresh->Find("h0"));
   fresh->Restore();
   auto restored = fresh->Find("h0");
   ASSERT_TRUE(restored);
   auto kept = Nerra::WipeDiskInfoCache::GetInstance()->Find("h0");
   EXPECT_EQ(restored->GetState(), Pellux::Quarn::WIPE_DISK_SUCCESS);
   EXPECT_EQ(restored->GetWipeStartTime(), kept->GetWipeStartTime());
   EXPECT_EQ(restored->GetWipeCompleteTime(), kept->GetWipeCompleteTime());
}

// The provider's initialisation runs while a wipe it does not know of already runs.
TEST_F(SecureWipeTest, InitKeepsTheRecordsOfARunningWipeAndItsEndIsWhatIsStored) {
   SimLun::ScriptProgress("h9", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h9"}, "task-w8");
   // Held by the test so that the record outlives the clearing of the cache further down and its
   // completion time can still be compared.
   auto running = Nerra::WipeDiskInfoCache::GetInstance()->Find("h9");
   Sim::SetSetting("ulkctl.feature.SecureDiskWipe", "1");
   provider->Init();
   // Compares the pointers, not the contents. The running wipe must keep its own record object; a
   // restored copy in its place would carry the state from the issue and miss the end.
   EXPECT_EQ(Nerra::WipeDiskInfoCache::GetInstance()->Find("h9"), running);
   pool->AdvanceClock(kPoll);
   ASSERT_EQ(Mosk::HostDaemon::Get().GetTask("task-w8").state, Mosk::kTaskSuccess);
   // A query after the end must leave the stored record as it is, which the restart then checks.
   provider->QueryWipeDiskStatus(Names({"h9"}).GetPtr());
   RestartFromTheStore();
   auto restored = Nerra::WipeDiskInfoCache::GetInstance()->Find("h9");
   ASSERT_TRUE(restored);
   EXPECT_EQ(restored->GetState(), Pellux::Quarn::WIPE_DISK_SUCCESS);
   EXPECT_EQ(restored->GetWipeCompleteTime(), running->GetWipeCompleteTime());
}

TEST_F(SecureWipeTest, InitRestoresTheRecordsWhenTheFeatureIsOn) {
   // Written straight to the store and not through the cache, so finding h4 afterwards shows that
   // Init restored it.
   auto record = std::make_shared<Pellux::Quarn::WipeDiskInfo>("h4", Pellux::Quarn::WIPE_DISK_FAILURE,
                                                               "2026-01-02T03:04:05Z", "2026-01-02T04:04:05Z");
   UlkCtl::Quarn::QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(record);
   Sim::SetSetting("ulkctl.feature.SecureDiskWipe", "1");
   provider->Init();
   auto restored = Nerra::WipeDiskInfoCache::GetInstance()->Find("h4");
   ASSERT_TRUE(restored);
   EXPECT_EQ(restored->GetState(), Pellux::Quarn::WIPE_DISK_FAILURE);
}

// The status query: one device answer per case on disk h2, with or without a record.
struct StatusCase {
   const char* label;
   // The remaining time comes before the percentage here, so {77, 40} means 40 per cent done with
   // 77 remaining.
   Pellux::Storage::Lun::LunSanitizeProgress progress;
   std::int32_t status;
   int record;  // -1: none, else its state; one that ended, ended at kEnded
   bool eligible;
   const char* wipeState;  // "" for none
   const char* reason;     // "" for none
   bool startTime;         // the record's start time
   bool completeTime;      // the record's completion time, which is never the epoch
};

const char kEnded[] = "2026-03-04T05:06:07Z";

// A text that does not parse marks the test as failed but does not stop it; the caller still gets
// a time to compare.
Halvek::System::DateTime TimeOf(const std::string& text) {
   Halvek::System::DateTime time;
   EXPECT_TRUE(Halvek::System::DateTime::Parse(text, time)) << text;
   return time;
}

class WipeStatusQueryTest : public SecureWipeTest, public ::testing::WithParamInterface<StatusCase> {};

// Sets up the record first and the device answer second, asks once, and compares each field of the
// answer with the table row.
TEST_P(WipeStatusQueryTest, ReportsTheDeviceAndTheRecord) {
   const StatusCase& c = GetParam();
   std::shared_ptr<Pellux::Quarn::WipeDiskInfo> record;
   if (c.record >= 0) {
      // A record still wiping keeps the completion time it was made with.
      record = Nerra::WipeDiskInfoCache::GetInstance()->AddOrUpdate("h2");
      if (c.record != Pellux::Quarn::WIPE_DISK_WIPING) {
         // The cast also lets the table pass 7, a number that names no state, to see how the query
         // treats such a record.
         record->SetWipeStateAndTime(static_cast<Pellux::Quarn::WipeDiskState>(c.record), kEnded);
      }
   }
   // The scripted answer wants the percentage before the remaining time, the other way round from
   // the progress struct, so the fields are passed by name.
   SimLun::ScriptProgress("h2", {{c.status, c.progress.percentComplete, c.progress.estimatedTimeRemaining}});
   auto statuses = provider->QueryWipeDiskStatus(Names({"h2"}).GetPtr());
   ASSERT_EQ(statuses->GetLength(), 1u);
   Ostra::Quarn::Host::WipeDiskStatus& s = *statuses->GetValues()[0];
   EXPECT_EQ(s.disk, "h2");
   EXPECT_EQ(s.eligible, c.eligible);
   // An unset state is compared as an empty string, which is why the table writes "" for none.
   EXPECT_EQ(s.wipeState.IsSet() ? s.wipeState.GetValue() : std::string(), c.wipeState);
   EXPECT_EQ(s.ineligibleReason ? s.ineligibleReason->key : std::string(), c.reason);
   // These two stop the test on a mismatch, because the checks below read the values of the
   // optional times.
   ASSERT_EQ(s.wipeStartTime.IsSet(), c.startTime);
   ASSERT_EQ(s.wipeCompleteTime.IsSet(), c.completeTime);
   if (c.startTime) {
      EXPECT_EQ(s.wipeStartTime.GetValue(), TimeOf(record->GetWipeStartTime()));
   }
   if (c.completeTime) {
      EXPECT_EQ(s.wipeCompleteTime.GetValue(), TimeOf(record->GetWipeCompleteTime()));
      EXPECT_FALSE(s.wipeCompleteTime.GetValue() == Halvek::System::DateTime());
   }
   // Percentage and remaining time are checked for a running sanitize. The two numbers differ, so
   // swapped fields would show.
   if (c.status == 2) {
      EXPECT_EQ(s.percentageCompleted.GetValue(), 40);
      EXPECT_EQ(s.estimatedTime.GetValue(), 77);
   }
}

const char kWiping[] = "corvane.quarn.securewipe.precheck.wiping";

// The device's answer decides first and the record fills in the rest. A failed device (4) with a
// wiping record gives Failure without a completion time, which is left to the poll. An idle device
// (3) with a wiping record gives Failure with one, because the query ends the record there and
// then. An unknown status (9) reports no times even though a record exists.
INSTANTIATE_TEST_SUITE_P(
   DeviceStatuses, WipeStatusQueryTest,
   ::testing::Values(StatusCase{"running", {77, 40}, 2, 0, false, "Wiping", kWiping, true, false},
                     // Before the poll has seen the end, the record knows no completion time.
                     StatusCase{"finished", {0, 100}, 5, 0, true, "Success", "", true, false},
                     StatusCase{"failed", {0, 0}, 4, 0, true, "Failure", "", true, false},
                     StatusCase{"completedWithError", {0, 0}, 6, 0, true, "Failure", "", true, false},
                     StatusCase{"finishedAndPolled", {0, 100}, 5, 1, true, "Success", "", true, true},
                     StatusCase{"failedAndPolled", {0, 0}, 4, 2, true, "Failure", "", true, true},
                     StatusCase{"neverWiped", {0, 0}, 3, -1, true, "", "", false, false},
                     StatusCase{"idleAfterSuccess", {0, 0}, 3, 1, true, "Success", "", true, true},
                     StatusCase{"idleAfterFailure", {0, 0}, 3, 2, true, "Failure", "", true, true},
                     StatusCase{"idleWhileRecordSaysWiping", {0, 0}, 3, 0, true, "Failure", "", true, true},
                     // A record state of no meaning sets nothing but the times.
                     StatusCase{"idleWithAnUnknownRecordState", {0, 0}, 3, 7, false, "", "", true, true},
                     StatusCase{"unknownStatus", {0, 0}, 9, 0, false, "", "", false, false}),
   [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.label); });

TEST_F(SecureWipeTest, AnIdleDeviceTurnsAWipingRecordToFailureAtTheQueryTime) {
   auto record = Nerra::WipeDiskInfoCache::GetInstance()->AddOrUpdate("h2");
   // The completion time the record was made with, kept as text to show that the query replaces
   // it.
   const std::string epoch = record->GetWipeCompleteTime();
   // Moves the clock so that the time of the query is not the time the record was made.
   pool->AdvanceClock(5000000);
   auto statuses = provider->QueryWipeDiskStatus(Names({"h2"}).GetPtr());
   EXPECT_EQ(record->GetState(), Pellux::Quarn::WIPE_DISK_FAILURE);
   EXPECT_NE(record->GetWipeCompleteTime(), epoch);
   // Reading through a fresh cache shows that the query stored the failure and did not just change
   // it in memory.
   Halvek::Ref<Nerra::WipeDiskInfoCache> fresh = new Nerra::WipeDiskInfoCache();
   fresh->Restore();
   EXPECT_EQ(fresh->Find("h2")->GetState(), Pellux::Quarn::WIPE_DISK_FAILURE);
}

// The store of wipe records fails once, at one step of a wipe; the process goes on until its
// wipe has ended, then restarts and reads the store.
enum class StoreFails { atTheIssue, atThePollThatSeesTheEnd, atTheQueryThatEndsTheRecord };

// Each case has the store fail at one of the three points where a wipe's record is written, and
// names the state word that the process must still know at the end.
struct StoreFailureCase {
   const char* label;
   StoreFails at;
   const char* disk;  // one per case: the cache and the store outlive a test
   std::vector<SimLun::ProgressAnswer> device;  // to the precheck, the query, then the poll
   const char* verdict;
};

class WipeStoreFailureTest : public SecureWipeTest, public ::testing::WithParamInterface<StoreFailureCase> {
protected:
   // Called ahead of every step, it arms one failure at the step the case asks for and does
   // nothing at the others. It has to come directly before the step, because the next store call
   // uses the failure up.
   void FailTheStoreAt(StoreFails step) {
      if (GetParam().at == step) {
         Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic.message", "store busy");
         Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic", "1");
      }
   }
   // Issues the wipe, which throws exactly when the store fails in it.
   void IssueTheWipe(const std::string& taskId) {
      FailTheStoreAt(StoreFails::atTheIssue);
      try {
         Wipe({GetParam().disk}, taskId);
         // Reached when the issue did not throw, which is right for the two other steps.
         // Exceptions of another type are not caught here and fail the test.
         EXPECT_NE(GetParam().at, StoreFails::atTheIssue) << "the failed store went unnoticed";
      } catch (const Pellux::Lib::Quarn::QuarnCtlException&) {
         EXPECT_EQ(GetParam().at, StoreFails::atTheIssue);
      }
   }
   // The wipe state and the times that a status query answers for the disk.
   std::string Answer() {
      auto statuses = provider->QueryWipeDiskStatus(Names({GetParam().disk}).GetPtr());
      const Ostra::Quarn::Host::WipeDiskStatus& s = *statuses->GetValues().at(0);
      // An unset time becomes a dash, so the whole answer is one string and two answers can be
      // compared at once, times included.
      auto text = [](const Halvek::Optional<Halvek::System::DateTime>& time) {
         return time.IsSet() ? time.GetValue().ToString() : std::string("-");
      };
      return (s.wipeState.IsSet() ? s.wipeState.GetValue() : std::string("-")) + " started " +
             text(s.wipeStartTime) + " ended " + text(s.wipeCompleteTime);
   }
};

// The disk gets a successful wipe first, so a lost record of the second wipe would show up as the
// earlier one's state or times. The test then runs issue, query and poll with one store failure
// among them, and compares the answers before and after a restart.
TEST_P(WipeStoreFailureTest, ARestartAnswersWhatTheProcessLastKnew) {
   const StoreFailureCase& c = GetParam();
   const std::string disk = c.disk;
   // The disk was wiped once before, successfully.
   SimLun::ScriptProgress(disk, {{3, 0, 0}, {5, 100, 0}});
   Wipe({disk}, disk + "-earlier");
   pool->AdvanceClock(kPoll);
   ASSERT_EQ(Mosk::HostDaemon::Get().GetTask(disk + "-earlier").state, Mosk::kTaskSuccess);
   // Puts time between the two wipes, so their records cannot have equal times by chance.
   pool->AdvanceClock(5000000);

   SimLun::ScriptProgress(disk, c.device);
   IssueTheWipe(disk + "-again");
   // A query logs a store that fails, and answers.
   FailTheStoreAt(StoreFails::atTheQueryThatEndsTheRecord);
   provider->QueryWipeDiskStatus(Names({disk}).GetPtr());
   EXPECT_EQ(Lines("Failed to store the wipe record of " + disk + ": store busy"),
             c.at == StoreFails::atTheQueryThatEndsTheRecord ? 1u : 0u);
   // A poll logs the check that failed.
   FailTheStoreAt(StoreFails::atThePollThatSeesTheEnd);
   pool->AdvanceClock(kPoll);
   // The setting is empty once its failure was used up. Without this check a case could pass
   // although the store never failed.
   EXPECT_EQ(Sim::GetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic"), "") << "the store never failed";
   // The store works again; a later poll and the query touch the record.
   pool->AdvanceClock(kPoll);
   EXPECT_NE(Mosk::HostDaemon::Get().GetTask(disk + "-again").state, Mosk::kTaskRunning);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   // No sanitize runs any more; the records tell how the wipes ended.
   SimLun::ScriptProgress(disk, {{3, 0, 0}});
   const std::string lastKnown = Answer();
   // Finding the text at position 0 tests for a prefix; the space after the word keeps a longer
   // word from matching.
   EXPECT_EQ(lastKnown.rfind(std::string(c.verdict) + " ", 0), 0u) << lastKnown;

   // The next process starts later and reads the store, as the provider's initialisation does.
   pool->AdvanceClock(5000000);
   RestartFromTheStore();
   EXPECT_EQ(Answer(), lastKnown);
}

// For h6 the precheck takes status 3, the query sees 50 per cent, and the poll sees the end but
// cannot store it; the next poll finishes. For h7 the query finds an idle device under a wiping
// record, so the record ends as a failure that cannot be stored at that moment.
INSTANTIATE_TEST_SUITE_P(
   Steps, WipeStoreFailureTest,
   ::testing::Values(
      // The new wipe never got a record: what both know is the earlier wipe's.
      StoreFailureCase{"atTheIssue", StoreFails::atTheIssue, "h5", {{3, 0, 0}}, "Success"},
      StoreFailureCase{"atThePollThatSeesTheEnd", StoreFails::atThePollThatSeesTheEnd, "h6",
                       {{3, 0, 0}, {2, 50, 30}, {5, 100, 0}}, "Success"},
      StoreFailureCase{"atTheQueryThatEndsTheRecord", StoreFails::atTheQueryThatEndsTheRecord, "h7",
                       {{3, 0, 0}, {3, 0, 0}}, "Failure"}),
   [](const ::testing::TestParamInfo<StoreFailureCase>& info) { return std::string(info.param.label); });

// A record whose store keeps failing does not fail the status query: it answers what this
// process knows, and stores the record once the store works.
TEST_F(SecureWipeTest, AQueryAnswersFromMemoryWhileTheRecordCannotBeStored) {
   SimLun::ScriptProgress("h8", {{3, 0, 0}, {5, 100, 0}});
   Wipe({"h8"}, "h8-wipe");
   Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic.message", "store busy");
   // Three failures, set after the issue has stored its record: the poll below takes the first,
   // the first two queries take the others, and the third query stores the record.
   Sim::SetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic", "3");
   pool->AdvanceClock(kPoll);
   // An idle device, so that Success can come from the record alone.
   SimLun::ScriptProgress("h8", {{3, 0, 0}});
   for (int query = 0; query < 3; ++query) {
      auto statuses = provider->QueryWipeDiskStatus(Names({"h8"}).GetPtr());
      EXPECT_EQ(statuses->GetValues().at(0)->wipeState.GetValue(), "Success") << query;
   }
   // Two lines for three failures: the first failure belongs to the poll, which logs it in its own
   // way.
   EXPECT_EQ(Lines("Failed to store the wipe record of h8 again: store busy"), 2u);
   EXPECT_EQ(Sim::GetSetting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic"), "");

   // After the restart the answer rests on the stored record, so this proves that the third query
   // really wrote it.
   RestartFromTheStore();
   auto restored = provider->QueryWipeDiskStatus(Names({"h8"}).GetPtr());
   EXPECT_EQ(restored->GetValues().at(0)->wipeState.GetValue(), "Success");
}

// Separates two outcomes: a disk that is merely ineligible gets a status with a reason, while one
// that cannot be found or read makes the whole query throw.
TEST_F(SecureWipeTest, IneligibleDisksAreReportedAndUnreadableOnesFailTheQuery) {
   SetDiskState("h0", 0);
   SimLun::SetSanitizeSupport("h1", 5, 2);
   auto statuses = provider->QueryWipeDiskStatus(Names({"h0", "h1"}).GetPtr());
   ASSERT_EQ(statuses->GetLength(), 2u);
   EXPECT_EQ(statuses->GetValues()[0]->ineligibleReason->key, "corvane.quarn.securewipe.precheck.inUseByQuarn");
   EXPECT_EQ(statuses->GetValues()[1]->ineligibleReason->key, "corvane.quarn.securewipe.precheck.notSupportSanitize");

   struct Refusal {
      std::function<void()> arrange;
      const char* key;
   };
   // The order of the entries matters, as what they set on h3 stays in place. The last one sets
   // just the progress and relies on the sanitize support that the entry before it put back.
   const Refusal refusals[] = {
      {[] {}, "corvane.quarn.securewipe.precheck.notFound"},
      {[] { SimLun::SetSanitizeSupport("h3", 4, 1); }, "corvane.quarn.securewipe.precheck.internalError"},
      {[] { SimLun::SetSanitizeSupport("h3", 5, 1); SimLun::ScriptProgress("h3", {{7, 0, 0}}); },
       "corvane.quarn.securewipe.precheck.notFound"},
      {[] { SimLun::ScriptProgress("h3", {{1, 0, 0}}); }, "corvane.quarn.securewipe.precheck.internalError"},
   };
   for (const Refusal& refusal : refusals) {
      refusal.arrange();
      const std::string disk = refusal.key == refusals[0].key ? "gone" : "h3";
      try {
         // The readable disk h2 comes first, yet no partial answer is returned, and the fault
         // names the other disk alone.
         provider->QueryWipeDiskStatus(Names({"h2", disk}).GetPtr());
         ADD_FAILURE() << refusal.key;
      } catch (const Ostra::Fault::QuarnFault::Exception& e) {
         EXPECT_EQ(Messages(e.GetFault()), (std::vector<std::string>{std::string(refusal.key) + " " + disk}));
      }
   }
}

TEST_F(SecureWipeTest, AnAbsentNameListAsksNothing) {
   // A null list is taken as no disks and gives an empty result, not a fault.
   EXPECT_EQ(provider->QueryWipeDiskStatus(nullptr)->GetLength(), 0u);
}

} // namespace
