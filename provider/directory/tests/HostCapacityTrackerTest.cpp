/*
 * Runs a capacity tracker against a simulated host and checks which eight totals it publishes, how
 * often, and what its disk and group caches hold afterwards. The fixture starts with one
 * publication out and two disks in separate groups: D(1) adds 1000 100 1100 110 10 1 2 3 and D(2)
 * adds 2000 300 2200 330 20 4 5 6, together 3000 400 3300 440 30 5 7 9. A test usually alters an
 * entry through Change and calls RunAll before it looks at publications. Single changes sit in a
 * table run by one parameterized test; longer sequences have tests of their own.
 */
#include "CapacityTrackerHost.h"

#include "SubscrMgr.h"
#include "sim/SimHost.h"

#include <functional>

namespace {

using QuarnTest::CapacityText;
using QuarnTest::CapacityTrackerHostTest;

struct EdgeCase {
   // Becomes the last part of the generated test's name, so it has to be unique in the table and
   // made of letters, digits and underscores.
   const char* name;
   // Takes the base fixture because the derived one has this struct as its parameter type and is
   // declared after it.
   std::function<void(CapacityTrackerHostTest&)> act;
   std::uint32_t publications;  // after the first one
   // Totals expected at the end of the case. Where no publication is due these are still the
   // opening totals.
   const char* published;
   std::size_t disks;
};

// Reaches the fixture's helpers from the table.
class CapacityEdgeCaseTest : public CapacityTrackerHostTest, public ::testing::WithParamInterface<EdgeCase> {
public:
   void Act() { GetParam().act(*this); }
   using CapacityTrackerHostTest::C;
   using CapacityTrackerHostTest::Change;
   using CapacityTrackerHostTest::D;
   using CapacityTrackerHostTest::host;
   using CapacityTrackerHostTest::pool;
   using CapacityTrackerHostTest::RunAll;
   using CapacityTrackerHostTest::tracker;
};

// The cast holds because Act() passes its own object; a plain CapacityTrackerHostTest must not be
// handed in here.
CapacityEdgeCaseTest& Self(CapacityTrackerHostTest& test) { return static_cast<CapacityEdgeCaseTest&>(test); }

// The first two cases lie on either side of the publishing threshold. D(1) going from 100 to 150
// brings the use from 400 to 450 and is published; going to 130 would make 430, which is held
// back, so the stored use stays 400.
const EdgeCase kEdgeCases[] = {
   {"UseMovingPastTheThresholdPublishes",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutDiskStatus(Self(t).D(1), 150, 110); }); },
    1, "3000 450 3300 440 30 5 7 9", 2},
   {"UseWithinBothBoundsIsNotPublished",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutDiskStatus(Self(t).D(1), 130, 110); }); },
    0, "3000 400 3300 440 30 5 7 9", 2},
   {"TheFirstCheckAfterTheTimeOutPublishes",
    [](CapacityTrackerHostTest& t) {
       auto& s = Self(t);
       s.Change([&] { return s.host.PutDiskStatus(s.D(1), 130, 110); });
       // The clock stops one step short of 3600 steps of 1000000, so the change to 131 is still
       // held back. The last step lets the change to 132 through, and the published use is 132 +
       // 300 = 432.
       s.pool->AdvanceClock(3599LL * 1000000);
       s.Change([&] { return s.host.PutDiskStatus(s.D(1), 131, 110); });
       s.pool->AdvanceClock(1000000);
       s.Change([&] { return s.host.PutDiskStatus(s.D(1), 132, 110); });
    },
    1, "3000 432 3300 440 30 5 7 9", 2},
   {"AnUnhealthyCacheDeviceTakesItsGroupOut",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutHealth(Self(t).C(1), 0x10); }); },
    1, "2000 300 2200 330 20 4 5 6", 2},
   {"AHealthyCacheDeviceBringsItsGroupBack",
    [](CapacityTrackerHostTest& t) {
       auto& s = Self(t);
       s.Change([&] { return s.host.PutHealth(s.C(1), 0x40); });
       // Lets the removal be published by itself before the device recovers, which gives the two
       // publications the case expects.
       s.RunAll();
       s.Change([&] { return s.host.PutHealth(s.C(1), 0x00); });
    },
    2, "3000 400 3300 440 30 5 7 9", 2},
   {"HealthFlag0x08LeavesADiskHealthy",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutHealth(Self(t).D(1), 0x08); }); },
    0, "3000 400 3300 440 30 5 7 9", 2},
   {"HealthFlag0x10TakesADiskOut",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutHealth(Self(t).D(1), 0x10); }); },
    1, "2000 300 2200 330 20 4 5 6", 2},
   {"ANodeWithoutCapacityPublishesZeros",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutNode(0x2); }); }, 1,
    "0 0 0 0 0 0 0 0", 2},
   {"OtherNodeFlagsChangeNothing",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutNode(0x1 | 0x4); }); }, 0,
    "3000 400 3300 440 30 5 7 9", 2},
   {"ADecommissionStatePublishesZeros",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutNodeDecomState(3); }); }, 1,
    "0 0 0 0 0 0 0 0", 2},
   {"ADecommissionStateBackToZeroPublishesTheTotalsAgain",
    [](CapacityTrackerHostTest& t) {
       auto& s = Self(t);
       // State 6 withdraws the capacity just as state 3 does in the case before; the return to 0
       // then restores the full totals.
       s.Change([&] { return s.host.PutNodeDecomState(6); });
       s.RunAll();
       s.Change([&] { return s.host.PutNodeDecomState(0); });
    },
    2, "3000 400 3300 440 30 5 7 9", 2},
   {"ARestoreOfANodeWithoutCapacityPublishesZeros",
    [](CapacityTrackerHostTest& t) {
       auto& s = Self(t);
       // Written without Change, so it is the restore started by the next line that has to find
       // the node's flag.
       s.host.PutNode(0x2);
       s.host.NotifyStatus(*s.tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
    },
    1, "0 0 0 0 0 0 0 0", 2},
   {"ACacheDeviceNeverEntersTheDiskCache",
    [](CapacityTrackerHostTest& t) { Self(t).Change([&] { return Self(t).host.PutCacheDevice(Self(t).C(3), 999); }); },
    0, "3000 400 3300 440 30 5 7 9", 2},
   {"DeduplicatingDisksShareTheGroupsTransientUse",
    [](CapacityTrackerHostTest& t) {
       auto& s = Self(t);
       // Both disks report 500 for the group they share and 7 and 9 for themselves. The last total
       // becomes 9 + 500 = 509: the group's figure counts once, not twice, and the disks' own
       // figures stay out of it.
       s.host.PutDiskUsage(s.D(3), 0, 0, 7, 500);
       s.host.PutDiskUsage(s.D(4), 0, 0, 9, 500);
       s.Change([&] { return s.host.PutDisk(s.D(3), s.C(3), 100, 0, 0, 1); });
       s.RunAll();
       s.Change([&] { return s.host.PutDisk(s.D(4), s.C(3), 1000, 0, 0, 1); });
    },
    2, "4100 400 3300 440 30 5 7 509", 4},
   {"AnOverflowRebuildsEverythingAndPublishesOnce",
    [](CapacityTrackerHostTest& t) {
       auto& s = Self(t);
       // Neither write goes through Change; the rebuild after the overflow has to pick up both.
       // Use becomes 900 + 300 = 1200 and capacity 3000 + 500 = 3500, in a single publication.
       s.host.PutDiskStatus(s.D(1), 900, 110);
       s.host.PutDisk(s.D(5), s.C(2), 500);
       s.host.NotifyStatus(*s.tracker, NorvexEntryTypes::kDiskStatus, NORVEX_OVERFLOW);
    },
    1, "3500 1200 3300 440 30 5 7 9", 3},
};

// The stored entry is compared as well as the last publication, so a total that was published but
// not written to the host, or the reverse, fails the case.
TEST_P(CapacityEdgeCaseTest, PublishesWhatTheChangeCallsFor) {
   Act();
   RunAll();
   // The added 1 is the publication the fixture has already seen before the case acts.
   EXPECT_EQ(Publications(), 1 + GetParam().publications);
   EXPECT_EQ(CapacityText(LastPublished()), GetParam().published);
   EXPECT_EQ(CapacityText(host.StoredCapacity()), GetParam().published);
   EXPECT_EQ(tracker->DiskCacheCount(), GetParam().disks);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapacityEdgeCaseTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

using HostCapacityTrackerTest = CapacityTrackerHostTest;

// Deleting the disk removes its share but keeps its group, so two groups remain. Deleting the
// cache device then drops an empty group: the totals don't move, and the publication count stays
// at the opening one plus one.
TEST_F(HostCapacityTrackerTest, ADiskDeletedThenItsCacheDevice) {
   Delete(d1);
   RunAll();
   EXPECT_EQ(CapacityText(LastPublished()), "2000 300 2200 330 20 4 5 6");
   EXPECT_EQ(tracker->DiskCacheCount(), 1u);
   EXPECT_EQ(tracker->DiskGroupCacheCount(), 2u);
   Delete(c1);
   RunAll();
   EXPECT_EQ(tracker->DiskGroupCacheCount(), 1u);
   EXPECT_EQ(Current(), "2000 300 2200 330 20 4 5 6");
   EXPECT_EQ(Publications(), 2u);
}

// Losing the group takes the disk's share out of the totals, while the disk itself stays in the
// disk cache until its own deletion arrives.
TEST_F(HostCapacityTrackerTest, TheCacheDeviceDeletedBeforeItsDisks) {
   Delete(c1);
   RunAll();
   EXPECT_EQ(CapacityText(LastPublished()), "2000 300 2200 330 20 4 5 6");
   EXPECT_EQ(tracker->DiskGroupCacheCount(), 1u);
   // The disk has no group left to carry its change to.
   Change([&] { return host.PutDiskStatus(D(1), 800, 110); });
   Change([&] { return host.PutHealth(D(1), 0x10); });
   // One line for the status change and one for the health change. Neither may bring the disk back
   // into the totals.
   EXPECT_EQ(Lines("not in cache", 3), 2u);
   EXPECT_EQ(Current(), "2000 300 2200 330 20 4 5 6");
   Delete(d1);
   RunAll();
   EXPECT_EQ(tracker->DiskCacheCount(), 1u);
   EXPECT_EQ(Current(), "2000 300 2200 330 20 4 5 6");
   EXPECT_EQ(Publications(), 2u);
   // An entry the tracker never had.
   Delete(d1);
   // Exactly one such line also proves that the earlier deletion of d1 did find the disk in the
   // cache.
   EXPECT_EQ(Lines("delete uuid: " + QuarnUuidToText(D(1)) + " not in cache", 3), 1u);
}

TEST_F(HostCapacityTrackerTest, TheDiskStatusSubscriptionDisabledEmptiesBothCaches) {
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDisk, NORVEX_IS_DISABLED);
   EXPECT_EQ(tracker->DiskCacheCount(), 2u);
   // Disabling the disk subscription left both disks cached; disabling this one clears them. The
   // zeros are checked without RunAll, so they must be out by the time this call returns.
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_DISABLED);
   EXPECT_EQ(tracker->DiskCacheCount(), 0u);
   EXPECT_EQ(tracker->DiskGroupCacheCount(), 0u);
   EXPECT_EQ(Current(), "0 0 0 0 0 0 0 0");
   EXPECT_EQ(CapacityText(LastPublished()), "0 0 0 0 0 0 0 0");
   // The caches come back with the next activation.
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   RunAll();
   EXPECT_EQ(tracker->DiskCacheCount(), 2u);
   EXPECT_EQ(CapacityText(LastPublished()), kBaseCapacity);
}

TEST_F(HostCapacityTrackerTest, AFailedInfoReadKeepsTheOldValues) {
   // The failure is used up by the first read, which is why the second, identical change below
   // succeeds without the setting being cleared.
   Sim::SetSetting("norvex.NORVEX_FindFullEntryByHeaderForCluster", "1");
   Sim::ClearEvents();
   Change([&] { return host.PutDiskStatus(D(1), 900, 110); });
   EXPECT_EQ(Current(), kBaseCapacity);
   EXPECT_EQ(Lines("UponNorvexEntryUpdateOK type: DISK_STATUS uuid: " + QuarnUuidToText(D(1)) + " status: ", 3), 1u);
   const std::vector<Sim::Event> warnings = Sim::Events("garvo.warning");
   ASSERT_EQ(warnings.size(), 1u);
   EXPECT_EQ(warnings[0].text.find("Error retrieving full DISK_STATUS for " + QuarnUuidToText(D(1)) + ": "), 0u);
   // The next notification reads the entry as it is now.
   Change([&] { return host.PutDiskStatus(D(1), 900, 110); });
   RunAll();
   EXPECT_EQ(CapacityText(LastPublished()), "3000 1200 3300 440 30 5 7 9");
}

// The stored flag 0x10 would keep the disk out, but the query that would reveal it fails. The disk
// is then counted, and capacity rises from 3000 to 4000.
TEST_F(HostCapacityTrackerTest, AFailedHealthQueryOfANewDiskCountsItHealthy) {
   host.PutHealth(D(3), 0x10);
   Sim::SetSetting("norvex.NORVEX_FindFullEntryByQuery", "1");
   Sim::ClearEvents();
   Change([&] { return host.PutDisk(D(3), C(1), 1000); });
   EXPECT_EQ(Current(), "4000 400 3300 440 30 5 7 9");
   // The disk has no status or usage entry yet either.
   const std::vector<Sim::Event> warnings = Sim::Events("garvo.warning");
   ASSERT_EQ(warnings.size(), 3u);
   // Health is asked first and takes the injected failure; the status query after it runs normally
   // and finds no entry.
   EXPECT_EQ(warnings[1].text.find("Error querying DISK_STATUS for " + QuarnUuidToText(D(3)) + ": Not found"), 0u);
   EXPECT_EQ(warnings[0].text.find("Failed to query health entry for disk " + QuarnUuidToText(D(3)) + ": "), 0u);
}

TEST_F(HostCapacityTrackerTest, AnOverflowIsLoggedCountedAndTimed) {
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_OVERFLOW);
   EXPECT_EQ(Lines("UponNorvexEntryUpdate overflow: ", 3), 1u);
   EXPECT_EQ(tracker->GetStats().GetOverflowCount(), 1u);
   EXPECT_EQ(tracker->GetStats().GetCount(1, QuarnCapacity::CapacityUpdateStats::kEoverflow, 0), 1u);
}

TEST_F(HostCapacityTrackerTest, ARestoreWithoutTheNodeEntryStopsWithEmptyCaches) {
   // PutNode returns the entry it writes, which is how the test gets hold of the node entry to
   // remove it.
   host.Remove(host.PutNode(0));
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   EXPECT_EQ(Lines("RestoreCapacityCache Failed to find norvex node entry: ", 3), 1u);
   EXPECT_EQ(tracker->DiskCacheCount(), 0u);
   EXPECT_EQ(tracker->DiskGroupCacheCount(), 0u);
   // The restore gives up at the node entry, so no complaint about the decommission entry may
   // follow.
   EXPECT_EQ(Lines("RestoreCapacityCache Failed to find norvex node_decomm_state entry: ", 4), 0u);
}

TEST_F(HostCapacityTrackerTest, ChangesAreLoggedWithTheirEntry) {
   // Use moves from 300 to 301, and even so small a change has to be logged as not skipped.
   Change([&] { return host.PutDiskStatus(D(2), 301, 330); });
   EXPECT_EQ(Lines("UponNorvexEntryUpdateOK type: DISK_STATUS uuid: " + QuarnUuidToText(D(2)) + " skip: false", 6), 1u);
   Delete(d2);
   EXPECT_EQ(Lines("UponNorvexEntryUpdateNotFound type: DISK uuid: " + QuarnUuidToText(D(2)), 6), 1u);
}

} // namespace
