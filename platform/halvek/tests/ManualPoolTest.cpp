/*
 * Drives a manual thread pool step by step: posted work and timers wait until the test calls
 * RunPending or AdvanceClock, and then run on the test's own thread. Time is virtual and counted
 * in microseconds, so timers, sleeps, timed waits and the wall clock move when the test moves
 * them, without real delay. Callbacks append to a shared list whose order the tests compare; it
 * needs no lock, because pool work runs on the driving thread. Two tests add a real second thread
 * to wait on a condition, with real time limits so that a failure does not hang them.
 */
#include "halvek/Clock.h"
#include "halvek/Condition.h"
#include "halvek/DateTime.h"
#include "halvek/Exception.h"
#include "halvek/LogContext.h"
#include "halvek/ThreadPool.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Halvek::Ref;
using Halvek::System::ScheduledItem;
using Halvek::System::ThreadPool;

class HalvekManualPoolTest : public ::testing::Test {
protected:
   void SetUp() override {
      Halvek::System::ThreadPoolOptions options;
      options.manual = true;
      pool = ThreadPool::Create(options);
   }
   void TearDown() override {
      // Comes before the fixture's members are destroyed, since callbacks hold a pointer to the
      // fixture. One test has already shut the pool down, so a second call must be accepted.
      pool->Shutdown();
      Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
   }

   Halvek::Functor<void, ScheduledItem*> Note(const std::string& what) {
      return [this, what](ScheduledItem*) { ran.push_back(what); };
   }

   Ref<ThreadPool> pool;
   std::vector<std::string> ran;
};

TEST_F(HalvekManualPoolTest, PostingOnlyQueues) {
   pool->ScheduleWorkItem([this] { ran.push_back("a"); });
   pool->ScheduleWorkItem([this] { ran.push_back("b"); });
   EXPECT_TRUE(ran.empty());
   EXPECT_EQ(pool->GetPendingCount(), 2u);
   // RunPending returns how many items it ran.
   EXPECT_EQ(pool->RunPending(), 2u);
   EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

TEST_F(HalvekManualPoolTest, TimersRunInDueOrderAndTiesInArmingOrder) {
   pool->ScheduleTimer(3000, Note("late"));
   pool->ScheduleTimer(1000, Note("tie-first"));
   pool->ScheduleTimer(2000, Note("middle"));
   pool->ScheduleTimer(1000, Note("tie-second"));
   // The delay to the nearest timer, not to the first one armed.
   EXPECT_EQ(pool->GetNextTimerDelay(), 1000);
   // One microsecond short of the earliest timers. The next step takes the clock to 5999, past the
   // last one at 3000.
   pool->AdvanceClock(999);
   EXPECT_TRUE(ran.empty());
   pool->AdvanceClock(5000);
   EXPECT_EQ(ran, (std::vector<std::string>{"tie-first", "tie-second", "middle", "late"}));
}

TEST_F(HalvekManualPoolTest, TimerRunsAtItsDueTimeOnTheVirtualClock) {
   std::vector<std::int64_t> seenAt;
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   pool->ScheduleTimer(30000000, [&](ScheduledItem*) { seenAt.push_back(Halvek::System::GetMonotonicTimeUs() - start); });
   pool->ScheduleTimer(10, [&](ScheduledItem*) { seenAt.push_back(Halvek::System::GetMonotonicTimeUs() - start); });
   pool->AdvanceClock(60000000);
   // One advance of 60 seconds stops at each due time on the way: the callbacks see 10 and
   // 30000000, not the end of the advance.
   EXPECT_EQ(seenAt, (std::vector<std::int64_t>{10, 30000000}));
   EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - start, 60000000);
}

TEST_F(HalvekManualPoolTest, CancelBeforeTheRunStopsTheTimer) {
   Ref<ScheduledItem> item = pool->ScheduleTimer(5000000, Note("never"));
   EXPECT_TRUE(item->Cancel());
   // The second call finds the item already cancelled and reports that it changed nothing.
   EXPECT_FALSE(item->Cancel());
   pool->AdvanceClock(10000000);
   EXPECT_TRUE(ran.empty());
   EXPECT_TRUE(item->IsCancelled());
   EXPECT_FALSE(item->HasRun());
}

TEST_F(HalvekManualPoolTest, CancelOfADueTimerNotYetRunStillStopsIt) {
   // A delay of 0 makes the timer due at once, but it still waits for RunPending, so there is time
   // to cancel it.
   Ref<ScheduledItem> item = pool->ScheduleTimer(0, Note("due"));
   EXPECT_TRUE(item->Cancel());
   pool->RunPending();
   EXPECT_TRUE(ran.empty());
}

TEST_F(HalvekManualPoolTest, CancelAfterTheRunReportsFalse) {
   Ref<ScheduledItem> item = pool->ScheduleTimer(100, Note("ran"));
   pool->AdvanceClock(100);
   EXPECT_EQ(ran, (std::vector<std::string>{"ran"}));
   EXPECT_TRUE(item->HasRun());
   EXPECT_FALSE(item->Cancel());
}

TEST_F(HalvekManualPoolTest, CancelledTimerReleasesItsFunctionAtOnce) {
   auto held = std::make_shared<int>(1);
   Ref<ScheduledItem> item = pool->ScheduleTimer(1000, [held](ScheduledItem*) {});
   // One reference is the local, the other the copy captured in the timer's function. Cancel drops
   // that copy even though the item itself is still referenced here.
   EXPECT_EQ(held.use_count(), 2);
   item->Cancel();
   EXPECT_EQ(held.use_count(), 1);
}

TEST_F(HalvekManualPoolTest, EscapedExceptionIsRecordedAndTheRestRuns) {
   Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "op-throw");
   pool->ScheduleWorkItem([] { throw Halvek::InvalidArgumentException("bad input"); });
   pool->ScheduleWorkItem([] { throw std::runtime_error("plain"); });
   pool->ScheduleWorkItem([this] { ran.push_back("after"); });
   pool->RunPending();
   EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
   // Taking the exceptions also empties the pool's list, as the last check shows. Each entry has
   // the type name, the message and the operation id under which the work was posted.
   std::vector<Halvek::System::EscapedException> escaped = pool->TakeEscapedExceptions();
   ASSERT_EQ(escaped.size(), 2u);
   EXPECT_EQ(escaped[0].typeName, "Halvek::InvalidArgumentException");
   EXPECT_EQ(escaped[0].message, "bad input");
   EXPECT_EQ(escaped[0].opId, "op-throw");
   EXPECT_EQ(escaped[1].typeName, "std::runtime_error");
   EXPECT_EQ(escaped[1].message, "plain");
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
}

TEST_F(HalvekManualPoolTest, WorkRunsUnderThePostersOpId) {
   std::vector<std::string> opIds;
   auto record = [&opIds] { opIds.push_back(Halvek::Service::GetOpId()); };
   Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "req-1");
   pool->ScheduleWorkItem(record);
   Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "req-2");
   pool->ScheduleTimer(10, [record](ScheduledItem*) { record(); });
   Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
   pool->ScheduleWorkItem(record);
   Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "driver");
   pool->AdvanceClock(10);
   // The id is fixed when work is posted, not when it runs: the item posted after the clear sees
   // an empty id, not "driver". The timer's entry comes last because the queued items run before
   // the clock reaches 10.
   EXPECT_EQ(opIds, (std::vector<std::string>{"req-1", "", "req-2"}));
   // The driving thread gets its own id back after running work under other ids.
   EXPECT_EQ(Halvek::Service::GetOpId(), "driver");
}

TEST_F(HalvekManualPoolTest, WorkPostedByWorkRunsInTheSamePass) {
   pool->ScheduleWorkItem([this] {
      ran.push_back("outer");
      pool->ScheduleWorkItem([this] { ran.push_back("inner"); });
   });
   // The inner item joins the queue while the pass is running and is counted in it, so a single
   // call returns 2.
   EXPECT_EQ(pool->RunPending(), 2u);
   EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(HalvekManualPoolTest, SerialQueueKeepsPostingOrderAndOneAtATime) {
   Ref<Halvek::System::WorkQueue> queue = pool->CreateWorkQueue("quarnmgmtd.ObjectMonitor", 16, 1, "");
   EXPECT_EQ(queue->GetName(), "quarnmgmtd.ObjectMonitor");
   int running = 0;
   int maxRunning = 0;
   for (int i = 0; i < 5; ++i) {
      queue->ScheduleWorkItem([&, i] {
         // Counts this item as running before taking the maximum, so a second item started inside
         // the first would raise it to 2.
         maxRunning = std::max(maxRunning, ++running);
         ran.push_back("q" + std::to_string(i));
         --running;
      });
   }
   queue->ScheduleTimer(1000, Note("q-timer"));
   pool->AdvanceClock(1000);
   EXPECT_EQ(ran, (std::vector<std::string>{"q0", "q1", "q2", "q3", "q4", "q-timer"}));
   EXPECT_EQ(maxRunning, 1);
}

TEST_F(HalvekManualPoolTest, QueueWithConcurrencyTwoStartsTwoItemsAtOnce) {
   Ref<Halvek::System::WorkQueue> queue = pool->CreateWorkQueue("pair", 16, 2, "");
   for (int i = 0; i < 4; ++i) {
      queue->ScheduleWorkItem([this, i] { ran.push_back("p" + std::to_string(i)); });
   }
   // Two drain jobs wait on the pool: each item of the queue is still taken in posting order.
   EXPECT_EQ(pool->GetPendingCount(), 2u);
   pool->RunPending();
   EXPECT_EQ(ran, (std::vector<std::string>{"p0", "p1", "p2", "p3"}));
}

TEST_F(HalvekManualPoolTest, QueueTimerCanBeCancelled) {
   Ref<Halvek::System::WorkQueue> queue = pool->CreateWorkQueue("q", 16, 1, "");
   Ref<ScheduledItem> item = queue->ScheduleTimer(5000000, Note("never"));
   EXPECT_TRUE(item->Cancel());
   pool->AdvanceClock(5000000);
   EXPECT_TRUE(ran.empty());
}

TEST_F(HalvekManualPoolTest, SleepInWorkMovesTheClockAndACostlyPollIsFree) {
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   pool->ScheduleTimer(45000000, Note("after-sleep"));
   // The sleep returns at once after moving the clock by 30 seconds. The timer at 45 seconds then
   // needs 15 more, which the later advance supplies.
   pool->ScheduleWorkItem([] { Halvek::System::SleepUs(30000000); });
   pool->RunPending();
   EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - start, 30000000);
   EXPECT_TRUE(ran.empty());
   pool->AdvanceClock(15000000);
   EXPECT_EQ(ran, (std::vector<std::string>{"after-sleep"}));
}

TEST_F(HalvekManualPoolTest, WallClockFollowsTheVirtualClock) {
   const Halvek::System::DateTime before = Halvek::System::DateTime::Now();
   pool->AdvanceClock(90000000);
   // Exact equality holds because no real time leaks into the wall clock while the virtual clock
   // is in use.
   EXPECT_EQ(Halvek::System::DateTime::Now().GetUtcTime() - before.GetUtcTime(), 90000000);
}

TEST_F(HalvekManualPoolTest, TimedWaitOnAnotherThreadFollowsTheVirtualClock) {
   Ref<Halvek::System::Mutex> mutex(new Halvek::System::Mutex());
   Ref<Halvek::System::Condition> condition(new Halvek::System::Condition());
   std::promise<void> waiting;
   std::future<void> waitingSeen = waiting.get_future();
   std::future<bool> result = std::async(std::launch::async, [&] {
      mutex->Lock();
      // Announced with the mutex held, so the test cannot take the mutex until the waiter gives it
      // up inside TimedWait.
      waiting.set_value();
      const bool signalled = condition->TimedWait(*mutex, 5000000);
      mutex->Unlock();
      return signalled;
   });
   ASSERT_EQ(waitingSeen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
   // The waiter holds the mutex until it waits: taking it means it is inside the wait.
   mutex->Lock();
   mutex->Unlock();
   // One microsecond short of the 5000000 timeout, so the waiter must still be waiting; the single
   // microsecond added below ends it.
   pool->AdvanceClock(4999999);
   EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
   pool->AdvanceClock(1);
   ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
   EXPECT_FALSE(result.get());
}

TEST_F(HalvekManualPoolTest, TimedWaitOnAnotherThreadEndsEarlyOnSignal) {
   Ref<Halvek::System::Mutex> mutex(new Halvek::System::Mutex());
   Ref<Halvek::System::Condition> condition(new Halvek::System::Condition());
   bool flag = false;
   std::promise<void> waiting;
   std::future<void> waitingSeen = waiting.get_future();
   std::future<bool> result = std::async(std::launch::async, [&] {
      mutex->Lock();
      waiting.set_value();
      // The flag is tested under the mutex before and after each wait, so a wake-up without the
      // flag just waits again. The clock is never advanced here, so the result comes from the
      // signal.
      while (!flag) {
         if (!condition->TimedWait(*mutex, 30000000)) {
            break;
         }
      }
      const bool seen = flag;
      mutex->Unlock();
      return seen;
   });
   ASSERT_EQ(waitingSeen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
   mutex->Lock();
   // Set under the same mutex, which the waiter has held since before its announcement, so the
   // signal cannot fall between its test of the flag and its wait.
   flag = true;
   condition->Signal();
   mutex->Unlock();
   ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
   EXPECT_TRUE(result.get());
}

TEST_F(HalvekManualPoolTest, TimedWaitOnTheDrivingThreadTimesOutAndMovesTheClock) {
   Ref<Halvek::System::Mutex> mutex(new Halvek::System::Mutex());
   Ref<Halvek::System::Condition> condition(new Halvek::System::Condition());
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   bool signalled = true;
   pool->ScheduleWorkItem([&] {
      mutex->Lock();
      // This wait blocks the one thread that could advance the clock, so it moves the clock by the
      // full timeout itself and returns false.
      signalled = condition->TimedWait(*mutex, 30000000);
      mutex->Unlock();
   });
   pool->RunPending();
   EXPECT_FALSE(signalled);
   EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - start, 30000000);
}

TEST_F(HalvekManualPoolTest, BlockingBracketIsCounted) {
   pool->EnterBlocking();
   {
      Halvek::System::BlockingScope scope(pool.GetPtr());
      // Brackets nest: one from the explicit call and one from the scope, which gives its own back
      // at the closing brace.
      EXPECT_EQ(pool->GetBlockingCount(), 2);
   }
   pool->LeaveBlocking();
   EXPECT_EQ(pool->GetBlockingCount(), 0);
}

TEST_F(HalvekManualPoolTest, ShutdownDropsArmedTimersAndLaterWork) {
   Ref<ScheduledItem> item = pool->ScheduleTimer(1000, Note("never"));
   EXPECT_FALSE(pool->IsShutdown());
   pool->Shutdown();
   EXPECT_TRUE(pool->IsShutdown());
   EXPECT_TRUE(item->IsCancelled());
   // Posting after shutdown is accepted without an exception, but the item is dropped.
   pool->ScheduleWorkItem([this] { ran.push_back("late"); });
   pool->RunPending();
   EXPECT_TRUE(ran.empty());
}

} // namespace
