/*
 * Hands each delivery to a worker thread that drains a queue, or runs it inline when the setting
 * says sync. One mutex guards the queue and the running state; it is released around the callback,
 * so a callback can queue more work without blocking itself. The two waits differ: one needs the
 * queue drained and nothing running, the other only that the given subscription's callback is not
 * the one running.
 */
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
  void Queue(Delivery delivery) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker starts with the first delivery; its Run blocks on mutex_ until this call has
    // queued that delivery.
    if (!started_) {
      std::thread(&DirectoryThread::Run, this).detach();
      started_ = true;
    }
    queue_.push_back(std::move(delivery));
    wake_.notify_all();
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == threadId_) return;  // a callback waiting for itself
    idle_.wait(lock, [this] { return queue_.empty() && !running_; });
  }

  void WaitIdle(std::uint64_t subscription) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == threadId_) return;
    idle_.wait(lock, [&] { return !running_ || runningSubscription_ != subscription; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    threadId_ = std::this_thread::get_id();
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty(); });
      Delivery delivery = std::move(queue_.front());
      queue_.pop_front();
      // Set before the unlock, so a waiter that sees an empty queue still knows the popped
      // callback has not finished.
      running_ = true;
      runningSubscription_ = delivery.subscription;
      lock.unlock();
      delivery.run();
      lock.lock();
      running_ = false;
      runningSubscription_ = 0;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Delivery> queue_;
  bool started_ = false;
  bool running_ = false;
  std::uint64_t runningSubscription_ = 0;
  std::thread::id threadId_;
};

// Lives for the process: the thread may be mid-callback while statics are destroyed.
DirectoryThread& Thread() {
  static DirectoryThread* thread = new DirectoryThread();
  return *thread;
}

}  // namespace

void DeliverCallback(Delivery delivery) {
  if (Sim::GetSetting("norvex.delivery") == "sync") {
    delivery.run();
  } else {
    Thread().Queue(std::move(delivery));
  }
}

void WaitForDeliveries() { Thread().WaitIdle(); }

void WaitForSubscriptionDeliveries(std::uint64_t subscription) { Thread().WaitIdle(subscription); }

}  // namespace Norvex
