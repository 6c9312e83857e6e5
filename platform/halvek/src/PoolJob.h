#pragma once

#include "halvek/Functor.h"
#include "halvek/LogContext.h"
#include "halvek/ThreadPool.h"

#include <atomic>
#include <functional>
#include <thread>

// Internal pieces of the thread pool.
namespace Halvek {
namespace System {

// A unit of work plus the log context of its poster.
struct PoolJob {
   Functor<void> work;
   Service::LogContextValues context;
   // Run, outside the pool's lock, when the pool's shutdown drops the job without running it (in
   // manual mode, or where no thread can start). A post that the pool refuses leaves the job to its
   // poster instead.
   Functor<void> dropped;

   static PoolJob Capture(Functor<void> work) { return PoolJob{std::move(work), Service::CaptureLogContext(), {}}; }
};

// Runs the job under its log context; an escaping exception is described in `escaped`.
// Returns false when the job threw.
bool RunPoolJob(PoolJob& job, EscapedException& escaped);

// A one-shot timer. Its state settles once: armed, then either running or cancelled.
class TimerItem : public ScheduledItem {
public:
   explicit TimerItem(Functor<void, ScheduledItem*> work) : _work(std::move(work)) {}

   bool Cancel() override;
   bool IsCancelled() const override { return _state.load() == kCancelled; }
   bool HasRun() const override { return _state.load() == kRunning; }
   bool IsArmed() const { return _state.load() == kArmed; }
   // Runs the function unless the timer was cancelled first.
   void RunIfArmed();

private:
   enum State { kArmed, kRunning, kCancelled };
   std::atomic<int> _state{kArmed};
   Functor<void, ScheduledItem*> _work;
};

// What a pool offers its work queues.
class PoolCore : public ThreadPool {
public:
   // Queues a job without capturing a context (the job carries one).
   virtual void PostJob(PoolJob job) = 0;
   // The same, but once the pool is shut down it leaves the job as it is and returns false.
   virtual bool PostJobUnlessShutdown(PoolJob& job) = 0;
   // Queues a job that goes on with work the pool ran already, for a thread that is being ended:
   // once the pool is shut down too, since its shutdown runs what is queued. In manual mode after
   // the shutdown it leaves the job as it is and returns false.
   virtual bool PostContinuation(PoolJob& job) = 0;
   virtual void RecordEscaped(const EscapedException& escaped) = 0;
   // Arms a timer whose firing hands `fire` (carrying the timer's context) to `deliver`, which
   // runs and goes outside the pool's lock.
   virtual Ref<ScheduledItem> ArmTimer(std::int64_t delayUs, const Functor<void, ScheduledItem*>& work,
                                       Functor<void, PoolJob> deliver) = 0;
};

// The warning for work that a shut-down pool, or one of its queues, drops.
void LogWorkDroppedAfterShutdown();

// Start a worker's thread and a timer thread; throw std::system_error when they cannot
// (ThreadPoolTest.h can make them).
std::thread StartWorkerThread(std::function<void()> body);
std::thread StartTimerThread(std::function<void()> body);

Ref<WorkQueue> CreatePoolWorkQueue(PoolCore* pool, const std::string& name, int concurrency);

} // namespace System
} // namespace Halvek
