#include "halvek/ThreadPool.h"
#include "halvek/ThreadPoolTest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

using Halvek::Ref;
using Halvek::System::ScheduledItem;
using Halvek::System::ThreadPool;
using Halvek::System::WorkQueue;
namespace PoolTest = Halvek::System::Test;

constexpr auto kSafetyNet = std::chrono::seconds(30);

Ref<ThreadPool> PoolOfOneThread() {
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = 1;
   return ThreadPool::Create(options);
}

// The forked child's exit status, once it has ended.
void ExpectChildExit(pid_t child, int expected) {
   int status = 0;
   ASSERT_EQ(waitpid(child, &status, 0), child);
   EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), expected);
}

// How the forked child ended; the alarm ends a child that hangs.
enum ChildEnd { kRanItsWorkAndShutDown = 0, kItsWorkDidNotRun = 1, kTheParentsWorkRan = 2 };

// In the child, which has one thread: its own work items run, on the pool and on the queue, the
// parent's queued work and timers do not, and the pool shuts down.
int InForkedChild(ThreadPool* pool, WorkQueue* queue, const std::atomic<bool>& parentsWorkRan) {
   alarm(60);
   std::promise<void> ranOnPool;
   std::promise<void> ranOnQueue;
   pool->ScheduleWorkItem([&ranOnPool] { ranOnPool.set_value(); });
   queue->ScheduleWorkItem([&ranOnQueue] { ranOnQueue.set_value(); });
   if (ranOnPool.get_future().wait_for(kSafetyNet) != std::future_status::ready ||
       ranOnQueue.get_future().wait_for(kSafetyNet) != std::future_status::ready) {
      return kItsWorkDidNotRun;
   }
   pool->Shutdown();
   return parentsWorkRan.load() ? kTheParentsWorkRan : kRanItsWorkAndShutDown;
}

// A thread of the parent is inside a work queue's item when the process forks, other items are
// queued behind it on the queue and on the pool, a timer is due, and the timer thread waits.
TEST(HalvekPoolForkTest, AForkedChildRunsItsOwnWorkWithNoneOfTheParentsAndShutsDown) {
#ifdef __SANITIZE_THREAD__
   GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a process with threads";
#endif
   Ref<ThreadPool> pool = PoolOfOneThread();
   std::promise<void> inside;
   std::promise<void> release;
   std::shared_future<void> released = release.get_future().share();
   std::atomic<bool> parentsWorkRan{false};
   Ref<WorkQueue> queue = pool->CreateWorkQueue("fork-test", 0, 1, "");
   queue->ScheduleWorkItem([&inside, released] {
      inside.set_value();
      released.wait();
   });
   queue->ScheduleWorkItem([&parentsWorkRan] { parentsWorkRan = true; });
   pool->ScheduleWorkItem([&parentsWorkRan] { parentsWorkRan = true; });
   pool->ScheduleTimer(0, [&parentsWorkRan](ScheduledItem*) { parentsWorkRan = true; });
   ASSERT_EQ(inside.get_future().wait_for(kSafetyNet), std::future_status::ready);

   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      _exit(InForkedChild(pool.GetPtr(), queue.GetPtr(), parentsWorkRan));
   }
   release.set_value();  // the parent's item goes on; in the child no thread runs it
   ExpectChildExit(child, kRanItsWorkAndShutDown);
   pool->Shutdown();
   EXPECT_TRUE(parentsWorkRan.load());
}

// How a forked child whose timer thread cannot start ended.
enum TimerlessChildEnd { kRanItsWorkAndTimer = 0, kAPostThrew = 1, kItsWorkOrTimerDidNotRun = 2 };

int InForkedChildWhoseTimerThreadCannotStart(ThreadPool* pool) {
   alarm(60);
   PoolTest::FailTimerThreadStarts(1);
   auto ran = std::make_shared<std::promise<void>>();
   try {
      pool->ScheduleWorkItem([ran] { ran->set_value(); });
   } catch (const std::system_error&) {
      return kAPostThrew;
   }
   auto fired = std::make_shared<std::promise<void>>();
   pool->ScheduleTimer(0, [fired](ScheduledItem*) { fired->set_value(); });
   if (ran->get_future().wait_for(kSafetyNet) != std::future_status::ready ||
       fired->get_future().wait_for(kSafetyNet) != std::future_status::ready) {
      return kItsWorkOrTimerDidNotRun;
   }
   pool->Shutdown();
   return kRanItsWorkAndTimer;
}

TEST(HalvekPoolForkTest, AForkedChildWhoseTimerThreadCannotStartStillRunsItsWorkAndTimers) {
#ifdef __SANITIZE_THREAD__
   GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a process with threads";
#endif
   Ref<ThreadPool> pool = PoolOfOneThread();
   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      _exit(InForkedChildWhoseTimerThreadCannotStart(pool.GetPtr()));
   }
   ExpectChildExit(child, kRanItsWorkAndTimer);
   pool->Shutdown();
}

constexpr int kStressForks = 300;

enum StressEnd { kEveryForkReturned = 0, kAForkFailed = 1, kATimerDidNotFire = 2 };

// One thread forks over and over, each child ending at once, while this one drops work queues
// whose last reference is then a timer of theirs, cancelled or not, and makes the timer due.
int ForkWhileQueuesGoWithTheirTimers() {
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = 2;
   options.virtualClock = true;
   Ref<ThreadPool> pool = ThreadPool::Create(options);
   std::atomic<bool> forking{true};
   std::atomic<bool> forksReturned{true};
   std::thread forker([&] {
      for (int i = 0; i < kStressForks && forksReturned; ++i) {
         const pid_t child = fork();
         if (child == 0) {
            _exit(0);
         }
         forksReturned = child > 0 && waitpid(child, nullptr, 0) == child;
      }
      forking = false;
   });
   bool timersFired = true;
   for (bool cancel = false; forking && timersFired; cancel = !cancel) {
      auto fire = std::make_shared<std::promise<void>>();
      std::future<void> fired = fire->get_future();
      Ref<ScheduledItem> timer = pool->CreateWorkQueue("goes-with-its-timer", 0, 1, "")
                                    ->ScheduleTimer(1000, [fire](ScheduledItem*) { fire->set_value(); });
      if (cancel) {
         timer->Cancel();
      }
      pool->AdvanceClock(1000);
      // A few queues at a time, since a fork holds every queue's lock at once and ThreadSanitizer
      // follows at most 64 locks held together.
      timersFired = cancel || fired.wait_for(kSafetyNet) == std::future_status::ready;
   }
   forker.join();
   pool->Shutdown();
   return !forksReturned ? kAForkFailed : !timersFired ? kATimerDidNotFire : kEveryForkReturned;
}

// A queue that goes takes its leave of the process's forks, whose handlers take the pools' locks.
TEST(HalvekPoolForkTest, EveryForkReturnsWhileQueuesGoWithTheirTimers) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
   // Their allocators' locks are not held across a fork: a child that allocates in its fork
   // handlers may wait for ever on one that another thread held.
   GTEST_SKIP() << "the sanitizer's allocator is not whole in the child of a process with threads";
#endif
   // The stress runs in a child of its own, which the alarm ends if a fork never returns; its
   // group goes with it, so that no child it left stuck holds the test's output open.
   const pid_t runner = fork();
   ASSERT_GE(runner, 0);
   if (runner == 0) {
      setpgid(0, 0);
      alarm(60);
      _exit(ForkWhileQueuesGoWithTheirTimers());
   }
   int status = 0;
   ASSERT_EQ(waitpid(runner, &status, 0), runner);
   kill(-runner, SIGKILL);
   ASSERT_TRUE(WIFEXITED(status)) << "the runner ended by signal " << WTERMSIG(status)
                                  << (WTERMSIG(status) == SIGALRM ? ": a fork never returned" : "");
   EXPECT_EQ(WEXITSTATUS(status), kEveryForkReturned);
}

} // namespace
