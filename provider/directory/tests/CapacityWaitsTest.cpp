// Capacity updates of new disks whose status entries the object manager has not written yet: each
// waits for its entry on a pool thread, which must neither keep the pool from other work nor the
// exit from ending.
#include "CapacityWaitsFixture.h"

#include "halvek/Clock.h"
#include "halvek/ThreadPoolTest.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using QuarnTest::CapacityWaitsFixture;

constexpr std::int64_t kSecond = 1000000;
constexpr int kPoolThreads = 4;

class CapacityWaitThreadsTest : public QuarnTest::CapacityWaitThreadsFixture {
protected:
   bool RunsOnThePool() {
      auto ran = std::make_shared<std::promise<void>>();
      std::future<void> seen = ran->get_future();
      pool->ScheduleWorkItem([ran] { ran->set_value(); });
      return seen.wait_for(std::chrono::milliseconds(kBoundMs)) == std::future_status::ready;
   }
};

TEST_F(CapacityWaitThreadsTest, AWorkItemPostedWhileEveryThreadIsInACapacityWaitRunsAtOnce) {
   PostUpdatesOfNewDisks(kPoolThreads + 2);
   ASSERT_TRUE(WaitsInProgress(kPoolThreads));
   EXPECT_TRUE(RunsOnThePool());
   // The updates queued behind the first ones wait too, each on a thread of its own.
   EXPECT_TRUE(WaitsInProgress(kPoolThreads + 2));
}

TEST_F(CapacityWaitThreadsTest, AStatusEntryThatAppearsDuringAWaitQueuesTheRefreshAtOnce) {
   const std::vector<QUARNUUID> disks = PostUpdatesOfNewDisks(kPoolThreads + 2);
   ASSERT_TRUE(WaitsInProgress(kPoolThreads));
   const std::size_t refreshes = DaemonCalls("refreshQuarnDatastore");
   PutStatusEntry(disks.front());
   EXPECT_TRUE(QuarnTest::WaitBounded([&] { return DaemonCalls("refreshQuarnDatastore") > refreshes; }));
   EXPECT_EQ(Lines("NORVEX failed to get status entry"), 0u);
}

TEST_F(CapacityWaitThreadsTest, ManyUpdatesWaitOnABoundedNumberOfThreadsAndEveryOneEnds) {
   constexpr int kDisks = 200;
   const long threadsBefore = Halvek::System::Test::ProcessThreadCount();
   PostUpdatesOfNewDisks(kDisks);
   ASSERT_TRUE(WaitsInProgress(kPoolThreads));
   EXPECT_TRUE(RunsOnThePool());
   long most = threadsBefore;
   // Each move of the clock times out the waits in progress; the updates behind them wait next.
   EXPECT_TRUE(QuarnTest::WaitBounded([&] {
      most = std::max(most, Halvek::System::Test::ProcessThreadCount());
      pool->AdvanceClock(10 * kSecond);
      return Lines("Retry timed out to get status entry for disk ") == kDisks;
   }));
   EXPECT_LE(most - threadsBefore, Halvek::System::ThreadPool::kMaxBlockingThreads);
   EXPECT_TRUE(RunsOnThePool());
}

// On the manual pool, which the exiting thread drives: its timed waits move the virtual clock.
class CapacityWaitsExitTest : public CapacityWaitsFixture {};

TEST_F(CapacityWaitsExitTest, TheExitEndsTheWaitsInProgressAndQueuedAtOnceAndNothingIsPosted) {
   QUARNUUID waiting = Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-0000000000ff");
   PutDiskEntry(waiting, false);
   std::thread inProgress([&] { provider->PostCapacityUpdate(0, waiting); });
   ASSERT_TRUE(WaitsInProgress(1));
   PostUpdatesOfNewDisks(3);  // left for the pool's shutdown
   const std::size_t refreshes = DaemonCalls("refreshQuarnDatastore");
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();

   provider->EndWaitsForExit();
   // The threads of a real pool run what is queued at its shutdown.
   RunAll();
   inProgress.join();

   EXPECT_LT(Halvek::System::GetMonotonicTimeUs() - start, kSecond);
   EXPECT_EQ(Norvex::Test::WaitsInProgress(), 0);
   EXPECT_EQ(Lines("The service is stopping; no capacity update for disk "), 4u);
   EXPECT_EQ(Lines("NORVEX failed to get status entry"), 0u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), refreshes);
}

} // namespace
