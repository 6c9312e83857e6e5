/*
 * Checks how ComputeMappings spreads candidate disks over cache disks and existing groups, and
 * when it reports that the limits are exceeded. Each table row describes a host; the test builds
 * it in the simulated host, runs the computation once and compares the result as a map from cache
 * disk name to its new capacity disks. Disk names encode their role, so the expected lists can be
 * read directly from the table.
 */
#include "DiskManagerFixture.h"

#include <map>

namespace {

using QuarnTest::DiskManagerFixture;

// One row of the table. `expected` holds only newly assigned disks: the disks an existing group
// already has do not appear in it.
struct ComputeCase {
   const char* name;
   int ssds;
   int capacityDisks;
   std::vector<int> hybridGroups;    // capacity disks of each existing hybrid group
   std::vector<int> allFlashGroups;  // likewise for existing All-Flash groups
   bool allFlash;
   std::map<std::string, std::vector<std::string>> expected;
   bool exceeded;
};

// Hdds({0, 5}) gives "h0" and "h5", the names the test gives its capacity candidates.
std::vector<std::string> Hdds(std::vector<int> indexes) {
   std::vector<std::string> names;
   for (int i : indexes) {
      names.push_back("h" + std::to_string(i));
   }
   return names;
}

class ComputeMappingsTest : public DiskManagerFixture, public ::testing::WithParamInterface<ComputeCase> {
protected:
   // Names are derived from the prefix: groups {2} with prefix "g" give cache disk g0 with g0c0
   // and g0c1. These disks are not put in the candidate list, so they matter only through the
   // groups they fill.
   void AddGroups(const std::vector<int>& groups, const std::string& prefix, bool allFlash) {
      for (std::size_t g = 0; g < groups.size(); ++g) {
         const std::string cache = prefix + std::to_string(g);
         host.AddDisk(cache, true);
         std::vector<std::string> capacity;
         for (int c = 0; c < groups[g]; ++c) {
            capacity.push_back(cache + "c" + std::to_string(c));
            host.AddDisk(capacity.back(), allFlash);
         }
         host.AddGroup(cache, capacity, allFlash);
      }
   }
};

TEST_P(ComputeMappingsTest, AssignsWithinTheLimits) {
   const ComputeCase& c = GetParam();
   AddGroups(c.hybridGroups, "g", false);
   AddGroups(c.allFlashGroups, "f", true);
   std::vector<std::string> names;
   for (int i = 0; i < c.ssds; ++i) {
      host.AddDisk("s" + std::to_string(i), true);
      names.push_back("s" + std::to_string(i));
   }
   for (int i = 0; i < c.capacityDisks; ++i) {
      host.AddDisk("h" + std::to_string(i), false);
      names.push_back("h" + std::to_string(i));
   }
   // Cache disks first, as a caller lists them; the split keeps the given order of each kind.
   Halvek::Ref<Quarnsvc::DiskArray> candidates = host.Disks(names);
   Halvek::Ref<Quarnsvc::DiskMappingArray> mappings;
   // Starts as the opposite of the expected value, so the test fails if ComputeMappings does not
   // write it.
   bool exceeded = !c.exceeded;
   manager->ComputeMappings(*candidates, c.allFlash, mappings, exceeded);

   std::map<std::string, std::vector<std::string>> got;
   for (const auto& mapping : mappings->GetValues()) {
      // Creates the entry even when the mapping has no capacity disks, so a mapping with a cache
      // disk alone shows up as a difference.
      auto& list = got[mapping->ssd->canonicalName.GetValue()];
      for (const auto& disk : mapping->nonSsd->GetValues()) {
         list.push_back(disk->canonicalName.GetValue());
      }
   }
   EXPECT_EQ(got, c.expected);
   EXPECT_EQ(exceeded, c.exceeded);
}

// New groups are expected to fill out and back: in the first row h0 to h2 go to s0, s1, s2, then
// h3 to h5 to s2, s1, s0, then h6 to h8 forward again, and h9 to s2. The rows also fix seven
// capacity disks per group and five groups per host. Disks left over do not by themselves mean
// exceeded: eight disks for one cache disk leave h7 out with false, while five full groups and one
// more disk give true.
INSTANTIATE_TEST_SUITE_P(
   Rules, ComputeMappingsTest,
   ::testing::Values(
      ComputeCase{"ThreeSsdsTenDisks", 3, 10, {}, {}, false,
                  {{"s0", Hdds({0, 5, 6})}, {"s1", Hdds({1, 4, 7})}, {"s2", Hdds({2, 3, 8, 9})}}, false},
      ComputeCase{"TwoSsdsFiveDisks", 2, 5, {}, {}, false, {{"s0", Hdds({0, 3, 4})}, {"s1", Hdds({1, 2})}}, false},
      ComputeCase{"EighthDiskOfOneGroupIsLeft", 1, 8, {}, {}, false, {{"s0", Hdds({0, 1, 2, 3, 4, 5, 6})}}, false},
      ComputeCase{"SixthSsdIsSkipped", 6, 6, {}, {}, false,
                  {{"s0", Hdds({0})}, {"s1", Hdds({1})}, {"s2", Hdds({2})}, {"s3", Hdds({3})}, {"s4", Hdds({4, 5})}},
                  false},
      ComputeCase{"FourGroupsTakeOneSsd", 2, 2, {1, 1, 1, 1}, {}, false, {{"s0", Hdds({0, 1})}}, false},
      ComputeCase{"FiveFullGroupsExceed", 0, 1, {7, 7, 7, 7, 7}, {}, false, {}, true},
      ComputeCase{"FiveFullGroupsSkipTheSsd", 1, 1, {7, 7, 7, 7, 7}, {}, false, {}, true},
      ComputeCase{"ExistingGroupIsExtended", 0, 3, {2}, {}, false, {{"g0", Hdds({0, 1, 2})}}, false},
      ComputeCase{"SmallerExistingGroupFirst", 0, 3, {6, 2}, {}, false, {{"g1", Hdds({0, 1, 2})}}, false},
      ComputeCase{"FullExistingGroupTakesTheRest", 0, 3, {6}, {}, false, {{"g0", Hdds({0})}}, false},
      ComputeCase{"AllFlashExtendsOnlyAllFlashGroups", 0, 2, {1}, {1}, true, {{"f0", Hdds({0, 1})}}, false},
      ComputeCase{"HybridExtendsOnlyHybridGroups", 0, 2, {1}, {1}, false, {{"g0", Hdds({0, 1})}}, false},
      ComputeCase{"NoCapacityDisksNeverExceed", 2, 0, {7, 7, 7, 7, 7}, {}, false, {}, false},
      ComputeCase{"NothingAtAll", 0, 0, {}, {}, false, {}, false},
      // No group is full when there is no candidate group at all.
      ComputeCase{"NoCacheDiskIsNoLimit", 0, 2, {}, {}, false, {}, false},
      ComputeCase{"OnlyGroupsOfTheOtherKindAreNoLimit", 0, 2, {}, {1}, false, {}, false}),
   [](const ::testing::TestParamInfo<ComputeCase>& info) { return std::string(info.param.name); });

} // namespace
