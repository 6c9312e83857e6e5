// Post-to-run latency and throughput of the application thread pool (real threads) next to
// the simplest pool one could write: std::thread workers over a mutex/condvar queue, in its two
// common forms (wake a worker after releasing the lock, or while holding it).
#include "halvek/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
// The same constant sets how many items a batch posts, the count SpinUntil waits for and the
// factor in the item total, so the three cannot drift apart.
constexpr int kBatch = 10000;

enum class Notify { AfterUnlock, UnderLock };

// The wake order is a template argument, so each form is a separate type and the test in Post is
// on a constant.
template <Notify kNotify>
class PlainPool {
public:
   explicit PlainPool(int threads) {
      for (int i = 0; i < threads; ++i) {
         // Threads start in the constructor body, when the members declared further down are
         // already initialized; Loop uses the mutex, the queue and the stop flag at once.
         _threads.emplace_back([this] { Loop(); });
      }
   }
   ~PlainPool() {
      {
         std::lock_guard<std::mutex> lock(_mutex);
         // Set under the mutex, because a worker that has just found nothing to do but is not yet
         // blocked would otherwise miss the notify_all below and the join would hang.
         _stop = true;
      }
      _cv.notify_all();
      for (std::thread& thread : _threads) {
         thread.join();
      }
   }
   void Post(std::function<void()> work) {
      std::unique_lock<std::mutex> lock(_mutex);
      _queue.push_back(std::move(work));
      // In the UnderLock form the lock is held until Post returns, so a woken worker may first
      // have to wait for the mutex.
      if (kNotify == Notify::AfterUnlock) {
         lock.unlock();
      }
      _cv.notify_one();
   }

private:
   void Loop() {
      std::unique_lock<std::mutex> lock(_mutex);
      while (true) {
         _cv.wait(lock, [this] { return _stop || !_queue.empty(); });
         // Testing the queue and not the flag makes workers finish what is still queued after a
         // stop; an empty queue here means that _stip woke the thread.
         if (_queue.empty()) {
            return;
         }
         std::function<void()> work = std::move(_queue.front());
         _queue.pop_front();
         // The item runs unlocked, so other workers can take items meanwhile and an item may
         // itself call Post.
         lock.unlock();
         work();
         lock.lock();
      }
   }

   std::mutex _mutex;
   std::condition_variable _cv;
   std::deque<std::function<void()>> _queue;
   std::vector<std::thread> _threads;
   bool _stop = false;
};

Halvek::Ref<Halvek::System::ThreadPool> MakeHalvekPool() {
   Halvek::System::ThreadPoolOptions options;
   options.threadCount = kThreads;
   return Halvek::System::ThreadPool::Create(options);
}

void SpinUntil(const std::atomic<int>& value, int target) {
   // The acquire load pairs with the release increment in the items. The test is for equality, so
   // the counter must never pass the target.
   while (value.load(std::memory_order_acquire) != target) {
      std::this_thread::yield();
   }
}

// One item at a time: the poster waits until the item has run before posting the next.
template <typename Post>
void RunLatency(benchmark::State& state, Post post) {
   std::atomic<int> done{0};
   // The counter is not reset between iterations; both numbers climb together, so the third
   // iteration waits for done to reach 3.
   int expected = 0;
   for (auto _ : state) {
      ++expected;
      post([&done] { done.fetch_add(1, std::memory_order_release); });
      SpinUntil(done, expected);
   }
   state.SetItemsProcessed(state.iterations());
}

// A batch of small items posted back to back; the clock stops when the last has run.
template <typename Post>
void RunThroughput(benchmark::State& state, Post post) {
   std::atomic<int> done{0};
   for (auto _ : state) {
      // Resetting is possible only because the previous SpinUntil saw the whole batch run, so no
      // older item can still add to the counter.
      done.store(0);
      for (int i = 0; i < kBatch; ++i) {
         post([&done] { done.fetch_add(1, std::memory_order_release); });
      }
      SpinUntil(done, kBatch);
   }
   state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_HalvekPool_PostToRunLatency(benchmark::State& state) {
   auto pool = MakeHalvekPool();
   RunLatency(state, [&pool](Halvek::Functor<void> work) { pool->ScheduleWorkItem(work); });
   pool->Shutdown();
}

template <Notify kNotify>
void BM_PlainPool_PostToRunLatency(benchmark::State& state) {
   PlainPool<kNotify> pool(kThreads);
   RunLatency(state, [&pool](std::function<void()> work) { pool.Post(std::move(work)); });
}

void BM_HalvekPool_Throughput(benchmark::State& state) {
   auto pool = MakeHalvekPool();
   RunThroughput(state, [&pool](Halvek::Functor<void> work) { pool->ScheduleWorkItem(work); });
   pool->Shutdown();
}

template <Notify kNotify>
void BM_PlainPool_Throughput(benchmark::State& state) {
   PlainPool<kNotify> pool(kThreads);
   RunThroughput(state, [&pool](std::function<void()> work) { pool.Post(std::move(work)); });
}

} // namespace

// The items run on pool threads, so the CPU time of the posting thread would not measure them;
// wall time does.
BENCHMARK(BM_HalvekPool_PostToRunLatency)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PlainPool_PostToRunLatency, Notify::AfterUnlock)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PlainPool_PostToRunLatency, Notify::UnderLock)->UseRealTime();
BENCHMARK(BM_HalvekPool_Throughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainPool_Throughput, Notify::AfterUnlock)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainPool_Throughput, Notify::UnderLock)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
