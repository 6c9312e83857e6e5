#include "DirectoryActivity.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "norvex/NorvexTest.h"

namespace Norvex {

namespace {

// Real time on purpose: the bound holds while a test drives a virtual clock.
struct Activity {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
};

Activity& GetActivity() {
  static Activity* activity = new Activity();
  return *activity;
}

}  // namespace

void NoteDirectoryActivity() {
  Activity& activity = GetActivity();
  std::lock_guard<std::mutex> guard(activity.mutex);
  ++activity.count;
  activity.changed.notify_all();
}

bool WaitForDirectoryActivity(const std::function<bool()>& done, int boundMs) {
  Activity& activity = GetActivity();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(activity.mutex);
      seen = activity.count;
    }
    // Asked without the lock: the condition may call the directory.
    if (done()) return true;
    std::unique_lock<std::mutex> lock(activity.mutex);
    if (!activity.changed.wait_until(lock, deadline, [&] { return activity.count != seen; })) {
      // Asked without the lock here too: a directory call tells of its change under its own.
      lock.unlock();
      return done();
    }
  }
}

namespace Test {

bool WaitUntil(const std::function<bool()>& done, int boundMs) { return WaitForDirectoryActivity(done, boundMs); }

}  // namespace Test
}  // namespace Norvex
