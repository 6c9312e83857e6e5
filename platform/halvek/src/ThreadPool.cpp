#include "PoolJob.h"
#include "VirtualClock.h"

#include "halvek/Logger.h"
#include "halvek/ProcessFork.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Halvek {
namespace System {

namespace {

std::int64_t RealNowUs() {
   return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

class ThreadPoolImpl;
thread_local ThreadPoolImpl* tCurrentPool = nullptr;

class ThreadPoolImpl : public PoolCore, private ForkParticipant {
public:
   explicit ThreadPoolImpl(const ThreadPoolOptions& options)
      : _manual(options.manual),
        _virtualTime(options.manual || options.virtualClock),
        _threadCount(options.threadCount < 1 ? 1 : options.threadCount) {
      JoinForks(this);
      if (_virtualTime) {
         VirtualClock::Install();
      }
      if (_manual) {
         return;
      }
      if (_virtualTime) {
         // The timer thread looks for due timers whenever the clock moves. Called under the
         // clock's lock; the pool never asks the clock's lock while it holds its own.
         _clockWaiter = VirtualClock::RegisterWaiter([this] {
            std::lock_guard<std::mutex> lock(_mutex);
            _timerCv.notify_all();
         });
      }
      std::lock_guard<std::mutex> lock(_mutex);
      StartThreadsLocked();
   }

   ~ThreadPoolImpl() override {
      Shutdown();
      LeaveForks(this);
   }

   // --- posting -------------------------------------------------------------------------

   void ScheduleWorkItem(const Functor<void>& work) override { PostJob(PoolJob::Capture(work)); }

   void PostJob(PoolJob job) override {
      if (!PostJobUnlessShutdown(job)) {
         LogWorkDroppedAfterShutdown();
      }
   }

   bool PostJobUnlessShutdown(PoolJob& job) override {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_shutdown) {
         return false;
      }
      QueueLocked(job);
      return true;
   }

   bool PostContinuation(PoolJob& job) override {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_shutdown && _manual) {
         return false;  // nobody would run it
      }
      QueueLocked(job);  // once shut down, JoinWorkers sees that it runs
      return true;
   }

   Ref<ScheduledItem> ScheduleTimer(std::int64_t delayUs, const Functor<void, ScheduledItem*>& work) override {
      return ArmTimer(delayUs, work, Functor<void, PoolJob>());
   }

   Ref<ScheduledItem> ArmTimer(std::int64_t delayUs, const Functor<void, ScheduledItem*>& work,
                               Functor<void, PoolJob> deliver) override {
      Ref<TimerItem> item(new TimerItem(work));
      Timer timer{item, std::move(deliver), Service::CaptureLogContext()};
      std::unique_lock<std::mutex> lock(_mutex);
      if (_shutdown) {
         LogWorkDroppedAfterShutdown();
         lock.unlock();
         item->Cancel();  // releases the function, which may post, so not under our lock
         return item;
      }
      const std::int64_t due = NowLocked() + (delayUs > 0 ? delayUs : 0);
      _timers.emplace(TimerKey{due, _nextTimerSequence++}, std::move(timer));
      if (_manual) {
         MoveDueTimers(lock);
      } else {
         StartTimerThreadLocked();  // it starts the workers that are missing
         _timerCv.notify_one();
      }
      return item;
   }

   Ref<WorkQueue> CreateWorkQueue(const std::string& name, int /*capacityHint*/, int concurrency,
                                  const std::string& /*description*/) override {
      return CreatePoolWorkQueue(this, name, concurrency);
   }

   // --- blocking bracket ----------------------------------------------------------------

   void EnterBlocking() override {
      std::lock_guard<std::mutex> lock(_mutex);
      ++_blockingCount;
      if (tCurrentPool == this) {
         ++_blockedWorkers;
         if (!_shutdown) {
            StartWorkersLocked();
         }
      }
   }

   void LeaveBlocking() override {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_blockingCount > 0) {
         --_blockingCount;
      }
      if (tCurrentPool == this && _blockedWorkers > 0) {
         --_blockedWorkers;  // a surplus worker leaves when it next finds nothing to do
         _workCv.notify_all();
      }
   }

   int GetBlockingCount() const override {
      std::lock_guard<std::mutex> lock(_mutex);
      return _blockingCount;
   }

   // --- shutting down -------------------------------------------------------------------

   void Shutdown() override {
      std::thread timerThread;
      std::map<TimerKey, Timer> timers;
      std::deque<PoolJob> dropped;
      {
         std::lock_guard<std::mutex> lock(_mutex);
         if (_shutdown) {
            return;
         }
         _shutdown = true;
         timers.swap(_timers);
         if (_manual) {
            dropped.swap(_ready);  // nobody would run them
         }
         // A worker that shuts its own pool down keeps the pool alive until it has left.
         for (Worker& worker : _workers) {
            if (worker.thread.get_id() == std::this_thread::get_id() && GetRefCount() > 0) {
               worker.keepAlive = this;
            }
         }
         timerThread = std::move(_timerThread);
         _workCv.notify_all();
         _timerCv.notify_all();
      }
      // Released outside the lock: what the functions hold may post on destruction.
      for (auto& entry : timers) {
         entry.second.item->Cancel();
      }
      timers.clear();
      DropUnrun(dropped);
      if (_clockWaiter != 0) {
         VirtualClock::UnregisterWaiter(_clockWaiter);
         _clockWaiter = 0;
      }
      if (_virtualTime) {
         VirtualClock::Remove();  // wakes the threads that wait for virtual time
      }
      JoinWorkers();
      JoinOrDetach(timerThread);
   }

   bool IsShutdown() const override {
      std::lock_guard<std::mutex> lock(_mutex);
      return _shutdown;
   }

   // --- escaped exceptions --------------------------------------------------------------

   void RecordEscaped(const EscapedException& escaped) override {
      std::lock_guard<std::mutex> lock(_mutex);
      _escaped.push_back(escaped);
   }

   std::vector<EscapedException> GetEscapedExceptions() const override {
      std::lock_guard<std::mutex> lock(_mutex);
      return _escaped;
   }

   std::vector<EscapedException> TakeEscapedExceptions() override {
      std::lock_guard<std::mutex> lock(_mutex);
      std::vector<EscapedException> taken;
      taken.swap(_escaped);
      return taken;
   }

   // --- manual mode ---------------------------------------------------------------------

   bool IsManual() const override { return _manual; }

   std::size_t RunPending() override {
      if (!_manual) {
         return 0;
      }
      VirtualClock::SetDriver();
      std::size_t count = 0;
      while (true) {
         PoolJob job;
         {
            std::unique_lock<std::mutex> lock(_mutex);
            MoveDueTimers(lock);  // a sleep inside the last job may have made some due
            if (_ready.empty()) {
               break;
            }
            job = std::move(_ready.front());
            _ready.pop_front();
         }
         RunJob(job);
         ++count;
      }
      return count;
   }

   std::size_t AdvanceClock(std::int64_t micros) override {
      if (!_virtualTime) {
         return 0;
      }
      VirtualClock::SetDriver();
      const std::int64_t target = VirtualClock::Now() + (micros > 0 ? micros : 0);
      if (!_manual) {
         VirtualClock::AdvanceTo(target);  // not under our lock: the clock's waiter takes it
         std::unique_lock<std::mutex> lock(_mutex);
         MoveDueTimers(lock);  // handed over before the caller goes on, not when the timer thread wakes
         return 0;
      }
      std::size_t count = RunPending();
      while (true) {
         std::int64_t due;
         {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_timers.empty() || _timers.begin()->first.due > target) {
               break;
            }
            due = _timers.begin()->first.due;
         }
         VirtualClock::AdvanceTo(due);
         count += RunPending();
      }
      VirtualClock::AdvanceTo(target);
      count += RunPending();
      return count;
   }

   std::size_t GetPendingCount() const override {
      std::lock_guard<std::mutex> lock(_mutex);
      std::size_t armed = 0;
      for (const auto& entry : _timers) {
         armed += entry.second.item->IsArmed() ? 1 : 0;
      }
      return _ready.size() + armed;
   }

   std::int64_t GetNextTimerDelay() const override {
      std::lock_guard<std::mutex> lock(_mutex);
      for (const auto& entry : _timers) {
         if (entry.second.item->IsArmed()) {
            const std::int64_t delay = entry.first.due - NowLocked();
            return delay > 0 ? delay : 0;
         }
      }
      return -1;
   }

private:
   struct TimerKey {
      std::int64_t due;
      std::uint64_t sequence;
      bool operator<(const TimerKey& o) const { return due != o.due ? due < o.due : sequence < o.sequence; }
   };
   struct Timer {
      Ref<TimerItem> item;
      Functor<void, PoolJob> deliver;  // empty: the pool's own ready list
      Service::LogContextValues context;
   };
   struct Worker {
      std::thread thread;
      bool finished = false;  // it has left, or is leaving, and touches its entry no more
      Ref<ThreadPoolImpl> keepAlive;  // set when this worker shut the pool down itself
   };

   std::int64_t NowLocked() const { return _virtualTime ? VirtualClock::Now() : RealNowUs(); }

   // Due timers become ready jobs in due-time order, ties in arming order. Called with `lock`
   // held, which it lets go meanwhile: the delivery functions run and go without it, since the work
   // queue takes its own lock and the queue they hold may go with them. True when it let the lock
   // go: what was notified meanwhile found nobody waiting.
   bool MoveDueTimers(std::unique_lock<std::mutex>& lock) {
      std::vector<std::pair<Functor<void, PoolJob>, PoolJob>> deliveries;
      std::vector<Timer> cancelled;
      const std::int64_t now = NowLocked();
      while (!_timers.empty() && _timers.begin()->first.due <= now) {
         Timer timer = std::move(_timers.begin()->second);
         _timers.erase(_timers.begin());
         if (!timer.item->IsArmed()) {
            cancelled.push_back(std::move(timer));  // nothing to run, but its delivery function goes below
            continue;
         }
         Ref<TimerItem> item = timer.item;
         PoolJob fire{[item] { item->RunIfArmed(); }, std::move(timer.context), {}};
         if (timer.deliver) {
            deliveries.emplace_back(std::move(timer.deliver), std::move(fire));
         } else {
            _ready.push_back(std::move(fire));
            _workCv.notify_one();
         }
      }
      if (deliveries.empty() && cancelled.empty()) {
         return false;
      }
      lock.unlock();
      for (auto& delivery : deliveries) {
         delivery.first(std::move(delivery.second));
      }
      deliveries.clear();
      cancelled.clear();
      lock.lock();
      return true;
   }

   // Outside the lock. A queue's drain among them ends here, so that its queue drops what waits
   // behind it.
   static void DropUnrun(std::deque<PoolJob>& jobs) {
      for (PoolJob& job : jobs) {
         if (job.dropped) {
            job.dropped();
         }
      }
      jobs.clear();
   }

   void RunJob(PoolJob& job) {
      EscapedException escaped;
      if (!RunPoolJob(job, escaped)) {
         RecordEscaped(escaped);
      }
   }

   // threadCount workers that are not blocked, but the bracket adds at most kMaxBlockingThreads.
   int WantedWorkersLocked() const {
      return _threadCount + (_blockedWorkers < kMaxBlockingThreads ? _blockedWorkers : kMaxBlockingThreads);
   }

   void QueueLocked(PoolJob& job) {
      _ready.push_back(std::move(job));
      if (!_shutdown) {
         // In place of threads that could not start before, or that a forked child has not
         // started yet.
         StartTimerThreadLocked();
         if (_liveWorkers < WantedWorkersLocked()) {
            StartWorkersLocked();
         }
      }
      _workCv.notify_one();
   }

   void StartThreadsLocked() {
      StartWorkersLocked();
      StartTimerThreadLocked();
   }

   // Like a worker's, a timer thread that cannot start is tried again: with the next post or arm.
   void StartTimerThreadLocked() {
      if (_manual || _shutdown || _timerThread.joinable()) {
         return;
      }
      try {
         _timerThread = StartTimerThread([this] { TimerLoop(); });
      } catch (const std::system_error& e) {
         LogThreadNotStarted(e);
      }
   }

   void StartWorkersLocked() {
      if (_manual) {
         return;
      }
      JoinLeftWorkersLocked();
      while (_liveWorkers < WantedWorkersLocked() && StartWorkerLocked()) {
      }
   }

   // A thread that cannot start leaves no entry: its work waits for a worker that is there.
   bool StartWorkerLocked() {
      _workers.emplace_back();
      Worker* worker = &_workers.back();
      try {
         worker->thread = StartWorkerThread([this, worker] { WorkerLoop(worker); });
      } catch (const std::system_error& e) {
         _workers.pop_back();
         LogThreadNotStarted(e);
         return false;
      }
      ++_liveWorkers;
      return true;
   }

   static void LogThreadNotStarted(const std::system_error& e) {
      Service::Logger::sDefaultLogger->Log(Service::kLogWarning, "Thread pool could not start a thread: %1",
                                           e.what());
   }

   // Joins the workers that have left, so that their stacks go; the caller's own entry stays.
   void JoinLeftWorkersLocked() {
      for (auto it = _workers.begin(); it != _workers.end();) {
         if (!it->finished || it->thread.get_id() == std::this_thread::get_id()) {
            ++it;
            continue;
         }
         if (it->thread.joinable()) {
            it->thread.join();  // it takes our lock no more
         }
         it = _workers.erase(it);
      }
   }

   Ref<ThreadPoolImpl> LeaveLocked(Worker* worker) {
      worker->finished = true;
      --_liveWorkers;
      _timerCv.notify_one();  // the timer thread joins it
      return std::move(worker->keepAlive);
   }

   // Queued work still runs: workers leave only once the ready list is empty, and when every
   // worker was ended with work left, others start for it. Where none can start, it is dropped.
   void JoinWorkers() {
      while (true) {
         std::vector<std::thread> threads;
         std::deque<PoolJob> dropped;
         {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_liveWorkers == 0 && !_ready.empty()) {
               StartWorkersLocked();
               if (_liveWorkers == 0) {
                  dropped.swap(_ready);
               }
            }
            for (Worker& worker : _workers) {
               if (worker.thread.joinable()) {
                  threads.push_back(std::move(worker.thread));
               }
            }
         }
         DropUnrun(dropped);
         if (threads.empty()) {
            return;
         }
         for (std::thread& thread : threads) {
            JoinOrDetach(thread);
         }
      }
   }

   void WorkerLoop(Worker* worker) {
      tCurrentPool = this;
      std::unique_lock<std::mutex> lock(_mutex);
      while (true) {
         if (_ready.empty()) {
            if (_shutdown || _liveWorkers > WantedWorkersLocked()) {
               break;
            }
            _workCv.wait(lock);
            continue;
         }
         PoolJob job = std::move(_ready.front());
         _ready.pop_front();
         lock.unlock();
         try {
            RunJob(job);
         } catch (...) {
            // Only the unwinding of a thread that its job ended leaves RunJob: the timer thread starts
            // another in its place (at shutdown, JoinWorkers sees to the work left).
            job = PoolJob();
            lock.lock();
            Ref<ThreadPoolImpl> keepAlive = LeaveLocked(worker);
            lock.unlock();
            throw;
         }
         job = PoolJob();  // drop what the job holds before taking the lock again
         lock.lock();
      }
      Ref<ThreadPoolImpl> keepAlive = LeaveLocked(worker);
      lock.unlock();
      // Dropping keepAlive may delete the pool: nothing of it is touched after this point.
   }

   void TimerLoop() {
      std::unique_lock<std::mutex> lock(_mutex);
      while (!_shutdown) {
         StartWorkersLocked();  // joins the workers that left, and replaces those their jobs ended
         if (MoveDueTimers(lock)) {
            continue;  // the clock may have moved, a timer been armed or a worker left meanwhile
         }
         if (_timers.empty() || _virtualTime) {
            _timerCv.wait(lock);
         } else {
            const std::int64_t wait = _timers.begin()->first.due - RealNowUs();
            if (wait > 0) {
               _timerCv.wait_for(lock, std::chrono::microseconds(wait));
            }
         }
      }
   }

   // --- a fork of the process (ProcessFork.h) -------------------------------------------

   void LockForFork() override { _mutex.lock(); }
   void UnlockAfterFork() override { _mutex.unlock(); }

   // The child has none of the parent's threads: it neither wakes nor joins them. The work they
   // were running or would have run is dropped without its destructors, which may reach what
   // those threads held mid-update. The child starts threads of its own once work comes, as in
   // place of threads that could not start.
   void ResetInForkedChild() override {
      RenewInForkedChild(_workCv);
      RenewInForkedChild(_timerCv);
      RenewInForkedChild(_workers);
      RenewInForkedChild(_timerThread);
      RenewInForkedChild(_ready);
      RenewInForkedChild(_timers);
      _liveWorkers = 0;
      _blockedWorkers = 0;
      _blockingCount = 0;
   }

   static void JoinOrDetach(std::thread& thread) {
      if (!thread.joinable()) {
         return;
      }
      if (thread.get_id() == std::this_thread::get_id()) {
         thread.detach();  // shut down from one of our own threads
      } else {
         thread.join();
      }
   }

   const bool _manual;
   const bool _virtualTime;
   const int _threadCount;
   std::uint64_t _clockWaiter = 0;
   mutable std::mutex _mutex;
   std::condition_variable _workCv;
   std::condition_variable _timerCv;
   std::deque<PoolJob> _ready;
   std::map<TimerKey, Timer> _timers;
   std::uint64_t _nextTimerSequence = 0;
   std::list<Worker> _workers;
   std::thread _timerThread;
   int _liveWorkers = 0;
   int _blockedWorkers = 0;  // brackets entered on our own threads
   int _blockingCount = 0;
   bool _shutdown = false;
   std::vector<EscapedException> _escaped;
};

} // namespace

Ref<ThreadPool> ThreadPool::Create(const ThreadPoolOptions& options) {
   return Ref<ThreadPool>(new ThreadPoolImpl(options));
}

} // namespace System
} // namespace Halvek
