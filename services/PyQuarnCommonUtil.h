// Posting deferred work: the module's native code posts only through these functions, so that
// the work runs under the operation id of the thread that posted it.
#pragma once

#include "halvek/Functor.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace Quarn {
namespace PyQuarnCommonUtil {

// Runs `work` once on the application's thread pool; returns at once.
void ScheduleWorkItemWrapper(const Halvek::Functor<void>& work);

// Runs `work` once after `delayUs` microseconds; `item` receives the new timer's handle, which
// can cancel it.
void ScheduleTimerWrapper(const Halvek::Functor<void>& work, std::int64_t delayUs,
                          Halvek::Ref<Halvek::System::ScheduledItem>& item);

// A work queue of the application's thread pool: at most `concurrency` of its items run at once,
// in posting order. It follows the application's pool as a new one replaces it.
class AppWorkQueue {
public:
   AppWorkQueue(std::string name, int concurrency) : _name(std::move(name)), _concurrency(concurrency) {}

   void ScheduleWorkItem(const Halvek::Functor<void>& work);
   // After the delay `work` is queued like an item of this queue.
   void ScheduleTimer(const Halvek::Functor<void>& work, std::int64_t delayUs,
                      Halvek::Ref<Halvek::System::ScheduledItem>& item);

private:
   Halvek::Ref<Halvek::System::WorkQueue> Queue();

   const std::string _name;
   const int _concurrency;
   std::mutex _mutex;
   Halvek::Ref<Halvek::System::ThreadPool> _pool;  // the one _queue belongs to
   Halvek::Ref<Halvek::System::WorkQueue> _queue;
};

} // namespace PyQuarnCommonUtil
} // namespace Quarn
