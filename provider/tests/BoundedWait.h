// A wait for another thread, bounded in real time, for conditions that no directory activity
// announces (a thread ending, a log line).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace QuarnTest {

// Yields until `done` holds; false once 10 s of real time have passed without it.
inline bool WaitBounded(const std::function<bool()>& done) {
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
   while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
   }
   return done();
}

} // namespace QuarnTest
