#include "CallbackDelivery.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "sim/SimHost.h"

namespace Norvex {
namespace {

class DirectoryThread {
 public:
  void Queue(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      std::thread(&DirectoryThread::Run, this).detach();
      started_ = true;
    }
    queue_.push_back(std::move(callback));
    wake_.notify_all();
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == threadId_) return;  // a callback waiting for itself
    idle_.wait(lock, [this] { return queue_.empty() && !running_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    threadId_ = std::this_thread::get_id();
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty(); });
      std::function<void()> callback = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      lock.unlock();
      callback();
      lock.lock();
      running_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
  bool running_ = false;
  std::thread::id threadId_;
};

// Lives for the process: the thread may be mid-callback while statics are destroyed.
DirectoryThread& Thread() {
  static DirectoryThread* thread = new DirectoryThread();
  return *thread;
}

}  // namespace

void DeliverCallback(std::function<void()> callback) {
  if (Sim::GetSetting("norvex.delivery") == "sync") {
    callback();
  } else {
    Thread().Queue(std::move(callback));
  }
}

void WaitForDeliveries() { Thread().WaitIdle(); }

}  // namespace Norvex
