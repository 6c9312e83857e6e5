/*
 * Tests the monitor that polls watched tasks on a timer of the virtual clock. A check reads the
 * info of the queued tasks, calls back those that reached the awaited state, drops finished ones,
 * and arms the next check while tasks remain. The delay doubles from 4 to at most 32 seconds, and
 * halves when new tasks came in meanwhile. Tests queue tasks, change their state in the simulated
 * daemon, then advance the clock by exactly one delay to run one check.
 */
#include "QuarnAsyncTask.h"
#include "ServicesTestFixture.h"
#include "TaskMonitor.h"

#include <stdexcept>

namespace {

using Mosk::HostDaemon;
using namespace Quarn::PyQuarnMOProviderUtil;

class TaskMonitorTest : public ServicesTest {
protected:
   void SetUp() override {
      ServicesTest::SetUp();
      // Runs after the base SetUp, which creates the pool and the log sink; one test looks for the
      // line written here.
      TaskMonInit();
   }

   Halvek::Ref<QuarnAsyncTask> Watch(const std::string& id, TaskMonState state = TASKMON_CANCELLED) {
      // A test may have added the task already and set its state, so an existing one is left as it
      // is.
      if (!HostDaemon::Get().HasTask(id)) {
         HostDaemon::Get().AddTask(id);
      }
      Halvek::Ref<QuarnAsyncTask> task = new QuarnAsyncTask(id);
      TaskMonQueueItem(task.GetPtr(), state, [this](QuarnAsyncTask* t) { called.push_back(t->GetTaskMoId()); });
      return task;
   }
   // Counts the info calls for one task only, since the daemon's journal holds those of all the
   // watched tasks.
   std::size_t Reads(const std::string& id) {
      std::size_t n = 0;
      for (const auto& call : HostDaemon::Get().GetCalls("info")) {
         n += call.id == id ? 1 : 0;
      }
      return n;
   }

   std::vector<std::string> called;
};

TEST_F(TaskMonitorTest, PollsARunningTaskAt4Then8_16_32_32Seconds) {
   Watch("t-run");
   EXPECT_EQ(Lines("Task Monitor initialized."), 1u);
   EXPECT_EQ(Lines("Queue item for task t-run, state 1"), 1u);
   // Delays in seconds, doubled after each check until 32, where they stay; the clock counts
   // microseconds.
   const std::int64_t gaps[] = {4, 8, 16, 32, 32};
   std::size_t reads = 0;
   for (std::int64_t gap : gaps) {
      EXPECT_EQ(pool->GetNextTimerDelay(), gap * 1000000);
      // One microsecond before the delay is over there must be no read yet; the next step brings
      // exactly one.
      pool->AdvanceClock(gap * 1000000 - 1);
      EXPECT_EQ(Reads("t-run"), reads);
      pool->AdvanceClock(1);
      EXPECT_EQ(Reads("t-run"), ++reads);
   }
}

TEST_F(TaskMonitorTest, CallsBackOnCancelAndDropsAFinishedTaskWithoutCallingBack) {
   Watch("t-cancel");
   Watch("t-done");
   HostDaemon::Get().SetTaskCancelled("t-cancel", true);
   // This task ends in success while a cancel is awaited, so it is dropped without a callback.
   HostDaemon::Get().SetTaskState("t-done", 2);
   pool->AdvanceClock(4000000);
   EXPECT_EQ(called, std::vector<std::string>{"t-cancel"});
   EXPECT_EQ(Lines("Call task cancel callback for t-cancel"), 1u);
   EXPECT_EQ(Lines("Remove monitoring for task t-done"), 1u);
   EXPECT_EQ(Lines("Done all existing items"), 1u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(TaskMonitorTest, CallsBackOnSuccessAndOnErrorWhenThoseAreAwaited) {
   Watch("t-ok", TASKMON_SUCCESS);
   Watch("t-err", TASKMON_ERROR);
   // Ends in error although success is awaited. A finished task cannot reach the awaited state any
   // more, so it is dropped and does not appear among the calls.
   Watch("t-err-not-awaited", TASKMON_SUCCESS);
   HostDaemon::Get().SetTaskState("t-ok", 2);
   HostDaemon::Get().SetTaskState("t-err", 3);
   HostDaemon::Get().SetTaskState("t-err-not-awaited", 3);
   pool->AdvanceClock(4000000);
   EXPECT_EQ(called, (std::vector<std::string>{"t-ok", "t-err"}));
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

struct FailureCase {
   int failures;
   bool removed;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.failures << " failures"; }

class TaskMonitorFailureTest : public TaskMonitorTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TaskMonitorFailureTest, ThreeReadFailuresRemoveATaskTwoDoNot) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = "daemon busy";
   // Limits the fault to the given number of reads, so each check below fails once.
   HostDaemon::Get().FailMethod("info", fault.GetPtr(), GetParam().failures);
   Watch("t-flaky");
   for (int pass = 0; pass < GetParam().failures; ++pass) {
      // The delay grows from check to check, so it is asked for each time and not assumed.
      pool->AdvanceClock(pool->GetNextTimerDelay());
   }
   EXPECT_EQ(Lines("Can't get task info for t-flaky, failCount " + std::to_string(GetParam().failures)), 1u);
   EXPECT_EQ(Lines("Remove monitoring for task t-flaky"), GetParam().removed ? 1u : 0u);
   // With two failures the task stays and one timer is pending; with three it is removed, and no
   // timer is left because nothing else is watched.
   EXPECT_EQ(pool->GetPendingCount(), GetParam().removed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, TaskMonitorFailureTest,
                         ::testing::Values(FailureCase{2, false}, FailureCase{3, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                            return std::to_string(info.param.failures) + "Failures";
                         });

TEST_F(TaskMonitorTest, ATaskTheDaemonDoesNotKnowIsDroppedAtOnce) {
   Watch("t-gone");
   HostDaemon::Get().RemoveTask("t-gone");
   pool->AdvanceClock(4000000);
   // An unknown task is dropped at the first read and does not need three failures.
   EXPECT_EQ(Lines("Task t-gone not found, assuming it has gone"), 1u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(TaskMonitorTest, ATaskQueuedDuringACheckIsSeenNextAndHalvesThePeriod) {
   Watch("t-long");
   pool->AdvanceClock(4000000);
   pool->AdvanceClock(8000000);  // period now 16
   // A callback that queues another task while the check runs.
   HostDaemon::Get().AddTask("t-trigger");
   HostDaemon::Get().SetTaskCancelled("t-trigger", true);
   Halvek::Ref<QuarnAsyncTask> trigger = new QuarnAsyncTask("t-trigger");
   TaskMonQueueItem(trigger.GetPtr(), TASKMON_CANCELLED, [this](QuarnAsyncTask*) { Watch("t-late"); });
   // This check calls back and drops t-trigger, whose callback queues t-late. That leaves t-long
   // as the one existing item and t-late as the one incoming, and the period drops from 16 to 8.
   pool->AdvanceClock(16000000);
   EXPECT_EQ(Lines("Next checking period: 8 Existing: 1 Incoming: 1"), 1u);
   pool->AdvanceClock(8000000);
   EXPECT_EQ(Reads("t-late"), 1u);
}

TEST_F(TaskMonitorTest, AfterTheLastItemNoTimerUntilTheNextQueueingArmsAFirstCheck) {
   Watch("t-a");
   HostDaemon::Get().SetTaskState("t-a", 2);
   pool->AdvanceClock(4000000);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   Watch("t-b");
   // The new round starts again at 4 seconds and does not continue from the earlier period.
   EXPECT_EQ(pool->GetNextTimerDelay(), 4000000);
}

TEST_F(TaskMonitorTest, AnyExceptionOfACallbackCountsAsAFailureAndTheMonitorGoesOn) {
   for (const char* id : {"t-throws", "t-empty", "t-next"}) {
      HostDaemon::Get().AddTask(id);
      HostDaemon::Get().SetTaskCancelled(id, true);
   }
   Halvek::Ref<QuarnAsyncTask> a = new QuarnAsyncTask("t-throws");
   Halvek::Ref<QuarnAsyncTask> b = new QuarnAsyncTask("t-empty");
   TaskMonQueueItem(a.GetPtr(), TASKMON_CANCELLED, [](QuarnAsyncTask*) { throw std::runtime_error("not a platform one"); });
   // An empty callback can be queued; the failure shows only when the check tries to call it, and
   // is counted like the exception above.
   TaskMonQueueItem(b.GetPtr(), TASKMON_CANCELLED, TaskMonCallback());
   pool->AdvanceClock(4000000);
   EXPECT_EQ(Lines("Can't get task info for t-throws, failCount 1"), 1u);
   EXPECT_EQ(Lines("Can't get task info for t-empty, failCount 1"), 1u);
   EXPECT_TRUE(pool->TakeEscapedExceptions().empty());
   EXPECT_EQ(pool->GetNextTimerDelay(), 8000000);  // re-armed
   for (const char* id : {"t-throws", "t-empty"}) {
      // Clearing the cancel flag stops both failing callbacks from being tried again, so the next
      // check concerns t-next alone.
      HostDaemon::Get().SetTaskCancelled(id, false);
   }
   Watch("t-next");
   HostDaemon::Get().SetTaskCancelled("t-next", true);
   pool->AdvanceClock(8000000);
   EXPECT_EQ(called, std::vector<std::string>{"t-next"});
}

TEST_F(TaskMonitorTest, NoCancelCallbackIsRegisteredForAnId) {
   // Watching a task, whatever state is awaited, leaves the cancel table alone.
   Watch("t-await-cancel", TASKMON_CANCELLED);
   Watch("t-await-success", TASKMON_SUCCESS);
   const char* const asked[] = {"t-await-cancel", "t-await-success", "t-unknown", ""};
   // Asked three times, after queueing, after a check and after the callback has run, because each
   // of these steps could have filled the table.
   for (const char* id : asked) {
      EXPECT_TRUE(GetTaskCancelCallback(id).IsEmpty()) << "queued: '" << id << "'";
   }
   pool->AdvanceClock(4000000);
   EXPECT_EQ(Reads("t-await-cancel"), 1u);
   for (const char* id : asked) {
      EXPECT_TRUE(GetTaskCancelCallback(id).IsEmpty()) << "checked: '" << id << "'";
   }
   HostDaemon::Get().SetTaskCancelled("t-await-cancel", true);
   // The first check found the task still running, so the second comes after 8 seconds.
   pool->AdvanceClock(8000000);
   EXPECT_EQ(called, std::vector<std::string>{"t-await-cancel"});
   EXPECT_TRUE(GetTaskCancelCallback("t-await-cancel").IsEmpty());
}

} // namespace
