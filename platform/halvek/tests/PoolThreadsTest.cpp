// The threads of a threaded pool: the blocking bracket adds a bounded number of them, those that
// left are joined, a thread that cannot start (a worker or the timer thread) loses no work, and
// workers that their work items ended are replaced.
#include "halvek/LogSink.h"
#include "halvek/ThreadPool.h"
#include "halvek/ThreadPoolTest.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Halvek::Ref;
using Halvek::System::ThreadPool;
namespace PoolTest = Halvek::System::Test;

// Only a safety net: each wait ends as soon as what it waits for has happened.
constexpr auto kSafetyNet = std::chrono::seconds(30);

bool IsMapped(const void* address) {
   const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
   unsigned char resident = 0;
   return ::mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1)), 1,
                    &resident) == 0;
}

// Yields until `done` holds; false once the safety net has passed without it.
bool WaitFor(const std::function<bool()>& done) {
   const auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
   while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
   }
   return done();
}

Ref<ThreadPool> ThreadedPool(int threadCount) {
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = threadCount;
   return ThreadPool::Create(options);
}

// Work items that wait inside the blocking bracket until they are let go.
class HeldInTheBracket {
public:
   explicit HeldInTheBracket(ThreadPool* pool) : _pool(pool) {}
   ~HeldInTheBracket() {
      Release();
      _pool->Shutdown();  // the items use this object until they end
   }

   void Post(int count) {
      for (int i = 0; i < count; ++i) {
         _pool->ScheduleWorkItem([this] {
            Halvek::System::BlockingScope scope(_pool);
            std::unique_lock<std::mutex> lock(_mutex);
            _stacks.push_back(__builtin_frame_address(0));
            ++_held;
            _cv.notify_all();
            _cv.wait(lock, [this] { return _released; });
            --_held;
            ++_ended;
            _cv.notify_all();
         });
      }
   }
   bool Held(int count) {
      std::unique_lock<std::mutex> lock(_mutex);
      return _cv.wait_for(lock, kSafetyNet, [&] { return _held >= count; });
   }
   void Release() {
      std::lock_guard<std::mutex> lock(_mutex);
      _released = true;
      _cv.notify_all();
   }
   bool Ended(int count) {
      std::unique_lock<std::mutex> lock(_mutex);
      return _cv.wait_for(lock, kSafetyNet, [&] { return _ended == count; });
   }
   // Of the stacks the items ran on, those still mapped.
   int StacksMapped() {
      std::lock_guard<std::mutex> lock(_mutex);
      int mapped = 0;
      for (const void* stack : _stacks) {
         mapped += IsMapped(stack) ? 1 : 0;
      }
      return mapped;
   }

private:
   ThreadPool* _pool;
   std::mutex _mutex;
   std::condition_variable _cv;
   int _held = 0;
   int _ended = 0;
   bool _released = false;
   std::vector<const void*> _stacks;
};

TEST(HalvekPoolThreadsTest, TheBracketAddsAtMostItsBoundOfThreadsAndTheWorkPastItRunsLater) {
   Ref<ThreadPool> pool = ThreadedPool(2);
   const long threadsBefore = PoolTest::ProcessThreadCount();
   HeldInTheBracket held(pool.GetPtr());
   constexpr int kPastTheBound = 8;
   held.Post(2 + ThreadPool::kMaxBlockingThreads + kPastTheBound);
   ASSERT_TRUE(held.Held(2 + ThreadPool::kMaxBlockingThreads));
   EXPECT_LE(PoolTest::ProcessThreadCount(), threadsBefore + ThreadPool::kMaxBlockingThreads);
   held.Release();
   EXPECT_TRUE(held.Ended(2 + ThreadPool::kMaxBlockingThreads + kPastTheBound));
   pool->Shutdown();
   EXPECT_EQ(pool->GetBlockingCount(), 0);
}

TEST(HalvekPoolThreadsTest, TheThreadsThatTheBracketAddedAreJoinedOnceTheyLeft) {
   Ref<ThreadPool> pool = ThreadedPool(1);
   HeldInTheBracket held(pool.GetPtr());
   constexpr int kItems = 1 + ThreadPool::kMaxBlockingThreads;
   held.Post(kItems);
   ASSERT_TRUE(held.Held(kItems));
   ASSERT_EQ(held.StacksMapped(), kItems);
   held.Release();
   ASSERT_TRUE(held.Ended(kItems));
   // The stacks of the threads that left go, but for the few the thread library keeps for reuse.
   EXPECT_TRUE(WaitFor([&] { return held.StacksMapped() < kItems / 2; })) << held.StacksMapped() << " still mapped";
}

class HalvekPoolThreadStartTest : public ::testing::Test {
protected:
   void SetUp() override {
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
   }
   void TearDown() override {
      PoolTest::FailWorkerThreadStarts(0);
      PoolTest::FailTimerThreadStarts(0);
      Halvek::Service::RemoveLogSink(log.GetPtr());
   }

   Ref<Halvek::Service::CaptureLogSink> log;
};

struct FailedStartCase {
   const char* name;
   // Runs as the pool's first work item, on its only thread, and makes the next start fail;
   // `laterRan` is ready once the item posted after the failed start has run.
   std::function<void(ThreadPool* pool, std::atomic<bool>& wentOn, const std::shared_future<void>& laterRan)> work;
};

TEST_F(HalvekPoolThreadStartTest, AThreadThatCannotStartLosesNoWorkAndLeavesTheCountsRight) {
   const FailedStartCase cases[] = {
      {"the thread of a blocking bracket",
       [](ThreadPool* pool, std::atomic<bool>& wentOn, const std::shared_future<void>&) {
          PoolTest::FailWorkerThreadStarts(1);
          Halvek::System::BlockingScope scope(pool);
          wentOn = true;
       }},
      {"the thread of a blocking bracket still entered when threads start again",
       [](ThreadPool* pool, std::atomic<bool>& wentOn, const std::shared_future<void>& laterRan) {
          PoolTest::FailWorkerThreadStarts(1);
          Halvek::System::BlockingScope scope(pool);
          wentOn = laterRan.wait_for(kSafetyNet) == std::future_status::ready;
       }},
      {"the thread in place of one that its work item ended",
       [](ThreadPool*, std::atomic<bool>& wentOn, const std::shared_future<void>&) {
          PoolTest::FailWorkerThreadStarts(1);
          wentOn = true;
          pthread_exit(nullptr);
       }},
   };
   for (const FailedStartCase& c : cases) {
      SCOPED_TRACE(c.name);
      log->Clear();
      Ref<ThreadPool> pool = ThreadedPool(1);
      // The timer thread, which also starts missing threads whenever it wakes, has looked and waits.
      auto fired = std::make_shared<std::promise<void>>();
      pool->ScheduleTimer(0, [fired](Halvek::System::ScheduledItem*) { fired->set_value(); });
      ASSERT_EQ(fired->get_future().wait_for(kSafetyNet), std::future_status::ready);
      std::atomic<bool> wentOn{false};
      ThreadPool* raw = pool.GetPtr();
      auto ran = std::make_shared<std::promise<void>>();
      std::shared_future<void> laterRan = ran->get_future().share();
      pool->ScheduleWorkItem([&c, raw, &wentOn, laterRan] { c.work(raw, wentOn, laterRan); });
      ASSERT_TRUE(WaitFor([&] { return !log->Find("Thread pool could not start a thread").empty(); }));
      pool->ScheduleWorkItem([ran] { ran->set_value(); });
      EXPECT_EQ(laterRan.wait_for(kSafetyNet), std::future_status::ready);
      pool->Shutdown();
      EXPECT_TRUE(wentOn.load());
      EXPECT_TRUE(pool->GetEscapedExceptions().empty());
      EXPECT_EQ(pool->GetBlockingCount(), 0);
   }
}

// The timer thread too: started with later work or a later timer, so that timers still fire.
TEST_F(HalvekPoolThreadStartTest, APoolCreatedWhenNoThreadCanStartStartsItsThreadsWithLaterWork) {
   constexpr int kEveryStart = 1000;
   PoolTest::FailWorkerThreadStarts(kEveryStart);
   PoolTest::FailTimerThreadStarts(kEveryStart);
   Ref<ThreadPool> pool;
   ASSERT_NO_THROW(pool = ThreadedPool(2));
   EXPECT_FALSE(log->Find("Thread pool could not start a thread").empty());
   PoolTest::FailWorkerThreadStarts(0);
   PoolTest::FailTimerThreadStarts(0);
   auto fired = std::make_shared<std::promise<void>>();
   pool->ScheduleTimer(0, [fired](Halvek::System::ScheduledItem*) { fired->set_value(); });
   EXPECT_EQ(fired->get_future().wait_for(kSafetyNet), std::future_status::ready);
   pool->Shutdown();
}

// An embedding interpreter ends a thread that asks for its lock while it is being finalized, as
// pthread_exit does.
TEST(HalvekPoolThreadEndTest, WorkQueuedAfterEveryWorkerWasEndedStillRunsAlsoWhenThePoolShutsDownAtOnce) {
   const int threadCounts[] = {1, 4};
   for (int threadCount : threadCounts) {
      for (bool shutDownAtOnce : {false, true}) {
         SCOPED_TRACE(std::to_string(threadCount) + (shutDownAtOnce ? " threads, shut down at once" : " threads"));
         Ref<ThreadPool> pool = ThreadedPool(threadCount);
         for (int i = 0; i < threadCount; ++i) {
            pool->ScheduleWorkItem([] { pthread_exit(nullptr); });
         }
         auto ran = std::make_shared<std::promise<void>>();
         std::future<void> seen = ran->get_future();
         pool->ScheduleWorkItem([ran] { ran->set_value(); });
         if (shutDownAtOnce) {
            pool->Shutdown();
            EXPECT_EQ(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
         } else {
            EXPECT_EQ(seen.wait_for(kSafetyNet), std::future_status::ready);
            pool->Shutdown();
         }
      }
   }
}

} // namespace
