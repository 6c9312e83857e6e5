/*
 * Implements a lock with a deadline from a plain mutex, a condition and a held flag, plus the
 * scope guard that uses it. The inner mutex protects only the flag and is not kept while the outer
 * lock is held. The guard turns status codes into exceptions.
 */
#include "QuarnSynchronized.h"

#include "halvek/Clock.h"
#include "halvek/SystemFactory.h"
#include "ostra/cluster-services.h"
#include "ulkctl/QuarnCtlException.h"

#include <cerrno>
#include <exception>

namespace Quarnsvc {

QuarnTimedMutex::QuarnTimedMutex()
   : _state(Halvek::System::GetSystemFactory()->CreateMutex()),
     _released(Halvek::System::GetSystemFactory()->CreateCondition()) {}

int QuarnTimedMutex::TimedLock(std::int64_t deadlineUs) {
   Halvek::System::AutoLock<Halvek::System::Mutex> guard(*_state);
   // The flag is tested before the deadline, so a free lock is taken even when the deadline has
   // passed. After each wake-up both are tested again, because Unlock wakes all waiters and only
   // one can get the lock.
   while (_held) {
      const std::int64_t remaining = deadlineUs - Halvek::System::GetWallTimeUs();
      if (remaining <= 0) {
         return ETIMEDOUT;
      }
      _released->TimedWait(*_state, remaining);
   }
   _held = true;
   return 0;
}

int QuarnTimedMutex::Unlock() {
   Halvek::System::AutoLock<Halvek::System::Mutex> guard(*_state);
   if (!_held) {
      return EPERM;
   }
   _held = false;
   _released->Broadcast();
   return 0;
}

QuarnSynchronized::QuarnSynchronized(QuarnTimedMutex* mutex, Halvek::Service::Logger* logger, int timeoutSeconds)
   : _mutex(mutex) {
   const std::int64_t now = Halvek::System::GetWallTimeUs();
   // Adds the timeout to the whole seconds and keeps the microseconds: 5300000 with 240 seconds
   // gives (5 + 240) * 1000000 + 300000 = 245300000.
   const std::int64_t deadline = (now / 1000000 + timeoutSeconds) * 1000000 + now % 1000000;
   const int status = _mutex->TimedLock(deadline);
   if (status == ETIMEDOUT) {
      if (logger->GetLevel() > 5) {
         logger->Log(6, "Exit QuarnSynchronized timeout %1", reinterpret_cast<std::uintptr_t>(_mutex));
      }
      // Throwing from the constructor means the destructor does not run, so a lock that was not
      // obtained is not released either.
      throw Ostra::Fault::Timedout::Exception(new Ostra::Fault::Timedout());
   }
   if (status != 0) {
      throw Pellux::Lib::Quarn::QuarnCtlException("pthread_mutex_timedlock failed");
   }
}

QuarnSynchronized::~QuarnSynchronized() noexcept(false) {
   // Never a second exception while one is already on its way out.
   if (_mutex->Unlock() != 0 && std::uncaught_exceptions() == 0) {
      throw Pellux::Lib::Quarn::QuarnCtlException("pthread_mutex_unlock failed");
   }
}

} // namespace Quarnsvc
