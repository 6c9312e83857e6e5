/*
 * Checks how capacity updates are sorted into duration buckets and entry kinds, and how a
 * 300-second timer writes the counts to the log as a table. The first two tests call the static
 * functions of the statistics directly. The others drive a tracker with notifications, move the
 * pool's clock by hand and read the table back from the captured log.
 */
#include "CapacityTrackerFixture.h"

#include "sim/SimHost.h"

namespace {

using QuarnCapacity::CapacityUpdateStats;
using QuarnTest::CapacityTrackerFixture;

constexpr std::int64_t kPeriodUs = 300LL * 1000000;

// A duration goes into the first bucket whose power of two it does not exceed, so the upper bounds
// are inclusive: 4 gives bucket 2 and 5 gives bucket 3. Negative durations land in bucket 0, and
// what lies above 16384 shares bucket 15, even 2^40.
TEST(CapacityUpdateStatsTest, DurationsFallIntoPowerOfTwoBuckets) {
   const std::pair<std::int64_t, int> cases[] = {{0, 0},   {1, 0},      {2, 1},      {3, 2},      {4, 2},
                                                 {5, 3},   {1024, 10},  {1025, 11},  {16384, 14}, {16385, 15},
                                                 {-1, 0},  {1LL << 40, 15}};
   for (const auto& c : cases) {
      EXPECT_EQ(CapacityUpdateStats::BucketOf(c.first), c.second) << c.first;
   }
}

TEST(CapacityUpdateStatsTest, EntryTypesMapToTheirKindsAndOthersCountAsDisk) {
   const std::pair<std::uint8_t, int> cases[] = {{4, 0}, {16, 1}, {15, 2}, {7, 3}, {3, 4}, {24, 5}, {34, 0}, {62, 0}};
   for (const auto& c : cases) {
      EXPECT_EQ(CapacityUpdateStats::KindOf(c.first), c.second) << int(c.first);
   }
}

class CapacityStatsTimerTest : public CapacityTrackerFixture {
protected:
   // The tracker that the fixture builds has no timer, so the setting has to be on before a new
   // tracker takes its place.
   void WithTimer() {
      Sim::SetSetting("ulkctl.feature.NewCapacityApproach", "1");
      tracker.reset(new QuarnCapacity::HostCapacityTracker());
   }
   std::vector<Halvek::Service::CaptureLogSink::Line> Printed() const {
      return log->Find("NorvexUpdateHistoBuckets(100us)");
   }
};

TEST_F(CapacityStatsTimerTest, WithoutTheNewCapacityApproachThereIsNoTimer) {
   EXPECT_FALSE(tracker->HasStatsTimer());
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

TEST_F(CapacityStatsTimerTest, Every300SecondsTheStatisticsAreLoggedAndTheTimerArmedAgain) {
   WithTimer();
   ASSERT_TRUE(tracker->HasStatsTimer());
   EXPECT_EQ(pool->GetNextTimerDelay(), kPeriodUs);
   // A change of a disk the tracker does not know, and a removal.
   const NORVEX_EntryHeader status = host.PutDiskStatus(QuarnTest::CapacityHost::Uuid('d', 9), 5);
   // The same change sent twice counts twice, which gives the 2 in the diskStatus row; the removal
   // below gives the 1 in the disk row under "not found".
   host.Notify(*tracker, status);
   host.Notify(*tracker, status);
   host.Notify(*tracker, host.PutDisk(QuarnTest::CapacityHost::Uuid('d', 9), QUARNUUID{}, 1), NORVEX_NOT_FOUND);

   // One microsecond short of the period nothing is printed, so the step after it pins the exact
   // moment.
   pool->AdvanceClock(kPeriodUs - 1);
   EXPECT_TRUE(Printed().empty());
   pool->AdvanceClock(1);
   const auto printed = Printed();
   ASSERT_EQ(printed.size(), 1u);
   EXPECT_EQ(printed[0].level, 5);
   const std::string& text = printed[0].text;
   EXPECT_EQ(text.find("\nNorvexUpdateHistoBuckets(100us)         <1        <2        <4        <8        "), 0u)
      << text;
   EXPECT_NE(text.find("<8192     <16384    <infinite \n"), std::string::npos) << text;
   EXPECT_NE(text.find("\ndisk                not found           1         0         "), std::string::npos) << text;
   EXPECT_NE(text.find("\ndiskStatus          ok                  2         0         "), std::string::npos) << text;
   // Only used cells have a row.
   EXPECT_EQ(text.find("eoverflow "), std::string::npos) << text;
   EXPECT_EQ(text.find("healthStatus"), std::string::npos) << text;
   // The total starts with a capital E, so the case-sensitive search above for an "eoverflow " row
   // does not hit it.
   EXPECT_NE(text.find("\n\nEoverflowCount: 0                   \n"), std::string::npos) << text;
   EXPECT_NE(text.find("\nPublishHostCapacity: 0                   \n"), std::string::npos) << text;
   EXPECT_NE(text.find("\nDiskEntryCount: "), std::string::npos) << text;
   EXPECT_NE(text.find(" DiskGroupEntryCount: "), std::string::npos) << text;
   EXPECT_NE(text.find("\nDiskCacheCount: 0                    DiskGroupCacheCount: 0                   \n"),
             std::string::npos)
      << text;
   EXPECT_EQ(pool->GetNextTimerDelay(), kPeriodUs);
   pool->AdvanceClock(kPeriodUs);
   EXPECT_EQ(Printed().size(), 2u);
}

TEST_F(CapacityStatsTimerTest, TheDestructorCancelsTheTimer) {
   WithTimer();
   tracker.reset();
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   // A timer that outlived the tracker would fire within this period and print.
   pool->AdvanceClock(kPeriodUs);
   EXPECT_TRUE(Printed().empty());
}

} // namespace
