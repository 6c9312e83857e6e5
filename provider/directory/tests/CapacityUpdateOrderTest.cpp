// Capacity updates while many new disks wait for their status entries: a disk whose entry is
// there waits for none of them, and the waiting ones end in the order they came.
#include "CapacityWaitsFixture.h"

#include "halvek/Clock.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kSecond = 1000000;
// The directory wait an update makes, and the three of them before it gives up.
constexpr std::int64_t kWaitUs = 10 * kSecond;
constexpr std::int64_t kThreeWaitsUs = 3 * kWaitUs;
// The capacity updates that wait at once, half of what the pool's blocking bracket adds.
constexpr int kWaitSlots = Halvek::System::ThreadPool::kMaxBlockingThreads / 2;
constexpr int kDisks = 200;

const char kFailedWait[] = "NORVEX failed to get status entry for disk ";
const char kGaveUp[] = "Retry timed out to get status entry for disk ";

class CapacityUpdateOrderTest : public QuarnTest::CapacityWaitThreadsFixture {
protected:
   static std::int64_t Now() { return Halvek::System::GetMonotonicTimeUs(); }

   // Times the waits in progress out, then moves the clock over the pauses between waits until
   // every slot (or every update left) waits again. Returns how many waits it timed out.
   int TimeOutTheWaitsInProgress() {
      const int waiting = Norvex::Test::WaitsInProgress();
      const std::size_t failed = Lines(kFailedWait) + static_cast<std::size_t>(waiting);
      pool->AdvanceClock(kWaitUs);
      const bool settled = QuarnTest::WaitBounded([&] {
         if (Lines(kFailedWait) < failed) {
            return false;
         }
         pool->AdvanceClock(1);
         const int left = kDisks - static_cast<int>(Lines(kGaveUp));
         return Norvex::Test::WaitsInProgress() == std::min(kWaitSlots, left);
      });
      EXPECT_TRUE(settled);
      return waiting;
   }
};

TEST_F(CapacityUpdateOrderTest, ADiskWhoseStatusEntryIsThereIsRefreshedAtOnceBehindManyWaits) {
   PostUpdatesOfNewDisks(kDisks);
   ASSERT_TRUE(WaitsInProgress(kWaitSlots));
   const std::size_t refreshes = DaemonCalls("refreshQuarnDatastore");
   const QUARNUUID ready = Norvex::Test::UuidFromText("5eed0000-0000-0000-0000-000000000001");
   PutStatusEntry(ready);
   PostUpdateOfNewDisk(ready);

   // The clock stands still: not one of the waits queued before it has timed out.
   EXPECT_TRUE(QuarnTest::WaitBounded([&] {
      return Lines("Capacity update triggered for " + Norvex::Test::UuidToText(ready)) == 1 &&
             DaemonCalls("refreshQuarnDatastore") > refreshes;
   }));
   EXPECT_EQ(Norvex::Test::WaitsInProgress(), kWaitSlots);
}

TEST_F(CapacityUpdateOrderTest, WaitingUpdatesEndInTheOrderTheyCameEachAfterItsOwnThreeWaits) {
   const std::vector<QUARNUUID> disks = PostUpdatesOfNewDisks(kDisks);
   ASSERT_TRUE(WaitsInProgress(kWaitSlots));
   const std::int64_t start = Now();
   std::map<std::string, std::int64_t> endedAfter;  // by disk
   std::size_t ended = 0;
   int mostWaiting = 0;
   // Twice the time the waits take with every slot busy.
   while (ended < disks.size() && Now() - start <= 2 * kDisks * kThreeWaitsUs / kWaitSlots) {
      mostWaiting = std::max(mostWaiting, TimeOutTheWaitsInProgress());
      const std::vector<Halvek::Service::CaptureLogSink::Line> lines = log->Find(kGaveUp);
      for (; ended < lines.size(); ++ended) {
         const std::string& text = lines[ended].text;
         endedAfter.emplace(text.substr(text.find(kGaveUp) + sizeof kGaveUp - 1), Now() - start);
      }
   }
   EXPECT_LE(mostWaiting, kWaitSlots);
   std::vector<std::int64_t> endOfDisk;  // in the order the updates came
   for (const QUARNUUID& disk : disks) {
      const auto end = endedAfter.find(Norvex::Test::UuidToText(disk));
      ASSERT_NE(end, endedAfter.end()) << Norvex::Test::UuidToText(disk);
      endOfDisk.push_back(end->second);
   }
   // The first ones end with their own three waits, not behind the first waits of later ones.
   const auto firstOnes = std::minmax_element(endOfDisk.begin(), endOfDisk.begin() + kWaitSlots);
   EXPECT_GE(*firstOnes.first, kThreeWaitsUs);
   EXPECT_LT(*firstOnes.second, kThreeWaitsUs + kSecond);
   // First come, first done.
   EXPECT_TRUE(std::is_sorted(endOfDisk.begin(), endOfDisk.end()));
}

} // namespace
