// Posting deferred work: the module's native code posts only through these two functions, so
// that the work runs under the operation id of the thread that posted it.
#pragma once

#include "halvek/Functor.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"

#include <cstdint>

namespace Quarn {
namespace PyQuarnCommonUtil {

// Runs `work` once on the application's thread pool; returns at once.
void ScheduleWorkItemWrapper(const Halvek::Functor<void>& work);

// Runs `work` once after `delayUs` microseconds; `item` receives the new timer's handle, which
// can cancel it.
void ScheduleTimerWrapper(const Halvek::Functor<void>& work, std::int64_t delayUs,
                          Halvek::Ref<Halvek::System::ScheduledItem>& item);

} // namespace PyQuarnCommonUtil
} // namespace Quarn
