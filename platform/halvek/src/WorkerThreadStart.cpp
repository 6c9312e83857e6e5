#include "PoolJob.h"
#include "halvek/ThreadPoolTest.h"

#include <atomic>
#include <system_error>

namespace Halvek {
namespace System {

namespace {

std::atomic<int> gFailingStarts{0};

bool TakeFailingStart() {
   int left = gFailingStarts.load();
   while (left > 0 && !gFailingStarts.compare_exchange_weak(left, left - 1)) {
   }
   return left > 0;
}

} // namespace

std::thread StartWorkerThread(std::function<void()> body) {
   if (TakeFailingStart()) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
   }
   return std::thread(std::move(body));
}

namespace Test {

void FailWorkerThreadStarts(int count) { gFailingStarts.store(count > 0 ? count : 0); }

} // namespace Test

} // namespace System
} // namespace Halvek
