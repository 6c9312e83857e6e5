/*
 * Checks the arithmetic by which capacity totals move up from disk to disk group and from group to
 * host. A group or host is not summed afresh: it receives the state before and after a change and
 * applies the difference, so callers must keep a copy of the old state. Only healthy members
 * count, and a change of health adds or removes a member's whole contribution. The group cases
 * form a table run by one parameterized test; the host rules and the live-object counters have
 * tests of their own.
 */
#include "HostCapacityTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using QuarnCapacity::CapacityValues;
using QuarnCapacity::DiskCapacityCacheEntry;
using QuarnCapacity::DiskGroupCapacityCacheEntry;
using QuarnCapacity::HostCapacityCacheEntry;
using QuarnCapacity::kTransientCapacityUsed;

// Gives the eight summed fields consecutive values, so a swapped or forgotten field shows in the
// result: base 100 yields 100 to 107. The disk's own transient use is base + 7, while
// groupTransient is the figure for the whole group and counts only when dedup is set. The disk is
// healthy unless the case changes it.
std::shared_ptr<DiskCapacityCacheEntry> MakeDisk(bool dedup, std::uint64_t base, std::uint64_t groupTransient) {
   auto disk = std::make_shared<DiskCapacityCacheEntry>();
   disk->dedup = dedup;
   disk->capacity = base;
   disk->logicalCapacity = base + 1;
   disk->dedupMetadata = base + 2;
   disk->capacityUsed = base + 3;
   disk->logicalCapacityUsed = base + 4;
   disk->diskLogicalFSOverhead = base + 5;
   disk->diskBlkAttrOverhead = base + 6;
   disk->diskTransientCapacityUsed = base + 7;
   disk->dgTransientCapacityUsed = groupTransient;
   return disk;
}

struct GroupCase {
   const char* name;
   // Builds the group from disks of 100 (a) and 1000 (b) and changes it.
   std::function<void(DiskGroupCapacityCacheEntry&)> act;
   // In the order of MakeDisk's fields: capacity, logical capacity, dedup metadata, used, logical
   // used, the two overheads, and transient use last.
   CapacityValues expected;
};

const GroupCase kGroupCases[] = {
   {"AHealthyDiskAddsItsValues",
    [](DiskGroupCapacityCacheEntry& g) { g.AddDisk(MakeDisk(false, 100, 50)); },
    {100, 101, 102, 103, 104, 105, 106, 107}},
   {"AnUnhealthyDiskAddsNothing",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(false, 100, 50);
       disk->healthy = false;
       g.AddDisk(disk);
    },
    {0, 0, 0, 0, 0, 0, 0, 0}},
   {"AChangeOfAHealthyDiskAddsTheDifference",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(false, 100, 50);
       g.AddDisk(disk);
       g.AddDisk(MakeDisk(false, 1000, 50));
       // The copy must be taken before the fields change, since UpdateFromDisk works from the
       // difference between the two states.
       const DiskCapacityCacheEntry before(*disk);
       // Used grows from 103 to 153, so the group's 1106 becomes 1156; transient use falls from
       // 107 to 100, so 1114 becomes 1107.
       disk->capacityUsed = 153;
       disk->diskTransientCapacityUsed = 100;
       g.UpdateFromDisk(before, *disk);
    },
    {1100, 1102, 1104, 1156, 1108, 1110, 1112, 1107}},
   {"ADeduplicatingDiskSetsTheGroupWideTransientUse",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(true, 100, 500);
       g.AddDisk(disk);
       g.AddDisk(MakeDisk(true, 1000, 500));
       const DiskCapacityCacheEntry before(*disk);
       // The group takes 600 as it stands, although the other disk still says 500; with
       // deduplication this figure is replaced, not summed.
       disk->dgTransientCapacityUsed = 600;
       g.UpdateFromDisk(before, *disk);
    },
    {1100, 1102, 1104, 1106, 1108, 1110, 1112, 600}},
   {"TheOnlyDeduplicatingDiskTurningUnhealthyClearsTheTransientUse",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(true, 100, 500);
       g.AddDisk(disk);
       const DiskCapacityCacheEntry before(*disk);
       // With no healthy deduplicating disk left, the group-wide 500 has to go as well, not just
       // the disk's own values.
       disk->healthy = false;
       g.UpdateFromDisk(before, *disk);
    },
    {0, 0, 0, 0, 0, 0, 0, 0}},
   {"OneOfTwoDeduplicatingDisksTurningUnhealthyKeepsIt",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(true, 100, 500);
       g.AddDisk(disk);
       g.AddDisk(MakeDisk(true, 1000, 500));
       const DiskCapacityCacheEntry before(*disk);
       // The second disk is still healthy and deduplicating, so 500 stays while the other seven
       // totals drop to its values alone.
       disk->healthy = false;
       g.UpdateFromDisk(before, *disk);
    },
    {1000, 1001, 1002, 1003, 1004, 1005, 1006, 500}},
   {"TheOnlyDeduplicatingDiskTurningHealthyBringsIt",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(true, 100, 500);
       disk->healthy = false;
       g.AddDisk(disk);
       const DiskCapacityCacheEntry before(*disk);
       disk->healthy = true;
       g.UpdateFromDisk(before, *disk);
    },
    {100, 101, 102, 103, 104, 105, 106, 500}},
   {"ADiskUnhealthyBeforeAndAfterChangesNothing",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(false, 100, 0);
       disk->healthy = false;
       g.AddDisk(disk);
       const DiskCapacityCacheEntry before(*disk);
       // The disk contributed nothing before and contributes nothing now, so even a changed value
       // must not reach the group.
       disk->capacityUsed = 999;
       g.UpdateFromDisk(before, *disk);
    },
    {0, 0, 0, 0, 0, 0, 0, 0}},
   {"RemovingTheLastDeduplicatingDiskClearsTheTransientUse",
    [](DiskGroupCapacityCacheEntry& g) {
       auto a = MakeDisk(true, 100, 500);
       auto b = MakeDisk(true, 1000, 500);
       g.AddDisk(a);
       g.AddDisk(b);
       // Disk b still holds the group-wide figure, so it survives this removal and is cleared only
       // by the next one.
       g.RemoveDisk(a);
       EXPECT_EQ(g.values[kTransientCapacityUsed], 500u);
       g.RemoveDisk(b);
    },
    {0, 0, 0, 0, 0, 0, 0, 0}},
   {"RemovingAnUnhealthyDiskSubtractsNothing",
    [](DiskGroupCapacityCacheEntry& g) {
       auto a = MakeDisk(false, 100, 0);
       a->healthy = false;
       g.AddDisk(a);
       g.AddDisk(MakeDisk(false, 1000, 0));
       // Subtracting here would take away 100 to 107 that were never added.
       g.RemoveDisk(a);
    },
    {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}},
   {"DifferencesWrapModulo2To64",
    [](DiskGroupCapacityCacheEntry& g) {
       auto disk = MakeDisk(false, 100, 0);
       g.AddDisk(disk);
       const DiskCapacityCacheEntry before(*disk);
       // The difference 0 - 100 wraps in unsigned arithmetic, and adding it to 100 gives exactly
       // 0.
       disk->capacity = 0;
       g.UpdateFromDisk(before, *disk);
       // Taking 1 from that 0 gives the largest 64-bit value, which proves the total was neither
       // clamped nor off by one.
       g.values[0] -= 1;
    },
    {~std::uint64_t{0}, 101, 102, 103, 104, 105, 106, 107}},
};

class DiskGroupRulesTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(DiskGroupRulesTest, TheGroupSumsItsHealthyDisks) {
   DiskGroupCapacityCacheEntry group;
   GetParam().act(group);
   EXPECT_EQ(group.values, GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DiskGroupRulesTest, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(HostCapacityRulesTest, TheHostFollowsItsGroupsHealth) {
   HostCapacityCacheEntry host;
   DiskGroupCapacityCacheEntry group;
   group.healthy = false;
   group.values = {1, 2, 3, 4, 5, 6, 7, 8};
   DiskGroupCapacityCacheEntry after(group);
   // Unhealthy on both sides: the group's values stay out of the host.
   host.UpdateFromGroup(group, after);
   EXPECT_EQ(host.values, (CapacityValues{}));
   after.healthy = true;
   host.UpdateFromGroup(group, after);
   EXPECT_EQ(host.values, (CapacityValues{1, 2, 3, 4, 5, 6, 7, 8}));
   DiskGroupCapacityCacheEntry grown(after);
   grown.values = {10, 2, 3, 4, 5, 6, 7, 80};
   // Only the differences are applied: 10 - 1 = 9 for capacity and 80 - 8 = 72 for transient use.
   host.UpdateFromGroup(after, grown);
   EXPECT_EQ(host.values, (CapacityValues{10, 2, 3, 4, 5, 6, 7, 80}));
   DiskGroupCapacityCacheEntry gone(grown);
   gone.healthy = false;
   // The group leaves with the values it had in `grown`, which brings the host back to zeros.
   host.UpdateFromGroup(grown, gone);
   EXPECT_EQ(host.values, (CapacityValues{}));
}

TEST(HostCapacityRulesTest, LiveEntryObjectsAreCountedWithTheirCopies) {
   // Counts are compared with these starting values because the counters are shared by the whole
   // process.
   const std::uint32_t disks = DiskCapacityCacheEntry::LiveCount();
   const std::uint32_t groups = DiskGroupCapacityCacheEntry::LiveCount();
   {
      auto disk = MakeDisk(false, 1, 0);
      DiskCapacityCacheEntry copy(*disk);
      DiskGroupCapacityCacheEntry group;
      DiskGroupCapacityCacheEntry groupCopy(group);
      // The original and its copy both count; a copy that was not counted would still be
      // subtracted when destroyed.
      EXPECT_EQ(DiskCapacityCacheEntry::LiveCount(), disks + 2);
      EXPECT_EQ(DiskGroupCapacityCacheEntry::LiveCount(), groups + 2);
   }
   EXPECT_EQ(DiskCapacityCacheEntry::LiveCount(), disks);
   EXPECT_EQ(DiskGroupCapacityCacheEntry::LiveCount(), groups);
}

} // namespace
