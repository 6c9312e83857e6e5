// The timer thread lets the pool's lock go while timers' delivery functions run and go. What is
// notified meanwhile (the clock moved, a worker left) finds nobody waiting: the thread must look
// again before it waits, or a due timer stays armed and a left worker is not replaced.
#include "../src/PoolJob.h"  // the delivery function that a work queue hands its pool with a timer

#include "halvek/Clock.h"
#include "halvek/ThreadPool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

namespace {

using Halvek::Ref;
using Halvek::System::PoolCore;
using Halvek::System::PoolJob;
using Halvek::System::ScheduledItem;
using Halvek::System::ThreadPool;

// Only a safety net: each wait ends as soon as what it waits for has happened.
constexpr auto kSafetyNet = std::chrono::seconds(30);

Ref<ThreadPool> CreatePool(bool virtualClock) {
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = 1;
   options.virtualClock = virtualClock;
   Ref<ThreadPool> pool = ThreadPool::Create(options);
   pool->AdvanceClock(0);  // this thread drives the virtual clock: its sleeps move it
   return pool;
}

// Keeps the timer thread outside the pool's lock until the test closes it: captured by a timer's
// delivery function only, it goes with that function, on the timer thread with the lock let go.
class LockLetGo {
public:
   explicit LockLetGo(std::shared_future<void> closed) : _closed(std::move(closed)) {}
   ~LockLetGo() {
      _entered.set_value();
      _closed.wait_for(kSafetyNet);
   }

   std::future<void> Entered() { return _entered.get_future(); }

private:
   std::promise<void> _entered;
   std::shared_future<void> _closed;
};

// Arms the timer whose delivery function holds the lock let go once it is due; the future is
// ready once the timer thread is there.
std::future<void> ArmLockLetGo(ThreadPool* pool, std::int64_t delayUs, std::shared_future<void> closed,
                               Ref<ScheduledItem>& timer) {
   auto hold = std::make_shared<LockLetGo>(std::move(closed));
   std::future<void> entered = hold->Entered();
   timer = static_cast<PoolCore*>(pool)->ArmTimer(delayUs, [](ScheduledItem*) {}, [hold](PoolJob) {});
   return entered;
}

TEST(HalvekPoolTimerThreadTest, AClockMoveWhileTheLockIsLetGoFiresTheTimerItMadeDue) {
   Ref<ThreadPool> pool = CreatePool(true);
   std::promise<void> close;
   Ref<ScheduledItem> cancelled;
   std::future<void> entered = ArmLockLetGo(pool.GetPtr(), 1000, close.get_future().share(), cancelled);
   cancelled->Cancel();
   std::promise<void> fired;
   Ref<ScheduledItem> live = pool->ScheduleTimer(2000, [&fired](ScheduledItem*) { fired.set_value(); });

   Halvek::System::SleepUs(1000);
   ASSERT_EQ(entered.wait_for(kSafetyNet), std::future_status::ready);
   Halvek::System::SleepUs(1000);  // the live timer is due now, while the timer thread is away
   close.set_value();

   EXPECT_EQ(fired.get_future().wait_for(kSafetyNet), std::future_status::ready);
   pool->Shutdown();
}

// Noted when the thread that set it ends, after the pool saw that thread leave.
struct ThreadEndNote {
   std::promise<void>* ended = nullptr;
   ~ThreadEndNote() {
      if (ended != nullptr) {
         ended->set_value();
      }
   }
};
thread_local ThreadEndNote tThreadEndNote;

TEST(HalvekPoolTimerThreadTest, AWorkerThatLeavesWhileTheLockIsLetGoIsReplaced) {
   for (bool virtualClock : {false, true}) {
      SCOPED_TRACE(virtualClock ? "virtual clock" : "real clock");
      Ref<ThreadPool> pool = CreatePool(virtualClock);
      std::promise<void> endThread;
      std::shared_future<void> endThreadNow = endThread.get_future().share();
      std::promise<void> threadEnded;
      pool->ScheduleWorkItem([endThreadNow, &threadEnded] {
         endThreadNow.wait_for(kSafetyNet);
         tThreadEndNote.ended = &threadEnded;
         pthread_exit(nullptr);
      });
      std::promise<void> ranAfter;
      pool->ScheduleWorkItem([&ranAfter] { ranAfter.set_value(); });  // waits for the only worker's place

      std::promise<void> close;
      Ref<ScheduledItem> timer;
      std::future<void> entered = ArmLockLetGo(pool.GetPtr(), 0, close.get_future().share(), timer);
      ASSERT_EQ(entered.wait_for(kSafetyNet), std::future_status::ready);
      endThread.set_value();
      ASSERT_EQ(threadEnded.get_future().wait_for(kSafetyNet), std::future_status::ready);
      close.set_value();

      EXPECT_EQ(ranAfter.get_future().wait_for(kSafetyNet), std::future_status::ready);
      pool->Shutdown();
   }
}

// A stress beside the two above: the same stretch as it comes, not held open. A cancelled timer's
// delivery function, which holds its work queue's last reference, goes while the clock moves on to
// a live timer.
TEST(HalvekPoolTimerThreadTest, ALiveTimerFiresEveryRoundWhileCancelledOnesGoBeforeIt) {
   Ref<ThreadPool> pool = CreatePool(true);
   for (int round = 0; round < 1000; ++round) {
      Ref<Halvek::System::WorkQueue> queue = pool->CreateWorkQueue("cancelled", 1, 1, "");
      queue->ScheduleTimer(1000, [](ScheduledItem*) {})->Cancel();
      queue = nullptr;
      auto fired = std::make_shared<std::promise<void>>();
      Ref<ScheduledItem> live = pool->ScheduleTimer(2000, [fired](ScheduledItem*) { fired->set_value(); });
      Halvek::System::SleepUs(1000);
      Halvek::System::SleepUs(1000);
      const bool firedInTime = fired->get_future().wait_for(kSafetyNet) == std::future_status::ready;
      live->Cancel();
      ASSERT_TRUE(firedInTime) << "round " << round;
   }
   pool->Shutdown();
}

} // namespace
