#include "PoolJob.h"

#include "halvek/ProcessFork.h"

#include <deque>
#include <mutex>

namespace Halvek {
namespace System {

namespace {

// Items wait here in posting order; at most `concurrency` drain jobs run them on the pool,
// one item per pool job so that a busy queue does not hold a thread for long.
class WorkQueueImpl : public WorkQueue, private ForkParticipant {
public:
   WorkQueueImpl(PoolCore* pool, std::string name, int concurrency)
      : _pool(pool), _name(std::move(name)), _concurrency(concurrency < 1 ? 1 : concurrency) {
      JoinForks(this);
   }

   ~WorkQueueImpl() override { LeaveForks(this); }

   const std::string& GetName() const override { return _name; }

   void ScheduleWorkItem(const Functor<void>& work) override { Enqueue(PoolJob::Capture(work)); }

   Ref<ScheduledItem> ScheduleTimer(std::int64_t delayUs, const Functor<void, ScheduledItem*>& work) override {
      Ref<WorkQueueImpl> self(this);
      return _pool->ArmTimer(delayUs, work, [self](PoolJob fire) { self->Enqueue(std::move(fire)); });
   }

   void Enqueue(PoolJob job) {
      {
         std::lock_guard<std::mutex> lock(_mutex);
         _items.push_back(std::move(job));
         if (_draining >= _concurrency) {
            return;
         }
         ++_draining;
      }
      PoolJob drain = DrainJob();
      if (!_pool->PostJobUnlessShutdown(drain)) {
         DrainRefused();
      }
   }

private:
   PoolJob DrainJob() {
      Ref<WorkQueueImpl> self(this);
      return PoolJob{[self] { self->DrainOne(); }, Service::LogContextValues(), [self] { self->DrainRefused(); }};
   }

   // The shut-down pool took no drain, or dropped one it had taken. With no other drain left to run
   // them, the items are dropped, as the pool drops work posted after its shutdown; else they would
   // wait for ever, holding what they hold.
   void DrainRefused() {
      std::deque<PoolJob> dropped;
      {
         std::lock_guard<std::mutex> lock(_mutex);
         if (--_draining == 0) {
            dropped.swap(_items);
         }
      }
      for (std::size_t i = 0; i < dropped.size(); ++i) {
         LogWorkDroppedAfterShutdown();
      }
      // They go here, outside our lock: what they hold may post to this queue again.
   }

   void DrainOne() {
      // Once the pool is shut down no drain can be posted: this one runs the rest itself, since
      // the pool's shutdown runs what is queued.
      while (RunNext() && !ContinueDrain()) {
      }
   }

   // False when no item was left, and this drain has ended.
   bool RunNext() {
      PoolJob job;
      {
         std::lock_guard<std::mutex> lock(_mutex);
         if (_items.empty()) {
            --_draining;
            return false;
         }
         job = std::move(_items.front());
         _items.pop_front();
      }
      EscapedException escaped;
      bool ran = false;
      try {
         ran = RunPoolJob(job, escaped);
      } catch (...) {
         // Only the unwinding of a thread that its job ended leaves RunPoolJob: the items after it
         // still run, on another thread, also once the pool is shut down.
         job = PoolJob();
         if (ItemsLeftElseEndDrain()) {
            PoolJob drain = DrainJob();
            if (!_pool->PostContinuation(drain)) {
               DrainRefused();
            }
         }
         throw;
      }
      if (!ran) {
         _pool->RecordEscaped(escaped);
      }
      return true;
   }

   // Hands what is left to a drain job of its own; false when the pool, shut down, took none.
   bool ContinueDrain() {
      if (!ItemsLeftElseEndDrain()) {
         return true;
      }
      PoolJob drain = DrainJob();
      return _pool->PostJobUnlessShutdown(drain);
   }

   bool ItemsLeftElseEndDrain() {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_items.empty()) {
         --_draining;
         return false;
      }
      return true;
   }

   // --- a fork of the process (ProcessFork.h) -------------------------------------------

   void LockForFork() override { _mutex.lock(); }
   void UnlockAfterFork() override { _mutex.unlock(); }

   // The drains in flight were the parent's pool jobs, which the child's pool dropped with the
   // items behind them: the child's queue starts empty, with no drain.
   void ResetInForkedChild() override {
      RenewInForkedChild(_items);
      _draining = 0;
   }

   Ref<PoolCore> _pool;
   const std::string _name;
   const int _concurrency;
   std::mutex _mutex;
   std::deque<PoolJob> _items;
   int _draining = 0;
};

} // namespace

Ref<WorkQueue> CreatePoolWorkQueue(PoolCore* pool, const std::string& name, int concurrency) {
   return Ref<WorkQueue>(new WorkQueueImpl(pool, name, concurrency));
}

} // namespace System
} // namespace Halvek
