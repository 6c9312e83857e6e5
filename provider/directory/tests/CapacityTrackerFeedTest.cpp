/*
 * Checks that directory changes reach the capacity tracker through the provider's own
 * subscriptions, rather than by calling the tracker directly. A test subscribes, stores entries
 * owned by this host, drains the posted work and compares the number of host capacity publications
 * before and after.
 */
#include "DirectoryFixture.h"

#include "NorvexRecordEncoder.h"

namespace {

using QuarnTest::DirectoryFixture;
using QuarnTest::EncodeNorvexRecord;
using QuarnTest::ZeroNorvexRecord;

const char* const kOptions[][2] = {
   {"ulkctl.advopt.QUARN.hostCapacityUpdateTimeout", "600"},
   {"ulkctl.advopt.QUARN.hostCapacityUpdateThreshold", "10"},
   {"ulkctl.advopt.QUARN.hostCapacityUpdateAbsoluteValue", "100"},
};

class CapacityTrackerFeedTest : public DirectoryFixture {
protected:
   void SetUp() override {
      DirectoryFixture::SetUp();
      for (const auto& option : kOptions) {
         Sim::SetSetting(option[0], option[1]);
      }
   }
   void TearDown() override {
      for (const auto& option : kOptions) {
         Sim::EraseSetting(option[0]);
      }
      DirectoryFixture::TearDown();
   }
   // Counts the publications recorded so far, so tests compare differences.
   static std::size_t Publications() { return Sim::Events("ulkctl.hostCapacity").size(); }
};

TEST_F(CapacityTrackerFeedTest, AnOwnDiskStatusChangeRepublishesTheHostCapacity) {
   // Chosen before Subscribe, because the scheme decides whether disk status entries are followed.
   SetNewCapacityScheme(true);
   Subscribe();
   RunAll();
   const QUARNUUID cacheDevice = Norvex::Test::UuidFromText("cac4e000-0000-0000-0000-0000000000f1");
   const QUARNUUID disk = Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-0000000000f1");
   NorvexDiskEntry entry = ZeroNorvexRecord<NorvexDiskEntry>();
   entry.capacity = 1ull << 40;
   entry.logicalCapacity = 1ull << 40;
   entry.ssdUuid = cacheDevice;
   Norvex::Test::PutEntry(cluster, 4, disk, self, EncodeNorvexRecord(entry));
   RunAll();
   // Taken after the disk entry has been handled, so a publication caused by the disk itself is
   // not counted.
   const std::size_t before = Publications();

   NorvexDiskStatus status = ZeroNorvexRecord<NorvexDiskStatus>();
   // Used capacity goes from 0 to 2^39, half of the disk's 2^40, far beyond the 10 and 100 set in
   // kOptions.
   status.capacityUsed = 1ull << 39;
   status.logicalCapacityUsed = 1ull << 39;
   Norvex::Test::PutEntry(cluster, 16, disk, self, EncodeNorvexRecord(status));
   RunAll();
   EXPECT_EQ(Publications(), before + 1);
}

TEST_F(CapacityTrackerFeedTest, WithTheOldSchemeOwnDiskStatusEntriesAreNotFollowed) {
   // No call to SetNewCapacityScheme here, so the status entry below must cause no publication.
   Subscribe();
   RunAll();
   const std::size_t before = Publications();
   NorvexDiskStatus status = ZeroNorvexRecord<NorvexDiskStatus>();
   status.capacityUsed = 1ull << 39;
   Norvex::Test::PutEntry(cluster, 16, Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-0000000000f2"), self,
                          EncodeNorvexRecord(status));
   RunAll();
   EXPECT_EQ(Publications(), before);
}

} // namespace
