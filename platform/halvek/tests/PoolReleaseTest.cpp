// What a caller hands a pool (a work item, a timer's delivery function, what they capture) goes
// outside the pool's lock: its destructor may use the pool again, or drop the last reference to a
// work queue, which then leaves the process's forks under the lock that a fork takes first.
#include "../src/PoolJob.h"  // the delivery function that a work queue hands its pool with a timer

#include "halvek/ThreadPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using Halvek::Ref;
using Halvek::System::PoolCore;
using Halvek::System::PoolJob;
using Halvek::System::ScheduledItem;
using Halvek::System::ThreadPool;

// Only a safety net: each wait ends as soon as what it waits for has happened.
constexpr auto kSafetyNet = std::chrono::seconds(30);

// Whether another thread gets through `use` within the safety net: it does not while this thread
// holds a lock that `use` takes.
bool UsableFromAnotherThread(const std::function<void()>& use) {
   auto used = std::make_shared<std::promise<void>>();
   std::future<void> done = used->get_future();
   std::thread user([use, used] {
      use();
      used->set_value();
   });
   if (done.wait_for(kSafetyNet) != std::future_status::ready) {
      user.detach();  // it gets through once the lock is let go; `use` holds what it needs
      return false;
   }
   user.join();
   return true;
}

// Captured by what a test hands the pool: when the last copy goes, it notes whether the pool (and
// what else `use` touches) could be used from another thread at that moment.
class ReleaseProbe {
public:
   explicit ReleaseProbe(std::function<void()> use) : _use(std::move(use)) {}
   ~ReleaseProbe() { _outsideTheLocks.set_value(UsableFromAnotherThread(_use)); }

   std::future<bool> Released() { return _outsideTheLocks.get_future(); }

private:
   std::function<void()> _use;
   std::promise<bool> _outsideTheLocks;
};

struct DeliveryGoesCase {
   const char* name;
   bool manual;
   std::int64_t delayUs;
   // Makes the timer's delivery function go, or leaves it to the timer thread.
   std::function<void(ThreadPool* pool, ScheduledItem* timer)> makeItGo;
};

// A work queue hands its timers a delivery function that holds the queue: when it goes, so may the
// queue.
TEST(HalvekPoolReleaseTest, ATimersDeliveryFunctionGoesOutsideThePoolsLock) {
   const DeliveryGoesCase cases[] = {
      {"cancelled, then due", true, 1000,
       [](ThreadPool* pool, ScheduledItem* timer) {
          timer->Cancel();
          pool->AdvanceClock(1000);
       }},
      {"due and handed its timer", true, 1000, [](ThreadPool* pool, ScheduledItem*) { pool->AdvanceClock(1000); }},
      {"due on the timer thread and handed its timer", false, 0, [](ThreadPool*, ScheduledItem*) {}},
      {"armed at the pool's shutdown", true, 1000, [](ThreadPool* pool, ScheduledItem*) { pool->Shutdown(); }},
   };
   for (const DeliveryGoesCase& c : cases) {
      SCOPED_TRACE(c.name);
      Halvek::System::ThreadPoolOptions options;
      options.manual = c.manual;
      Ref<ThreadPool> pool = ThreadPool::Create(options);
      auto probe = std::make_shared<ReleaseProbe>([pool] { pool->GetPendingCount(); });
      std::future<bool> released = probe->Released();
      PoolCore* core = static_cast<PoolCore*>(pool.GetPtr());
      Ref<ScheduledItem> timer =
         core->ArmTimer(c.delayUs, [](ScheduledItem*) {}, [probe](PoolJob fire) { fire.work(); });
      probe = nullptr;
      c.makeItGo(pool.GetPtr(), timer.GetPtr());
      // Under the lock the probe would wait the safety net out before it answers.
      ASSERT_EQ(released.wait_for(2 * kSafetyNet), std::future_status::ready);
      EXPECT_TRUE(released.get());
      pool->Shutdown();
   }
}

} // namespace
