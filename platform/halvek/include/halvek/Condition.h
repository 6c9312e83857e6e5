#pragma once

#include "halvek/Mutex.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Halvek {
namespace System {

// A condition variable used with a Mutex. Waits may wake spuriously: re-check the predicate.
// While a thread pool runs in manual mode, timed waits follow the virtual clock: on the thread
// that drives the pool the wait times out at once and moves the clock to its deadline (nobody
// else could move it); on another thread it lasts until a signal or until the clock reaches it.
class Condition : public ObjectImpl {
public:
   // `mutex` must be held by the caller; it is released while waiting and held again on return.
   void Wait(Mutex& mutex);
   // Returns false when the time ran out before a Signal or Broadcast.
   bool TimedWait(Mutex& mutex, std::int64_t timeoutUs);
   void Signal();
   void Broadcast();

private:
   std::mutex _mutex;
   std::condition_variable _cv;
   std::uint64_t _sequence = 0;
};

} // namespace System
} // namespace Halvek
