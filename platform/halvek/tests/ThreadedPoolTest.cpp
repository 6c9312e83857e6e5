/*
 * Runs work items, timers and serial queues mostly on real pool threads and checks order,
 * cancellation, blocking, thread loss, shutdown and virtual time. Items report back through
 * promises, atomics or locked locals of the test, so a test has to wait for its items before it
 * reads the results or leaves its frame. Shutdown doubles as the point where a threaded pool's
 * results are final, since it runs what is queued and joins the threads. The later tests swap in
 * manual mode, failing thread starts or a clock that the test moves.
 */
#include "halvek/Clock.h"
#include "halvek/LogContext.h"
#include "halvek/LogSink.h"
#include "halvek/ThreadPool.h"
#include "halvek/ThreadPoolTest.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Halvek::Ref;
using Halvek::System::ScheduledItem;
using Halvek::System::ThreadPool;

// Waits are only a safety net: each test ends as soon as the awaited work ran.
constexpr auto kSafetyNet = std::chrono::seconds(30);

class HalvekThreadedPoolTest : public ::testing::Test {
protected:
   void SetUp() override {
      Halvek::System::ThreadPoolOptions options;
      options.threadCount = 2;
      pool = ThreadPool::Create(options);
   }
   // Some tests have already shut the pool down themselves, so Shutdown has to accept a second
   // call.
   void TearDown() override { pool->Shutdown(); }

   Ref<ThreadPool> pool;
};

TEST_F(HalvekThreadedPoolTest, WorkItemRunsOnAPoolThreadUnderThePostersOpId) {
   std::promise<std::pair<std::thread::id, std::string>> seen;
   // The context is set only around the post and on this thread. The item reads it on another
   // thread, so the value has to travel with the item from the moment it is posted.
   Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "threaded-op");
   pool->ScheduleWorkItem([&seen] { seen.set_value({std::this_thread::get_id(), Halvek::Service::GetOpId()}); });
   Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
   std::future<std::pair<std::thread::id, std::string>> result = seen.get_future();
   ASSERT_EQ(result.wait_for(kSafetyNet), std::future_status::ready);
   auto value = result.get();
   EXPECT_NE(value.first, std::this_thread::get_id());
   EXPECT_EQ(value.second, "threaded-op");
}

TEST_F(HalvekThreadedPoolTest, ZeroDelayTimerRunsAndCancelAfterwardsReportsFalse) {
   std::promise<void> ran;
   Ref<ScheduledItem> item = pool->ScheduleTimer(0, [&ran](ScheduledItem*) { ran.set_value(); });
   ASSERT_EQ(ran.get_future().wait_for(kSafetyNet), std::future_status::ready);
   // The function has started; Cancel can no longer stop it.
   EXPECT_FALSE(item->Cancel());
}

TEST_F(HalvekThreadedPoolTest, FarTimerIsCancelledBeforeItRuns) {
   std::atomic<bool> ran{false};
   // One hour in microseconds is 3600000000, more than a 32-bit int holds, hence the LL.
   Ref<ScheduledItem> item = pool->ScheduleTimer(3600LL * 1000000, [&ran](ScheduledItem*) { ran = true; });
   EXPECT_TRUE(item->Cancel());
   EXPECT_FALSE(ran.load());
}

TEST_F(HalvekThreadedPoolTest, SerialQueueRunsOneAtATimeInOrder) {
   // The third argument is how many of the queue's items may run at once. The pool has two
   // threads, so only this bound of 1 keeps two items from overlapping.
   Ref<Halvek::System::WorkQueue> queue = pool->CreateWorkQueue("quarnmgmtd.ObjectMonitor", 16, 1, "");
   std::mutex mutex;
   std::vector<int> order;
   std::atomic<int> running{0};
   std::atomic<int> maxRunning{0};
   std::promise<void> done;
   constexpr int kItems = 200;
   for (int i = 0; i < kItems; ++i) {
      queue->ScheduleWorkItem([&, i] {
         const int now = ++running;
         int expected = maxRunning.load();
         // Raises the maximum without a lock. A failed exchange reloads expected with the current
         // maximum, and the loop ends once that is no lower than now. Two overlapping items would
         // leave 2 here.
         while (now > expected && !maxRunning.compare_exchange_weak(expected, now)) {
         }
         {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
         }
         --running;
         // In a serial queue item 199 is the last to run, so all 200 entries are in order by the
         // time done is set.
         if (i == kItems - 1) {
            done.set_value();
         }
      });
   }
   ASSERT_EQ(done.get_future().wait_for(kSafetyNet), std::future_status::ready);
   EXPECT_EQ(maxRunning.load(), 1);
   std::lock_guard<std::mutex> lock(mutex);
   ASSERT_EQ(order.size(), static_cast<size_t>(kItems));
   for (int i = 0; i < kItems; ++i) {
      EXPECT_EQ(order[i], i);
   }
}

TEST_F(HalvekThreadedPoolTest, BlockingBracketLetsOtherWorkRun) {
   // Both threads block in the bracket; work posted meanwhile still runs on an added thread.
   std::mutex mutex;
   std::condition_variable cv;
   bool release = false;
   int blocked = 0;
   for (int i = 0; i < 2; ++i) {
      pool->ScheduleWorkItem([&] {
         // Entered before the mutex is taken and, as locals go in reverse order, left after it is
         // released, so the pool is not called with the test's mutex held.
         Halvek::System::BlockingScope scope(pool.GetPtr());
         std::unique_lock<std::mutex> lock(mutex);
         ++blocked;
         cv.notify_all();
         cv.wait_for(lock, kSafetyNet, [&] { return release; });
      });
   }
   {
      // Once both items are counted, each of the pool's two threads is occupied, so the item
      // posted next can run only on a thread that the bracket added.
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, kSafetyNet, [&] { return blocked == 2; }));
   }
   std::promise<void> ran;
   pool->ScheduleWorkItem([&ran] { ran.set_value(); });
   EXPECT_EQ(ran.get_future().wait_for(kSafetyNet), std::future_status::ready);
   {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
   }
   cv.notify_all();
   pool->Shutdown();  // the blocked items use this frame's locals until they end
}

TEST_F(HalvekThreadedPoolTest, EscapedExceptionIsRecordedAndThePoolGoesOn) {
   pool->ScheduleWorkItem([] { throw std::logic_error("from a thread"); });
   std::promise<void> after;
   pool->ScheduleWorkItem([&after] { after.set_value(); });
   ASSERT_EQ(after.get_future().wait_for(kSafetyNet), std::future_status::ready);
   pool->Shutdown();  // joins the threads, so the record is complete
   std::vector<Halvek::System::EscapedException> escaped = pool->GetEscapedExceptions();
   ASSERT_EQ(escaped.size(), 1u);
   EXPECT_EQ(escaped[0].message, "from a thread");
}

// An embedding interpreter ends a thread that asks for its lock while it is being finalized, as
// pthread_exit does: the pool lets that thread end and goes on with the others.
TEST(HalvekPoolThreadEndTest, AWorkItemThatEndsItsThreadLetsThePoolAndItsQueuesGoOn) {
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = 4;
   Ref<ThreadPool> own = ThreadPool::Create(options);
   Ref<Halvek::System::WorkQueue> queue = own->CreateWorkQueue("ends-a-thread", 16, 1, "");
   std::promise<void> afterInPool;
   std::promise<void> afterInQueue;
   own->ScheduleWorkItem([] { pthread_exit(nullptr); });
   // This item holds the queue's only place when its thread ends. The place has to be given back
   // on that path too, or afterInQueue would never be set.
   queue->ScheduleWorkItem([] { pthread_exit(nullptr); });
   own->ScheduleWorkItem([&afterInPool] { afterInPool.set_value(); });
   queue->ScheduleWorkItem([&afterInQueue] { afterInQueue.set_value(); });
   EXPECT_EQ(afterInPool.get_future().wait_for(kSafetyNet), std::future_status::ready);
   EXPECT_EQ(afterInQueue.get_future().wait_for(kSafetyNet), std::future_status::ready);
   own->Shutdown();
   // A thread ended by pthread_exit does not count as an exception that escaped from an item.
   EXPECT_TRUE(own->GetEscapedExceptions().empty());
}

TEST_F(HalvekThreadedPoolTest, ShutdownFromOneOfItsOwnWorkItemsIsSafe) {
   // The calling worker cannot join itself: it leaves after its item, touching nothing freed,
   // even when the last outside reference is gone by then.
   for (int round = 0; round < 20; ++round) {
      Halvek::System::ThreadPoolOptions options;
      options.threadCount = 2;
      Ref<ThreadPool> own = ThreadPool::Create(options);
      std::promise<void> done;
      std::atomic<bool> later{false};
      own->ScheduleWorkItem([&] {
         own->Shutdown();
         // The pool is already shut down here, so this item is dropped and later stays false.
         own->ScheduleWorkItem([&later] { later = true; });
         // This comes last because the test may then drop own and end the round, and the item
         // holds that round's locals by reference.
         done.set_value();
      });
      ASSERT_EQ(done.get_future().wait_for(kSafetyNet), std::future_status::ready);
      EXPECT_TRUE(own->IsShutdown());
      own = nullptr;
      EXPECT_FALSE(later.load());
   }
}

struct QueuedAtShutdownCase {
   const char* name;
   int queueConcurrency;  // 0: the pool's own items
   bool behindAnItemThatEndsItsThread;
};

TEST(HalvekPoolShutdownTest, ShutdownRunsQueuedWorkFirst) {
   const QueuedAtShutdownCase cases[] = {
      {"the pool's own items", 0, false},
      {"a serial queue's items", 1, false},
      {"a queue's items, three at a time", 3, false},
      {"the pool's own items behind one that ends its thread", 0, true},
      {"a serial queue's items behind one that ends its thread", 1, true},
   };
   for (const QueuedAtShutdownCase& c : cases) {
      SCOPED_TRACE(c.name);
      Halvek::System::ThreadPoolOptions options;
      options.threadCount = 2;
      Ref<ThreadPool> own = ThreadPool::Create(options);
      // Posts to the pool itself unless the case asks for a queue, so the steps below are the same
      // for both.
      Halvek::Functor<void, const Halvek::Functor<void>&> post = [&own](const Halvek::Functor<void>& work) {
         own->ScheduleWorkItem(work);
      };
      if (c.queueConcurrency > 0) {
         Ref<Halvek::System::WorkQueue> queue = own->CreateWorkQueue("queued", 16, c.queueConcurrency, "");
         // The copy of queue inside the function keeps the queue alive after the local Ref ends
         // with this block.
         post = [queue](const Halvek::Functor<void>& work) { queue->ScheduleWorkItem(work); };
      }
      // The threads are held until the shutdown has begun, so that every item runs after it.
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      for (int i = 0; i < options.threadCount; ++i) {
         // One holder for each thread: with both waiting, nothing posted below can start before
         // release is set.
         own->ScheduleWorkItem([released] { released.wait(); });
      }
      if (c.behindAnItemThatEndsItsThread) {
         // Goes in ahead of the counted items, so a worker is lost while all 100 are still queued
         // behind it.
         post([] { pthread_exit(nullptr); });
      }
      std::atomic<int> count{0};
      for (int i = 0; i < 100; ++i) {
         post([&count] { ++count; });
      }
      // Shutdown returns only after the queued work has run, and that work waits for release.
      // Called on this thread it would block before release.set_value() is reached.
      std::thread shutdown([&own] { own->Shutdown(); });
      const auto giveUp = std::chrono::steady_clock::now() + kSafetyNet;
      // IsShutdown turns true while Shutdown is still waiting for the items, which tells this
      // thread that the shutdown has begun.
      while (!own->IsShutdown() && std::chrono::steady_clock::now() < giveUp) {
         std::this_thread::yield();
      }
      release.set_value();
      shutdown.join();
      EXPECT_EQ(count.load(), 100);
   }
}

// One state of pool and queue at shutdown. With threads the queued items run during the shutdown;
// in manual mode or without threads they are dropped.
struct PostedLateCase {
   const char* name;
   bool manual;
   bool noThreadCanStart;
   int concurrency;
   int itemsQueuedAtShutdown;  // so the queue's drains were posted to the pool before its shutdown
};

// As the pool drops work posted after its shutdown: else nothing would ever run it, and what it
// holds (say the queue's owner) would stay for good.
TEST(HalvekPoolShutdownTest, WorkPostedToAQueueAfterTheShutdownIsDroppedAtOnce) {
   const PostedLateCase cases[] = {
      {"threads, idle queue", false, false, 1, 0},
      {"manual mode, idle queue", true, false, 1, 0},
      {"threads, items queued at the shutdown", false, false, 2, 3},
      {"manual mode, an item queued at the shutdown", true, false, 1, 1},
      {"manual mode, two drains queued at the shutdown", true, false, 2, 3},
      {"threads that cannot start, items queued at the shutdown", false, true, 2, 3},
   };
   Ref<Halvek::Service::CaptureLogSink> log(new Halvek::Service::CaptureLogSink());
   Halvek::Service::AddLogSink(log.GetPtr());
   for (const PostedLateCase& c : cases) {
      SCOPED_TRACE(c.name);
      log->Clear();
      // Set before Create, which starts the workers, and lifted only after Shutdown, so that
      // neither gets a worker thread in the case without threads. Passing 0 lets threads start
      // again.
      Halvek::System::Test::FailWorkerThreadStarts(c.noThreadCanStart ? 1000 : 0);
      Halvek::System::ThreadPoolOptions options;
      options.manual = c.manual;
      Ref<ThreadPool> own = ThreadPool::Create(options);
      Ref<Halvek::System::WorkQueue> queue = own->CreateWorkQueue("posted-late", 16, c.concurrency, "");
      auto early = std::make_shared<std::atomic<int>>(0);  // how many of the queued items ran
      for (int item = 0; item < c.itemsQueuedAtShutdown; ++item) {
         queue->ScheduleWorkItem([early] { ++*early; });
      }
      own->Shutdown();
      Halvek::System::Test::FailWorkerThreadStarts(0);
      // Threads run what was queued, else it is dropped: either way the queue holds it no more.
      const bool queuedItemsRun = !c.manual && !c.noThreadCanStart;
      // Each queued item holds a copy of early, so a count of 1 means that all of them were
      // destroyed, whether they ran or not.
      EXPECT_EQ(early.use_count(), 1);
      EXPECT_EQ(early->load(), queuedItemsRun ? c.itemsQueuedAtShutdown : 0);
      // Drops are logged per item and not per drain: three items at a concurrency of 2 in manual
      // mode give three entries.
      EXPECT_EQ(log->Find("Thread pool is shut down; work item dropped").size(),
                queuedItemsRun ? 0u : static_cast<std::size_t>(c.itemsQueuedAtShutdown));
      log->Clear();
      auto held = std::make_shared<bool>(false);  // true once an item ran
      // The second post finds the queue as the first left it.
      for (int post = 0; post < 2; ++post) {
         queue->ScheduleWorkItem([held] { *held = true; });
         // Checked right after the post: a count of 1 means that the item was destroyed within the
         // call and not kept for later.
         EXPECT_EQ(held.use_count(), 1) << "post " << post;
      }
      // Would run anything that the late posts had left with the pool, so held staying false shows
      // that nothing was.
      own->RunPending();
      EXPECT_FALSE(*held);
      EXPECT_EQ(log->Find("Thread pool is shut down; work item dropped").size(), 2u);
   }
   Halvek::Service::RemoveLogSink(log.GetPtr());
}

// Real threads, but time is the virtual clock this thread moves.
class HalvekVirtualClockPoolTest : public ::testing::Test {
protected:
   void SetUp() override {
      Halvek::System::ThreadPoolOptions options;
      options.threadCount = 2;
      // Timers and sleeps then follow the clock that AdvanceClock moves, while the items still run
      // on the two workers.
      options.virtualClock = true;
      pool = ThreadPool::Create(options);
   }
   void TearDown() override { pool->Shutdown(); }

   Ref<ThreadPool> pool;
};

TEST_F(HalvekVirtualClockPoolTest, ATimerRunsOnAPoolThreadOnceTheClockReachesIt) {
   const std::thread::id caller = std::this_thread::get_id();
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   std::promise<std::pair<std::thread::id, std::int64_t>> fired;
   Ref<ScheduledItem> item = pool->ScheduleTimer(3000000, [&fired](ScheduledItem*) {
      fired.set_value({std::this_thread::get_id(), Halvek::System::GetMonotonicTimeUs()});
   });
   EXPECT_EQ(pool->GetNextTimerDelay(), 3000000);
   // The timer is not due yet, so there is nothing for the caller to run.
   EXPECT_EQ(pool->RunPending(), 0u);
   // Stops one microsecond short: 3000000 - 2999999 leaves a delay of 1, and the timer must not
   // have run.
   pool->AdvanceClock(2999999);
   EXPECT_EQ(pool->GetNextTimerDelay(), 1);
   EXPECT_FALSE(item->HasRun());
   pool->AdvanceClock(1);
   std::future<std::pair<std::thread::id, std::int64_t>> seen = fired.get_future();
   ASSERT_EQ(seen.wait_for(kSafetyNet), std::future_status::ready);
   const auto ran = seen.get();
   EXPECT_NE(ran.first, caller);
   // The timer's function reads the same virtual clock, which stands still after the last move, so
   // the difference is exact.
   EXPECT_EQ(ran.second - start, 3000000);
   // With no timer armed any more the delay is reported as -1.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

TEST_F(HalvekVirtualClockPoolTest, ASleepOnAPoolThreadEndsWhenTheCallerMovesTheClock) {
   std::promise<std::int64_t> asleep;
   std::promise<std::int64_t> awake;
   pool->ScheduleWorkItem([&] {
      asleep.set_value(Halvek::System::GetMonotonicTimeUs());
      Halvek::System::SleepUs(5000000);
      awake.set_value(Halvek::System::GetMonotonicTimeUs());
   });
   std::future<std::int64_t> fellAsleep = asleep.get_future();
   ASSERT_EQ(fellAsleep.wait_for(kSafetyNet), std::future_status::ready);
   const std::int64_t start = fellAsleep.get();
   // The sleeper may fall asleep a little later than it said: move the clock until it wakes.
   std::future<std::int64_t> wokeUp = awake.get_future();
   // Measured on the real clock, since the loop itself moves the virtual one.
   const auto giveUp = std::chrono::steady_clock::now() + kSafetyNet;
   while (wokeUp.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
          std::chrono::steady_clock::now() < giveUp) {
      // A sleep of 5000000 needs at least five of these steps, and more if the clock moved before
      // the sleep began.
      pool->AdvanceClock(1000000);
      std::this_thread::yield();
   }
   ASSERT_EQ(wokeUp.wait_for(std::chrono::seconds(0)), std::future_status::ready);
   // The start was read before the sleep. If the clock moved by 2000000 in between, the sleeper
   // wakes at 7000000 or later, so only a lower bound holds.
   EXPECT_GE(wokeUp.get() - start, 5000000);
}

} // namespace
