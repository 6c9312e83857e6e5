#include "halvek/ThreadPool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using Halvek::Ref;
using Halvek::System::ScheduledItem;
using Halvek::System::ThreadPool;
using Halvek::System::WorkQueue;

constexpr auto kSafetyNet = std::chrono::seconds(30);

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
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = 1;
   Ref<ThreadPool> pool = ThreadPool::Create(options);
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
   int status = 0;
   ASSERT_EQ(waitpid(child, &status, 0), child);
   EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), kRanItsWorkAndShutDown);
   pool->Shutdown();
   EXPECT_TRUE(parentsWorkRan.load());
}

} // namespace
