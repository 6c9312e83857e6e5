#include "halvek/Condition.h"

#include "VirtualClock.h"

#include <chrono>

namespace Halvek {
namespace System {

void Condition::Wait(Mutex& mutex) {
   std::unique_lock<std::mutex> inner(_mutex);
   const std::uint64_t start = _sequence;
   mutex.Unlock();
   _cv.wait(inner, [&] { return _sequence != start; });
   inner.unlock();
   mutex.Lock();
}

bool Condition::TimedWait(Mutex& mutex, std::int64_t timeoutUs) {
   if (timeoutUs < 0) {
      timeoutUs = 0;
   }
   if (!VirtualClock::IsActive()) {
      std::unique_lock<std::mutex> inner(_mutex);
      const std::uint64_t start = _sequence;
      mutex.Unlock();
      const bool signalled =
         _cv.wait_for(inner, std::chrono::microseconds(timeoutUs), [&] { return _sequence != start; });
      inner.unlock();
      mutex.Lock();
      return signalled;
   }

   const std::int64_t deadline = VirtualClock::Now() + timeoutUs;
   if (VirtualClock::IsDriver()) {
      // Nobody else moves the clock: the wait times out at once, and the time has passed.
      VirtualClock::AdvanceTo(deadline);
      return false;
   }
   // Registered before the inner lock is taken: the clock locks in the order clock, then inner.
   const std::uint64_t token = VirtualClock::RegisterWaiter([this] {
      std::lock_guard<std::mutex> lock(_mutex);
      _cv.notify_all();
   });
   bool signalled;
   {
      std::unique_lock<std::mutex> inner(_mutex);
      const std::uint64_t start = _sequence;
      mutex.Unlock();
      _cv.wait(inner, [&] {
         return _sequence != start || !VirtualClock::IsActive() || VirtualClock::Now() >= deadline;
      });
      signalled = _sequence != start;
   }
   VirtualClock::UnregisterWaiter(token);
   mutex.Lock();
   return signalled;
}

void Condition::Signal() {
   Broadcast();
}

void Condition::Broadcast() {
   std::lock_guard<std::mutex> lock(_mutex);
   ++_sequence;
   _cv.notify_all();
}

} // namespace System
} // namespace Halvek
