/*
 * Starts the pool's worker and timer threads, and lets a test make the next few starts of either
 * kind fail. Each kind has a counter of its own; a start first tries to take one from it and
 * throws when it got one, otherwise it creates the thread.
 */
#include "PoolJob.h"
#include "halvek/ThreadPoolTest.h"

#include <atomic>
#include <system_error>

namespace Halvek {
namespace System {

namespace {

// The starts of one kind of pool thread that a test made fail.
class FailingStarts {
public:
   void Set(int count) { _left.store(count > 0 ? count : 0); }

   std::thread Start(std::function<void()> body) {
      if (TakeOne()) {
         // The same exception type and error code that std::thread itself reports when the system
         // has no thread to give.
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(body));
   }

private:
   bool TakeOne() {
      int left = _left.load();
      // A failed exchange reloads left, so two starts racing for a count of 1 cannot both take it:
      // the loser sees 0 and starts normally. After a successful exchange left still holds the
      // old, positive value.
      while (left > 0 && !_left.compare_exchange_weak(left, left - 1)) {
      }
      return left > 0;
   }

   std::atomic<int> _left{0};
};

FailingStarts gWorkerStarts;
FailingStarts gTimerStarts;

} // namespace

std::thread StartWorkerThread(std::function<void()> body) { return gWorkerStarts.Start(std::move(body)); }

std::thread StartTimerThread(std::function<void()> body) { return gTimerStarts.Start(std::move(body)); }

namespace Test {

void FailWorkerThreadStarts(int count) { gWorkerStarts.Set(count); }

void FailTimerThreadStarts(int count) { gTimerStarts.Set(count); }

} // namespace Test

} // namespace System
} // namespace Halvek
