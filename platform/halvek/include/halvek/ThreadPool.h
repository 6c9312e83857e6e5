#pragma once

#include "halvek/Functor.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Halvek {
namespace System {

// The handle of an armed one-shot timer.
class ScheduledItem : public ObjectImpl {
public:
   // True when this call stopped the timer before its function started; false when it already
   // ran, is running, or was cancelled before.
   virtual bool Cancel() = 0;
   virtual bool IsCancelled() const = 0;
   virtual bool HasRun() const = 0;
};

// Work that runs one item at a time (or `concurrency` at a time) in posting order.
class WorkQueue : public ObjectImpl {
public:
   virtual const std::string& GetName() const = 0;
   virtual void ScheduleWorkItem(const Functor<void>& work) = 0;
   // After the delay the function is queued like a work item of this queue.
   virtual Ref<ScheduledItem> ScheduleTimer(std::int64_t delayUs, const Functor<void, ScheduledItem*>& work) = 0;
};

struct ThreadPoolOptions {
   // Manual mode: no threads; posting only queues, the caller runs the work on its own thread and
   // moves a virtual clock, which the process's clocks, sleeps and timed waits follow (Clock.h).
   // Meant for one manual pool at a time; several share the one clock.
   bool manual = false;
   // With threads: the threads run the work as usual, but timers, the process's clocks, sleeps and
   // timed waits follow the virtual clock, which only AdvanceClock (and the caller's own sleeps)
   // move. Like manual mode, meant for one such pool at a time.
   bool virtualClock = false;
   int threadCount = 4;
};

// An exception that left a work item.
struct EscapedException {
   std::string typeName;
   std::string message;
   std::string opId;
};

// Each item runs under the log context (and so the op id) its poster had when posting.
// An exception that leaves an item is logged at level 3 and recorded, never ending the process.
// In a forked child the pool has none of the parent's threads, queued items or timers; it starts
// threads of its own when work is first posted or a timer armed there.
class ThreadPool : public ObjectImpl {
public:
   static Ref<ThreadPool> Create(const ThreadPoolOptions& options);

   // Runs the function as soon as a thread is free.
   virtual void ScheduleWorkItem(const Functor<void>& work) = 0;
   // Runs the function once after the delay (negative counts as 0). Timers due at the same time
   // run in arming order.
   virtual Ref<ScheduledItem> ScheduleTimer(std::int64_t delayUs, const Functor<void, ScheduledItem*>& work) = 0;
   // `capacityHint` only sizes the queue; `concurrency` items of it run at once (1: serial).
   virtual Ref<WorkQueue> CreateWorkQueue(const std::string& name, int capacityHint, int concurrency,
                                          const std::string& description) = 0;

   // The most threads the blocking bracket adds at once.
   static constexpr int kMaxBlockingThreads = 32;

   // Brackets a call that blocks a pool thread for long; the pool adds a thread meanwhile, up to
   // kMaxBlockingThreads: past them the call holds its thread and the others run the work.
   virtual void EnterBlocking() = 0;
   virtual void LeaveBlocking() = 0;
   virtual int GetBlockingCount() const = 0;

   // Stops taking work and drops armed timers. With threads, queued work items (a work queue's
   // among them) still run and the threads end before it returns; in manual mode, or where no
   // thread can start for them, queued items are dropped. Shut a pool down before dropping the
   // last reference to it.
   virtual void Shutdown() = 0;
   virtual bool IsShutdown() const = 0;

   virtual std::vector<EscapedException> GetEscapedExceptions() const = 0;
   virtual std::vector<EscapedException> TakeEscapedExceptions() = 0;

   virtual bool IsManual() const = 0;
   // Manual mode only (no effect on a threaded pool): runs what is runnable at the current
   // virtual time, including what that work posts; returns how many items ran.
   virtual std::size_t RunPending() = 0;
   // On the virtual clock (manual mode, or threads with `virtualClock`): moves the clock on. In
   // manual mode it runs each due timer at its due time in due-time order (and what it posts) and
   // returns how many items ran; with threads it hands the due timers to the threads without
   // waiting for them and returns 0. No effect on the real clock.
   virtual std::size_t AdvanceClock(std::int64_t micros) = 0;
   // The number of queued work items and armed timers.
   virtual std::size_t GetPendingCount() const = 0;
   // Microseconds until the next armed timer is due, or -1 without one.
   virtual std::int64_t GetNextTimerDelay() const = 0;
};

// Enters the pool's blocking bracket for one scope.
class BlockingScope {
public:
   explicit BlockingScope(ThreadPool* pool) : _pool(pool) {
      if (_pool != nullptr) {
         _pool->EnterBlocking();
      }
   }
   ~BlockingScope() {
      if (_pool != nullptr) {
         _pool->LeaveBlocking();
      }
   }
   BlockingScope(const BlockingScope&) = delete;
   BlockingScope& operator=(const BlockingScope&) = delete;

private:
   ThreadPool* _pool;
};

} // namespace System
} // namespace Halvek
