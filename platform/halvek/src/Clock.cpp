/*
 * Supplies the process's time and sleeps, from the real clocks or from a virtual clock that moves
 * only through AdvanceTo. While the virtual clock is installed, a sleep on the driver thread moves
 * it forward, and a sleep on another thread registers a waiter and blocks until the deadline is
 * reached. Wake functions run under the clock's mutex, so the lock order is the clock's first,
 * then the waiter's.
 */
#include "halvek/Clock.h"

#include "VirtualClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace Halvek {
namespace System {

namespace {

// The virtual clock starts at a fixed point so that test output is stable.
constexpr std::int64_t kVirtualMonotonicStart = 1000000000;         // 1000 s
constexpr std::int64_t kVirtualWallStart = 1767225600LL * 1000000;  // 2026-01-01T00:00:00Z

struct ClockState {
   std::mutex mutex;
   int installCount = 0;
   std::int64_t now = kVirtualMonotonicStart;
   std::thread::id driver;
   std::uint64_t nextToken = 1;
   std::map<std::uint64_t, std::function<void()>> waiters;
   // These atomics let IsActive() and Now() work without the mutex. Wait predicates call them
   // while holding the waiter's lock, where taking the clock's mutex would reverse the lock order
   // and could deadlock.
   std::atomic<bool> active{false};
   std::atomic<std::int64_t> nowAtomic{kVirtualMonotonicStart};
};

ClockState& State() {
   static ClockState* state = new ClockState();  // outlives every static that might still sleep at exit
   return *state;
}

std::int64_t RealMonotonicUs() {
   return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t RealWallUs() {
   return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

// Blocks a thread other than the driver until the virtual clock reaches `deadline`.
void WaitForVirtualTime(std::int64_t deadline) {
   std::mutex mutex;
   std::condition_variable cv;
   std::uint64_t token = VirtualClock::RegisterWaiter([&] {
      // Taking the lock before notifying closes the gap between a sleeper's test of the predicate
      // and its wait; a wake-up in that gap would be lost.
      std::lock_guard<std::mutex> lock(mutex);
      cv.notify_all();
   });
   {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return !VirtualClock::IsActive() || VirtualClock::Now() >= deadline; });
   }
   // The wake function refers to the locals above. Unregistering takes the mutex under which wake
   // functions run, so none can still be using them afterwards.
   VirtualClock::UnregisterWaiter(token);
}

} // namespace

namespace VirtualClock {

void Install() {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   // Only the first of several overlapping installs resets the time and makes its caller the
   // driver; later ones just raise the count.
   if (s.installCount++ == 0) {
      s.now = kVirtualMonotonicStart;
      s.nowAtomic.store(s.now);
      s.driver = std::this_thread::get_id();
      s.active.store(true);
   }
}

void Remove() {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   if (s.installCount > 0 && --s.installCount == 0) {
      // Cleared before the wake-ups, because the sleepers test this flag to decide whether to stop
      // waiting.
      s.active.store(false);
      // Threads still waiting on virtual time fall back to the real clock.
      for (auto& waiter : s.waiters) {
         waiter.second();
      }
   }
}

bool IsActive() {
   return State().active.load();
}

std::int64_t Now() {
   return State().nowAtomic.load();
}

void AdvanceTo(std::int64_t micros) {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   // The clock does not run backwards: an earlier or equal time is ignored and wakes nobody.
   if (micros <= s.now) {
      return;
   }
   s.now = micros;
   s.nowAtomic.store(micros);
   for (auto& waiter : s.waiters) {
      waiter.second();
   }
}

void SetDriver() {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.driver = std::this_thread::get_id();
}

bool IsDriver() {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   return s.driver == std::this_thread::get_id();
}

// The function given here must not call anything that locks the clock's mutex, such as
// UnregisterWaiter or AdvanceTo; IsActive() and Now() are fine.
std::uint64_t RegisterWaiter(std::function<void()> wake) {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   std::uint64_t token = s.nextToken++;
   s.waiters.emplace(token, std::move(wake));
   return token;
}

void UnregisterWaiter(std::uint64_t token) {
   ClockState& s = State();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.waiters.erase(token);
}

} // namespace VirtualClock

std::int64_t GetMonotonicTimeUs() {
   return VirtualClock::IsActive() ? VirtualClock::Now() : RealMonotonicUs();
}

std::int64_t GetWallTimeUs() {
   if (VirtualClock::IsActive()) {
      // Both clocks advance together: a monotonic 1005000000 is 5 s past the start and gives
      // 00:00:05 on the starting day.
      return kVirtualWallStart + (VirtualClock::Now() - kVirtualMonotonicStart);
   }
   return RealWallUs();
}

void SleepUs(std::int64_t micros) {
   if (micros <= 0) {
      return;
   }
   if (!VirtualClock::IsActive()) {
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
      return;
   }
   const std::int64_t deadline = VirtualClock::Now() + micros;
   if (VirtualClock::IsDriver()) {
      // The driver does not block: sleeping 250 at 1000000000 sets the clock to 1000000250 and
      // returns.
      VirtualClock::AdvanceTo(deadline);
   } else {
      WaitForVirtualTime(deadline);
   }
}

} // namespace System
} // namespace Halvek
