/*
 * Checks what a change of a disk entry sets off in the provider: dropping the cached storage
 * information, a capacity update and a datastore refresh. Most tests call the subscription
 * callback directly with a header they fill in, since the fixture has unsubscribed and putting an
 * entry calls nothing by itself. The last test subscribes and lets the directory deliver the
 * change. Results are read as differences in log lines and simulated host calls, so the counts are
 * taken just before the callback.
 */
#include "DiskEntryFixture.h"

#include "ulkctl/QuarnPluginSim.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <string>

namespace {

using Nerra::QuarnSystemUlkProvider;
using DiskEntryUpdateTest = QuarnTest::DiskEntryFixture;

enum class Owner { Self, Other };
// Unknown means that no disk entry is put, so the callback cannot read which tier the disk belongs
// to.
enum class Tier { Capacity, Cache, Unknown };

// One callback and its expected effects. The cache is dropped for a disk of this host at revision
// 0, when it is new and not known to be a cache disk, or when it is removed. A capacity update
// follows a change unless the disk reads as a cache disk, and it follows removals and lost updates
// whatever the disk is. Other statuses lead to nothing.
struct DecisionCase {
   const char* name;
   std::uint32_t status;
   bool header;
   Owner owner;
   std::uint64_t revision;
   Tier tier;
   bool invalidates;
   bool capacityUpdate;  // with its datastore refresh
};

TEST_F(DiskEntryUpdateTest, EachChangeLeadsToItsInvalidationCapacityUpdateAndRefresh) {
   const DecisionCase cases[] = {
      {"new own capacity disk", 0, true, Owner::Self, 0, Tier::Capacity, true, true},
      {"changed own capacity disk", 0, true, Owner::Self, 3, Tier::Capacity, false, true},
      {"new capacity disk of another host", 0, true, Owner::Other, 0, Tier::Capacity, false, true},
      {"new own cache disk", 0, true, Owner::Self, 0, Tier::Cache, false, false},
      {"cache disk of another host", 0, true, Owner::Other, 2, Tier::Cache, false, false},
      {"new own disk that cannot be read", 0, true, Owner::Self, 0, Tier::Unknown, true, true},
      {"change without its entry", 0, false, Owner::Self, 0, Tier::Unknown, false, true},
      {"removed own first revision", ULK_NOT_FOUND, true, Owner::Self, 0, Tier::Cache, true, true},
      {"removed own later revision", ULK_NOT_FOUND, true, Owner::Self, 4, Tier::Capacity, false, true},
      {"removed disk of another host", ULK_NOT_FOUND, true, Owner::Other, 0, Tier::Capacity, false, true},
      {"removal without header", ULK_NOT_FOUND, false, Owner::Self, 0, Tier::Unknown, false, true},
      {"lost updates", ULK_EOVERFLOW, false, Owner::Self, 0, Tier::Unknown, false, true},
      {"lost updates with header", ULK_EOVERFLOW, true, Owner::Self, 0, Tier::Capacity, false, true},
      {"subscription enabled", ULK_IS_ENABLED, true, Owner::Self, 0, Tier::Capacity, false, false},
      {"subscription disabled", ULK_IS_DISABLED, false, Owner::Self, 0, Tier::Unknown, false, false},
      {"another failure", 0x0bad0001, true, Owner::Self, 0, Tier::Capacity, false, false},
   };
   // Entries put by earlier cases stay in the directory, so each case takes its own disk; the last
   // byte of the UUID runs from 1 to 16.
   std::uint8_t next = 1;
   for (const DecisionCase& c : cases) {
      QUARNUUID disk = Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-000000000000");
      disk.bytes[15] = next++;
      if (c.tier != Tier::Unknown) {
         PutDiskEntry(disk, c.tier == Tier::Cache);
      }
      // With the status entry in place the capacity update finds it at once and does not go
      // through its waits.
      PutStatusEntry(disk);
      RunAll();
      // The cache has to be valid here, after the queue has run, or there would be nothing for the
      // callback to invalidate.
      ValidStorageInfo();
      NORVEX_EntryHeader header{};
      header.uuid = disk;
      header.owner = c.owner == Owner::Self ? self : other;
      header.revision = c.revision;
      header.type = QuarnTest::kDiskEntryType;
      const std::size_t updates = Lines("Capacity update triggered for ");
      const std::size_t refreshes = DaemonCalls("refreshQuarnDatastore");
      const std::size_t invalidations = Lines("Invalidate storage info cache");
      const std::size_t storageReads = UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings");
      Callback(provider.GetPtr(), c.header ? &header : nullptr, c.status, cluster);
      RunAll();
      // The datastore refresh sends a fresh configuration, which fills an invalidated cache again.
      const bool readAgain = UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings") > storageReads;
      // An invalidation shows either as a cache that is still invalid or as a new read of the disk
      // mappings. The log count on the next line then makes sure it happened once.
      EXPECT_EQ(!provider->IsStorageInfoValid() || readAgain, c.invalidates) << c.name;
      EXPECT_EQ(Lines("Invalidate storage info cache") - invalidations, c.invalidates ? 1u : 0u) << c.name;
      EXPECT_EQ(Lines("Capacity update triggered for ") - updates, c.capacityUpdate ? 1u : 0u) << c.name;
      EXPECT_EQ(DaemonCalls("refreshQuarnDatastore") - refreshes, c.capacityUpdate ? 1u : 0u) << c.name;
   }
}

// The missing status entry delays the refresh but does not cancel it: after three failed waits the
// update gives up, logs that once and refreshes the datastore all the same.
TEST_F(DiskEntryUpdateTest, ANewDiskWithoutItsStatusEntryRefreshesAfterThreeWaits) {
   QUARNUUID disk = Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-0000000000ff");
   PutDiskEntry(disk, false);
   RunAll();
   NORVEX_EntryHeader header{};
   header.uuid = disk;
   header.owner = self;
   const std::size_t refreshes = DaemonCalls("refreshQuarnDatastore");
   Callback(provider.GetPtr(), &header, 0, cluster);
   // The waits run out inside RunAll, and the small clock steps get past the pauses between them.
   // Five rounds are more than three waits need.
   for (int i = 0; i < 5; ++i) {
      RunAll();
      pool->AdvanceClock(5);
   }
   RunAll();
   EXPECT_EQ(Lines("NORVEX failed to get status entry for disk d15c0000-0000-0000-0000-0000000000ff with error: "),
             3u);
   EXPECT_EQ(Lines("Retry timed out to get status entry for disk d15c0000-0000-0000-0000-0000000000ff"), 1u);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore") - refreshes, 1u);
}

// The callback answers 0 after an exception, so nothing is thrown into the directory code that
// calls it.
TEST_F(DiskEntryUpdateTest, AnExceptionInACallbackIsLoggedAndAnswersZero) {
   Norvex::Test::SetCallHook([](const std::string& call) {
      // This hook throws just for the lookup of the disk entry, which the callback makes for a new
      // disk of this host; other directory calls go on as usual.
      if (call == "NORVEX_FindFullEntryByQuery") {
         throw Halvek::Exception("directory gone");
      }
   });
   NORVEX_EntryHeader header{};
   header.owner = self;
   EXPECT_EQ(QuarnSystemUlkProvider::NORVEXDiskEntryUpdate(provider.GetPtr(), &header, NORVEX_HEADER_SIZE, cluster,
                                                           NORVEX_OK),
             0);
   EXPECT_EQ(Lines("NORVEXDiskEntryUpdate failed with exception: directory gone"), 1u);
   // An int has no message and is no standard exception, so the log can name it just as unknown.
   Norvex::Test::SetCallHook([](const std::string&) { throw 42; });
   EXPECT_EQ(QuarnSystemUlkProvider::NORVEXDiskEntryUpdate(provider.GetPtr(), &header, NORVEX_HEADER_SIZE, cluster,
                                                           NORVEX_OK),
             0);
   EXPECT_EQ(Lines("NORVEXDiskEntryUpdate failed with exception: unknown exception"), 1u);
}

TEST_F(DiskEntryUpdateTest, TheSubscribedDiskRowDeliversANewOwnDiskToTheDecision) {
   Subscribe();
   RunAll();
   ValidStorageInfo();
   const std::size_t refreshes = DaemonCalls("refreshQuarnDatastore");
   const std::size_t storageReads = UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings");
   QUARNUUID disk = Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-0000000000aa");
   // The status entry goes in before the disk entry because delivery is synchronous: the disk
   // entry calls the callback at once, and the update it queues must find the status.
   PutStatusEntry(disk);
   PutDiskEntry(disk, false);
   RunAll();
   // Invalidated, then read again for the configuration the datastore refresh sends.
   EXPECT_GT(UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings"), storageReads);
   // Exactly one refresh also shows that putting the status entry caused none of its own.
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore") - refreshes, 1u);
}

} // namespace
