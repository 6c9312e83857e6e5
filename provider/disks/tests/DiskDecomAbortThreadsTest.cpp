// Aborts of a disk removal on the application pool's real threads (its own thread count), with
// time on the virtual clock: an abort that rewrites the directory entry waits for retries that
// need a free pool thread, while the other aborts and the removal's end arrive.
#include "DecomEntries.h"
#include "FaultChecks.h"

#include "PyQuarnCommonUtil.h"
#include "halvek/Clock.h"
#include "ostra/cluster-services.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;
using QuarnTest::DecomRecord;
using QuarnTest::DiskEntryWrites;
using QuarnTest::DiskUuid;
using QuarnTest::PutDiskDecomEntry;

const char kTaskId[] = "task-remove";
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kInactivityLimit = 1800 * kSecond;
// Only a safety net: every wait ends as soon as what it waits for has happened.
constexpr auto kBound = std::chrono::seconds(20);

// Spins, yielding, until `condition` holds or the bound has passed.
bool Eventually(const std::function<bool()>& condition) {
   const auto giveUp = std::chrono::steady_clock::now() + kBound;
   while (!condition()) {
      if (std::chrono::steady_clock::now() >= giveUp) {
         return false;
      }
      std::this_thread::yield();
   }
   return true;
}

// The removal's first disk, held on its pool thread until the test lets it go. Should the pool
// stall anyway, Rescue() gives it one more thread for the rest of the test, so that the test
// still ends; End() lets that thread go.
class HeldDisk {
public:
   // On the removal's pool thread.
   void Hold(Halvek::System::ThreadPool* pool) {
      std::unique_lock<std::mutex> lock(_mutex);
      _held = true;
      _changed.notify_all();
      _changed.wait(lock, [this] { return _released || _rescued; });
      if (_rescued) {
         lock.unlock();
         KeepOneMoreThread(pool);
         lock.lock();
      }
      _changed.wait(lock, [this] { return _released; });
   }
   bool WaitHeld() {
      std::unique_lock<std::mutex> lock(_mutex);
      return _changed.wait_for(lock, kBound, [this] { return _held; });
   }
   void Rescue() { Set(_rescued); }
   void Release() { Set(_released); }
   void End() {
      Set(_released);
      Set(_ended);
   }

private:
   void Set(bool& flag) {
      std::lock_guard<std::mutex> lock(_mutex);
      flag = true;
      _changed.notify_all();
   }
   // This thread's blocking bracket adds a thread, which takes up a keeper; the keeper's two
   // brackets make up for itself and keep one thread more until End().
   void KeepOneMoreThread(Halvek::System::ThreadPool* pool) {
      Halvek::System::BlockingScope blocking(pool);
      auto kept = std::make_shared<std::promise<void>>();
      std::future<void> keeping = kept->get_future();
      pool->ScheduleWorkItem([this, pool, kept] {
         Halvek::System::BlockingScope forItself(pool);
         Halvek::System::BlockingScope spare(pool);
         kept->set_value();
         std::unique_lock<std::mutex> lock(_mutex);
         _changed.wait(lock, [this] { return _ended; });
      });
      keeping.wait_for(kBound);
   }

   std::mutex _mutex;
   std::condition_variable _changed;
   bool _held = false;
   bool _rescued = false;
   bool _released = false;
   bool _ended = false;
};

class DiskDecomAbortThreadsTest : public QuarnTest::DecomFixture {
protected:
   DiskDecomAbortThreadsTest() { poolMode = "virtual-clock"; }

   void SetUp() override {
      DecomFixture::SetUp();
      provider->InvalidateHostConfigInfoCache();
      host.AddGroup("s0", {"h0", "h1", "h2"});
      Mosk::HostDaemon::Get().AddTask(kTaskId);
      task = new QuarnAsyncTask(kTaskId);
      start = Halvek::System::GetMonotonicTimeUs();
   }
   void TearDown() override {
      held.End();
      UlkCtl::Quarn::SimHost::SetCallHook(UlkCtl::Quarn::SimHost::CallHook());
      DecomFixture::TearDown();
   }

   // True once the threads have taken up all work queued so far: a marker queued behind it runs.
   bool ThreadsTookUpQueuedWork() {
      auto ran = std::make_shared<std::promise<void>>();
      std::future<void> seen = ran->get_future();
      pool->ScheduleWorkItem([ran] { ran->set_value(); });
      return seen.wait_for(kBound) == std::future_status::ready;
   }
   // Moves the clock to `offset` after the test's start; the timers due by then are taken up.
   bool StepTo(std::int64_t offset) {
      pool->AdvanceClock(start + offset - Halvek::System::GetMonotonicTimeUs());
      return ThreadsTookUpQueuedWork();
   }
   // Moves the clock from one armed timer to the next until `condition` holds, for at most a
   // minute of virtual time.
   bool DriveUntil(const std::function<bool()>& condition) {
      const std::int64_t until = Halvek::System::GetMonotonicTimeUs() + 60 * kSecond;
      return Eventually([&] {
         if (condition()) {
            return true;
         }
         const std::int64_t delay = pool->GetNextTimerDelay();
         if (delay >= 0 && Halvek::System::GetMonotonicTimeUs() + delay <= until) {
            pool->AdvanceClock(delay);
            EXPECT_TRUE(ThreadsTookUpQueuedWork());
         }
         return false;
      });
   }
   static std::size_t FailedWrites() { return Sim::Events("norvex").size(); }

   HeldDisk held;
   Halvek::Ref<QuarnAsyncTask> task;
   std::int64_t start = 0;
};

// The removal's time-out rewrites the entry and keeps getting "Already exists"; meanwhile the
// task monitor reports the user's cancel, the inactivity timer fires and the removal's disk ends,
// so that every base thread of the pool waits for the time-out's retries.
TEST_F(DiskDecomAbortThreadsTest, AnAbortRetryingItsWriteStallsNoOtherWorkAndEveryAbortFinishes) {
   provider->RescheduleDiskDecomAbortTimer(0);
   ASSERT_TRUE(StepTo(kInactivityLimit - 5 * kSecond));
   PutDiskDecomEntry(DiskUuid(9), DecomRecord(3));
   Sim::SetSetting("norvex.write", "10");
   Sim::SetSetting("norvex.write.status", "0x0bad0005");
   auto calls = std::make_shared<int>(0);
   UlkCtl::Quarn::SimHost::SetCallHook([this, calls](const std::string& called) {
      if (called == "RemoveDiskWithProgress" && ++*calls == 1) {
         held.Hold(pool);
      }
   });
   std::promise<Halvek::Ref<Brask::MethodFault>> removal;
   std::future<Halvek::Ref<Brask::MethodFault>> removalEnded = removal.get_future();
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([this, &removal] {
      Halvek::Ref<Brask::Any> result;
      removal.set_value(QuarnTest::FaultOf(
         [&] { provider->RemoveDisk(host.Disks({"h0", "h1"}).GetPtr(), nullptr, 1, task, result); }));
   });
   ASSERT_TRUE(held.WaitHeld());
   Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);

   // The time-out, 1 s after the removal started, writes first.
   EXPECT_TRUE(StepTo(kInactivityLimit - 4 * kSecond));
   EXPECT_TRUE(Eventually([] { return FailedWrites() == 1; }));
   // The monitor's first check, 4 s after the removal started, takes the cancel.
   EXPECT_TRUE(StepTo(kInactivityLimit - kSecond));
   EXPECT_TRUE(Eventually([this] { return Lines("Call task cancel callback for task-remove") == 1; }));
   const bool threadLeft = StepTo(kInactivityLimit);
   EXPECT_TRUE(threadLeft) << "no pool thread is left for the write's retry";
   if (!threadLeft) {
      held.Rescue();
   }
   held.Release();
   EXPECT_TRUE(Eventually([this] { return Lines("Waiting for the abort of the disk decommission operation") == 1; }));

   // Each retry runs 3 s after the answer before it, until the write is stored.
   EXPECT_TRUE(DriveUntil([&] { return removalEnded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
   ASSERT_EQ(removalEnded.wait_for(kBound), std::future_status::ready);
   const Halvek::Ref<Brask::MethodFault> fault = removalEnded.get();
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("RemoveDiskWithProgress"), 1u);
   EXPECT_EQ(FailedWrites(), 10u);
   EXPECT_EQ(Lines("Receiving status: Already exists, schedule retry 9"), 1u);
   // The time-out's write, then the inactivity timer's; the cancel writes too unless the
   // removal had ended by the time it had the lock.
   EXPECT_TRUE(Eventually([] { return DiskEntryWrites().size() >= 2; }));
   EXPECT_TRUE(Eventually([this] { return Lines("Done all existing items") == 1; }));
   EXPECT_FALSE(provider->IsDecomInProgress());
   EXPECT_EQ(Lines("Failed to update decommission state entry in NORVEX"), 0u);
}

// A cancel reported after its removal ended finds nothing to abort and returns while another
// abort still waits for its write's retry: it never waits for the abort lock.
TEST_F(DiskDecomAbortThreadsTest, ALateCancelReturnsWhileAnotherAbortWaitsForItsRetry) {
   provider->RescheduleDiskDecomAbortTimer(0);
   ASSERT_TRUE(StepTo(kInactivityLimit - 3 * kSecond));
   UlkCtl::Quarn::SimHost::SetCallHook([](const std::string& called) {
      if (called == "RemoveDiskWithProgress") {
         Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);
      }
   });
   Halvek::Ref<Brask::Any> result;
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   ASSERT_NE(dynamic_cast<Brask::DataArray<Ostra::Quarn::Host::DiskResult>*>(result.GetPtr()), nullptr);
   PutDiskDecomEntry(DiskUuid(9), DecomRecord(3));
   Sim::SetSetting("norvex.write", "1");
   Sim::SetSetting("norvex.write.status", "0x0bad0005");

   // The inactivity timer's abort gets "Already exists" and waits 3 s for its retry.
   EXPECT_TRUE(StepTo(kInactivityLimit));
   EXPECT_TRUE(Eventually([] { return FailedWrites() == 1; }));
   // The monitor's check, 4 s after the removal started, reports the cancel.
   EXPECT_TRUE(StepTo(kInactivityLimit + kSecond));
   EXPECT_TRUE(Eventually([this] { return Lines("Done all existing items") == 1; }));
   EXPECT_EQ(Lines("The disk decommission operation has ended; nothing to abort"), 1u);
   EXPECT_TRUE(DiskEntryWrites().empty());

   EXPECT_TRUE(DriveUntil([] { return DiskEntryWrites().size() == 1; }));
   EXPECT_EQ(Lines("Cancelling in-progress disk decommissing operation"), 0u);
}

} // namespace
