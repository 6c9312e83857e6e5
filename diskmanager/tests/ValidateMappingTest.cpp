/*
 * Tests the checks on disk mappings at three levels: one new mapping in full, the uniqueness and
 * number of disks over several mappings, and the match of a mapping with an existing group.
 * ValidateMapping reports a failure inside its result, while CheckDiskUniquenessAndCount throws
 * it. The table cases fetch their disks from the simulated host, because eligibility depends on
 * the plug-in's records. The other cases build disks by name alone and register them just where an
 * existing group is needed.
 */
#include "DiskManagerFixture.h"

namespace {

using QuarnTest::DiskManagerFixture;
using QuarnTest::SimDiskHost;

struct ValidateCase {
   // Becomes the test's name suffix, so it must be unique and made of letters, digits and
   // underscores.
   const char* name;
   const char* cache;                  // empty: no cache disk
   std::vector<std::string> capacity;
   // Points at a typeid result, which lives as long as the program, so the table can keep the
   // address.
   const std::type_info* fault;        // null: valid
   const char* device;                 // expected device of a disk fault, or null
   const char* line;                   // the error line, or the last "OK" line
};

// TestWithParam would bring in a second Test base next to the fixture's; WithParamInterface adds
// just the parameter.
class ValidateMappingTest : public DiskManagerFixture, public ::testing::WithParamInterface<ValidateCase> {
protected:
   void SetUp() override {
      DiskManagerFixture::SetUp();
      host.AddDisk("s0", true);
      host.AddDisk("h0", false);
      host.AddDisk("h1", false);
      host.AddDisk("u0", false, 3, 3);
      // Comes after the disks are added, so that the cache validated against holds all four of
      // them.
      manager->RefreshDiskCache(true);
   }
};

TEST_P(ValidateMappingTest, ChecksInOrder) {
   const ValidateCase& c = GetParam();
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
   if (*c.cache != '\0') {
      mapping->ssd = host.Disks({c.cache})->GetValues().at(0);
   }
   for (const std::string& name : c.capacity) {
      // Each name is fetched on its own, so {"h0", "h0"} gives two separate objects that are
      // duplicates by name, not by pointer.
      mapping->GetNonSsd()->Append(host.Disks({name})->GetValues().at(0).GetPtr());
   }
   Halvek::Ref<Ostra::Quarn::Host::DiskMapResult> result;
   manager->ValidateMapping(mapping.GetPtr(), result);
   ASSERT_TRUE(result);
   EXPECT_EQ(result->mapping.GetPtr(), mapping.GetPtr());
   if (c.fault == nullptr) {
      EXPECT_FALSE(result->error);
      // A valid mapping gets one result per disk, the cache disk included: s0 with h0 and h1 gives
      // three.
      EXPECT_EQ(result->diskResult->GetLength(), 1 + c.capacity.size());
      EXPECT_TRUE(Logged(c.line, 5));
      return;
   }
   ASSERT_TRUE(result->error);
   EXPECT_EQ(typeid(*result->error), *c.fault);
   if (c.device != nullptr) {
      auto* disk = dynamic_cast<Ostra::Fault::QuarnDiskFault*>(result->error.GetPtr());
      ASSERT_NE(disk, nullptr);
      EXPECT_EQ(disk->device.GetValue(), c.device);
   }
   EXPECT_TRUE(Logged(c.line, 3)) << c.line;
}

// Some rows break two rules at once to fix the order of the checks. In DuplicateBeforeType, h1 is
// both repeated and no SSD, and the duplicate is what gets reported. The same row shows that the
// cache disk is compared with the capacity disks as well.
INSTANTIATE_TEST_SUITE_P(
   Checks, ValidateMappingTest,
   ::testing::Values(
      ValidateCase{"Empty", "", {}, &typeid(Ostra::Fault::InsufficientDisks), nullptr, "Given invalid empty mapping"},
      ValidateCase{"Duplicate", "s0", {"h0", "h0"}, &typeid(Ostra::Fault::DuplicateDisks), "h0",
                   "Duplicate disks found in mapping: h0"},
      ValidateCase{"DuplicateBeforeType", "h1", {"h1"}, &typeid(Ostra::Fault::DuplicateDisks), "h1",
                   "Duplicate disks found in mapping: h1"},
      ValidateCase{"NoCapacityDisk", "s0", {}, &typeid(Ostra::Fault::InsufficientDisks), nullptr,
                   "Error checking disk count: insufficient non-SSD disks in mapping"},
      ValidateCase{"CacheIsNoSsd", "h1", {"h0"}, &typeid(Brask::Fault::InvalidArgument), nullptr,
                   "Error with SSD: invalid SSD in mapping (disk is not an SSD): h1"},
      ValidateCase{"IneligibleDisk", "s0", {"h0", "u0"}, &typeid(Ostra::Fault::DiskIsUSB), "u0",
                   "Found ineligible disk in mapping: u0"},
      ValidateCase{"Valid", "s0", {"h0", "h1"}, nullptr, nullptr, "Done checking for ineligible disks: OK"}),
   [](const ::testing::TestParamInfo<ValidateCase>& info) { return std::string(info.param.name); });

class CheckDiskUniquenessAndCountTest : public DiskManagerFixture {
protected:
   // The first name of each group is the cache disk and the rest are capacity disks, so an inner
   // list must not be empty. The outer list may be.
   Halvek::Ref<Quarnsvc::DiskMappingArray> Mappings(std::vector<std::vector<std::string>> groups) {
      Halvek::Ref<Quarnsvc::DiskMappingArray> mappings = new Quarnsvc::DiskMappingArray();
      for (const auto& names : groups) {
         Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
         mapping->ssd = SimDiskHost::MakeHostDisk(names[0], true);
         for (std::size_t i = 1; i < names.size(); ++i) {
            mapping->GetNonSsd()->Append(SimDiskHost::MakeHostDisk(names[i], false).GetPtr());
         }
         mappings->Append(mapping.GetPtr());
      }
      return mappings;
   }
};

TEST_F(CheckDiskUniquenessAndCountTest, OneCacheAndOneCapacityDiskPass) {
   EXPECT_NO_THROW(manager->CheckDiskUniquenessAndCount(Mappings({{"s0", "h0"}}).GetPtr()));
}

TEST_F(CheckDiskUniquenessAndCountTest, OnlyACacheDiskIsTooFew) {
   // One disk is too few and two pass in the test above, so the minimum over all mappings is two.
   EXPECT_THROW(manager->CheckDiskUniquenessAndCount(Mappings({{"s0"}}).GetPtr()), Ostra::Fault::InsufficientDisks::Exception);
   EXPECT_TRUE(Logged("Error checking disks (only found 1): insufficient disks in given mappings", 3));
}

TEST_F(CheckDiskUniquenessAndCountTest, NoMappingCountsZero) {
   EXPECT_THROW(manager->CheckDiskUniquenessAndCount(Mappings({}).GetPtr()), Ostra::Fault::InsufficientDisks::Exception);
   EXPECT_TRUE(Logged("Error checking disks (only found 0): insufficient disks in given mappings", 3));
}

TEST_F(CheckDiskUniquenessAndCountTest, SmallestDuplicateAcrossMappingsIsNamed) {
   try {
      // Both h1 and h2 occur twice, and h2 comes first in the lists. The fault still names h1, so
      // duplicates are picked by sort order and not by position.
      manager->CheckDiskUniquenessAndCount(Mappings({{"s0", "h2", "h1"}, {"s1", "h2", "h1"}}).GetPtr());
      FAIL() << "no fault";
   } catch (const Ostra::Fault::DuplicateDisks::Exception& e) {
      EXPECT_EQ(static_cast<Ostra::Fault::DuplicateDisks*>(e.GetFault())->device.GetValue(), "h1");
   }
}

TEST_F(CheckDiskUniquenessAndCountTest, ExistingMappingMatchesInAnyOrderAndByLostUuid) {
   host.AddDisk("s0", true);
   host.AddDisk("h0", false);
   host.AddDisk("h1", false);
   host.AddGroup("s0", {"h0", "h1"});
   std::vector<CtlDiskMapping> groups = UlkCtl::Quarn::SimHost::GetDiskMappings();
   EXPECT_TRUE(manager->ValidateExistingMapping(Mappings({{"s0", "h1", "h0"}})->GetValues()[0].GetPtr()));
   // Part of the group is not enough: the capacity disks must match as a whole set, though in any
   // order.
   EXPECT_FALSE(manager->ValidateExistingMapping(Mappings({{"s0", "h1"}})->GetValues()[0].GetPtr()));
   // Simulates a disk whose device name is gone. The mapping can then name it as "quarn:" plus its
   // uuid, here "quarn:uuid-h0".
   groups[0].capacityDisks[0].name.clear();
   UlkCtl::Quarn::SimHost::SetDiskMappings(groups);
   EXPECT_TRUE(manager->ValidateExistingMapping(Mappings({{"s0", "quarn:uuid-h0", "h1"}})->GetValues()[0].GetPtr()));
}

} // namespace
