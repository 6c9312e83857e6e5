// The disk manager's timed lock: a non-recursive lock whose waits end at a deadline of the
// process clock (the thread pool's virtual clock in tests).
#pragma once

#include "halvek/Condition.h"
#include "halvek/Logger.h"
#include "halvek/Mutex.h"
#include "halvek/Ref.h"

#include <cstdint>

namespace Quarnsvc {

class QuarnTimedMutex {
public:
   QuarnTimedMutex();
   // 0 when locked, ETIMEDOUT when the wall-clock deadline (microseconds) passed first.
   int TimedLock(std::int64_t deadlineUs);
   // 0, or EPERM when the lock was not held.
   int Unlock();

private:
   Halvek::Ref<Halvek::System::Mutex> _state;
   Halvek::Ref<Halvek::System::Condition> _released;
   bool _held = false;
};

// Holds the timed lock for one scope; on time-out throws Ostra::Fault::Timedout.
class QuarnSynchronized {
public:
   QuarnSynchronized(QuarnTimedMutex* mutex, Halvek::Service::Logger* logger, int timeoutSeconds);
   ~QuarnSynchronized() noexcept(false);
   QuarnSynchronized(const QuarnSynchronized&) = delete;
   QuarnSynchronized& operator=(const QuarnSynchronized&) = delete;

private:
   QuarnTimedMutex* _mutex;
};

// Every use in the disk manager waits this long.
constexpr int kQuarnLockTimeoutSeconds = 240;

} // namespace Quarnsvc
