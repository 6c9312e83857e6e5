/*
 * Checks the cluster-wide resync summary: totals, the split into active, queued and suspended
 * work, time estimates, paging and the handling of bad entries. Tests fill the directory with
 * disks, group statistics, objects and queued intents, ask for a summary and compare it with sums
 * worked out by hand. The bandwidth average is shared between calls and turns queued and suspended
 * bytes into seconds, so the order of calls matters wherever it is checked. One fixture starts
 * with a populated cluster, the other with an empty one.
 */
#include "ResyncSummaryFixture.h"
#include "norvex/QuarnCompliance.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QuarnTest {
namespace {

using Ostra::Cluster::QuarnSyncingObjectFilter;

// A default argument leaves its property unset. Negative numbers are therefore dropped here, and
// the test of invalid values builds its filter by hand.
Halvek::Ref<QuarnSyncingObjectFilter> Filter(const std::string& type = "", const std::string& status = "",
                                              int64_t numberOfObjects = -1, int64_t offset = -1) {
   Halvek::Ref<QuarnSyncingObjectFilter> filter = new QuarnSyncingObjectFilter();
   if (!type.empty()) filter->resyncType = type;
   if (!status.empty()) filter->resyncStatus = status;
   if (numberOfObjects >= 0) filter->numberOfObjects = numberOfObjects;
   if (offset >= 0) filter->offset = offset;
   return filter;
}

SyncingComponent Component(uint32_t disk, uint64_t bytes, uint32_t flags = kRepairFlag, bool suspended = false) {
   SyncingComponent component;
   component.disk = disk;
   component.bytes = bytes;
   component.flags = flags;
   component.suspended = suspended;
   return component;
}

// Starts from an empty directory, so each test holds only the entries it puts there.
class ResyncSummaryEdgeTest : public ResyncSummaryFixture {};

// Group 1 (disks 1, 2 of node 1) estimates 7 s, group 2 (disks 3, 4 of node 2) 16 s: both
// finish in phase 1 (E = B / R).
class ResyncSummaryTest : public ResyncSummaryFixture {
protected:
   void SetUp() override {
      ResyncSummaryFixture::SetUp();
      // Has to follow the base SetUp, which resets the directory.
      Populate();
   }
   // Static and separate from SetUp so that a test can fill the directory again after resetting
   // it.
   static void Populate() {
      PutDisk(1, 1, 1);
      PutDisk(2, 1, 1);
      PutDisk(3, 2, 2);
      PutDisk(4, 2, 2);
      // Free room is 200000 - 100000, so phase 1 takes up to 60000 bytes. The group has 4000
      // active and 3000 suspended bytes: 7000 / 1000 = 7 s. Group 2 has 6000 + 2000 = 8000 bytes
      // at 500 per second, which is 16 s.
      PutGroupWrites(1, GroupWrites{1000, 1000, 200000, 100000, 0});
      PutGroupWrites(2, GroupWrites{500, 1500, 100000, 0, 0});
      PutObject(1, {Component(1, 4000), Component(3, 6000, kEvacuateFlag)});
      PutObject(2, {Component(2, 3000, kRepairFlag, true)});
      SyncingComponent unflagged = Component(4, 2000);
      unflagged.hasFlags = false;
      PutObject(3, {unflagged});
      // A node of another kind must not count; its 9999 bytes would stand out in the totals.
      SyncingComponent other = Component(4, 9999);
      other.kind = 5;
      PutObject(4, {other});
      PutQueuedIntents(1, {SlackItem{kRepairFlag, 2, 5000}, SlackItem{kEvacuateFlag, 1, 1000}});
      // Ten more objects under an unhealthy owner, which no queued total may contain.
      PutQueuedIntents(2, {SlackItem{kRepairFlag, 10, 99999}}, false);
   }
};

TEST_F(ResyncSummaryTest, TotalsAndTheNineDetailsCoverActiveQueuedAndSuspended) {
   // Objects 1 and 3 are active with 12000 bytes, object 2 is suspended with 3000, and the two
   // healthy intents add 2 + 1 objects and 6000 bytes. The bandwidth takes active and suspended
   // bytes together over the slowest group's 16 s.
   auto result = Summary();
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 6);  // three objects and three queued
   EXPECT_EQ(result->totalBytesToSync.GetValue(), 21000);
   // bandwidth 15000 / 16 = 937: suspended 3000 / 937 = 3, queued 6000 / 937 = 6
   EXPECT_EQ(result->totalRecoveryETA.GetValue(), 16 + 6 + 3);
   // The object list is filled only when a filter asks for a number of objects.
   EXPECT_FALSE(result->objects);
   const auto& details = *result->syncingObjectRecoveryDetails;
   EXPECT_EQ(details.activelySyncingObjectRecoveryETA.GetValue(), 16);
   EXPECT_EQ(details.queuedForSyncObjectRecoveryETA.GetValue(), 6);
   EXPECT_EQ(details.suspendedObjectRecoveryETA.GetValue(), 3);
   EXPECT_EQ(details.activeObjectsToSync.GetValue(), 2);
   EXPECT_EQ(details.queuedObjectsToSync.GetValue(), 3);
   EXPECT_EQ(details.suspendedObjectsToSync.GetValue(), 1);
   EXPECT_EQ(details.bytesToSyncForActiveObjects.GetValue(), 12000);
   EXPECT_EQ(details.bytesToSyncForQueuedObjects.GetValue(), 6000);
   EXPECT_EQ(details.bytesToSyncForSuspendedObjects.GetValue(), 3000);
   EXPECT_EQ(Quarn::PyQuarnMOProviderUtil::clusterResyncBandwidth.load(), 937);
   EXPECT_EQ(LinesWith("skipping unhealty entry: ", 5), 1u);
}

TEST_F(ResyncSummaryTest, APageAtAnOffsetListsComponentsWithOwnersAndReasons) {
   // Two objects from offset 1: object 1 is passed over, objects 2 and 3 are listed.
   auto result = Summary(Filter("", "", 2, 1).GetPtr());
   ASSERT_TRUE(result->objects);
   ASSERT_EQ(result->objects->GetLength(), 2u);
   const auto& second = *(*result->objects)[0];
   EXPECT_EQ(second.uuid, Text(ObjectUuid(2)));
   ASSERT_EQ(second.components->GetLength(), 1u);
   const auto& suspended = *(*second.components)[0];
   EXPECT_EQ(suspended.uuid, Text(ComponentUuid(200)));
   EXPECT_EQ(suspended.diskUuid, Text(DiskUuid(2)));
   // The host comes from the owner of the disk's entry, and disk 2 belongs to node 1.
   EXPECT_EQ(suspended.hostUuid, Text(NodeUuid(1)));
   EXPECT_EQ(suspended.bytesToSync, 3000);
   EXPECT_FALSE(suspended.recoveryETA.IsSet());
   EXPECT_EQ(suspended.reasons->GetValues(), std::vector<std::string>{"repair"});
   const auto& third = *(*result->objects)[1];
   EXPECT_EQ(third.uuid, Text(ObjectUuid(3)));
   // Absent flags leave the reasons unset and log a warning, while flags of value 0 would give the
   // reason stale.
   EXPECT_FALSE((*third.components)[0]->reasons);
   EXPECT_EQ(LinesWith("resync reason not found for component: " + Text(ComponentUuid(300)), 4), 1u);
   // The page does not change the totals.
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 6);
}

TEST_F(ResyncSummaryTest, TypeFilterCountsMatchingComponentsAndIntentsOnly) {
   // Only the component on disk 3 and one queued object are evacuations, so the total is 1 + 1
   // objects. The suspended component is a repair and drops out.
   auto result = Summary(Filter("evacuate").GetPtr());
   const auto& details = *result->syncingObjectRecoveryDetails;
   EXPECT_EQ(details.bytesToSyncForActiveObjects.GetValue(), 6000);
   EXPECT_EQ(details.bytesToSyncForSuspendedObjects.GetValue(), 0);
   EXPECT_EQ(details.bytesToSyncForQueuedObjects.GetValue(), 1000);
   EXPECT_EQ(details.queuedObjectsToSync.GetValue(), 1);
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 2);
   // 6000 bytes at group 2 alone: 6000 / 500 = 12 s
   EXPECT_EQ(details.activelySyncingObjectRecoveryETA.GetValue(), 12);
}

TEST_F(ResyncSummaryTest, StatusFiltersCountOnlyTheirKind) {
   const struct {
      const char* status;
      int64_t active, suspended, queued;
   } cases[] = {
      {"active", 12000, 0, 0},
      {"suspended", 0, 3000, 0},
      {"queued", 0, 0, 6000},
   };
   for (const auto& c : cases) {
      // Starts each row without an average, so that the active row's measurement cannot give the
      // later rows an estimate.
      Quarn::PyQuarnMOProviderUtil::clusterResyncBandwidth = 0;
      auto result = Summary(Filter("", c.status).GetPtr());
      const auto& details = *result->syncingObjectRecoveryDetails;
      EXPECT_EQ(details.bytesToSyncForActiveObjects.GetValue(), c.active) << c.status;
      EXPECT_EQ(details.bytesToSyncForSuspendedObjects.GetValue(), c.suspended) << c.status;
      EXPECT_EQ(details.bytesToSyncForQueuedObjects.GetValue(), c.queued) << c.status;
      // Zero even in the suspended row: with active objects left out no bandwidth is measured, so
      // there is no rate for the 3000 bytes.
      EXPECT_EQ(details.suspendedObjectRecoveryETA.GetValue(), 0) << c.status;
   }
}

TEST_F(ResyncSummaryTest, TheAverageMovesATenthPerCallAndOnlyWhenActiveObjectsCount) {
   using Quarn::PyQuarnMOProviderUtil::clusterResyncBandwidth;
   // With no average yet the first measurement is taken whole, 15000 / 16 = 937.
   Summary();
   EXPECT_EQ(clusterResyncBandwidth.load(), 937);
   // A filter that leaves the active objects out measures nothing.
   Summary(Filter("", "suspended").GetPtr());
   Summary(Filter("", "queued").GetPtr());
   EXPECT_EQ(clusterResyncBandwidth.load(), 937);
   // Empties the directory but not the average, which then falls to 843.3 and is kept as 843.
   Norvex::Test::Reset();
   Summary();  // no active bytes: 0.9 * 937
   EXPECT_EQ(clusterResyncBandwidth.load(), 843);
   Populate();
   // 758.7 + 93.7 = 852.4, kept as 852.
   Summary();  // 0.9 * 843 + 0.1 * 937
   EXPECT_EQ(clusterResyncBandwidth.load(), 852);
}

TEST_F(ResyncSummaryTest, EachDiskIsReadOnceAndEachGroupsStatusOnce) {
   // The ten extra objects use disks 1 and 3 again, so the number of distinct disks stays at 4 and
   // of groups at 2. Reading a disk for each component would add 20 queries.
   for (uint32_t object = 10; object < 20; ++object) {
      PutObject(object, {Component(1, 100), Component(3, 100)});
   }
   size_t queries = 0;
   // Counts by the name of the call, so disk and group status reads add up in one number.
   Norvex::Test::SetCallHook([&](const std::string& call) { queries += call == "NORVEX_FindFullEntryByQuery"; });
   Summary();
   EXPECT_EQ(queries, 4u + 2u);
}

TEST_F(ResyncSummaryEdgeTest, FilterChecksInOrderOnTheWholeValues) {
   // Here -1 leaves a property unset, and an empty property means the filter is accepted. The row
   // with both values negative shows that the offset is checked first. The rows above 2^32 would
   // shrink to a valid 5 if cut to 32 bits, so they show that the whole value is compared.
   const struct {
      int64_t numberOfObjects, offset;
      const char* property;
   } cases[] = {
      {-1, -1, ""},
      {5, 0, ""},
      {200, 0, ""},
      {201, 0, "user defined number of syncing objects exceeds maximum limit"},
      {-5, 0, "numberOfObjects"},
      {5, -3, "offset"},
      {-5, -3, "offset"},
      {(int64_t{1} << 32) + 5, 0, "user defined number of syncing objects exceeds maximum limit"},
      {5, (int64_t{1} << 32) + 5, "offset"},
      {5, int64_t{INT32_MAX}, ""},
   };
   for (const auto& c : cases) {
      Halvek::Ref<QuarnSyncingObjectFilter> filter = new QuarnSyncingObjectFilter();
      if (c.numberOfObjects != -1) filter->numberOfObjects = c.numberOfObjects;
      if (c.offset != -1) filter->offset = c.offset;
      if (std::string(c.property).empty()) {
         EXPECT_NO_THROW(Summary(filter.GetPtr())) << c.numberOfObjects << " " << c.offset;
         continue;
      }
      try {
         Summary(filter.GetPtr());
         // Reached only when no fault was thrown; without it an accepted bad filter would pass
         // unnoticed.
         ADD_FAILURE() << "accepted " << c.numberOfObjects << " " << c.offset;
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         EXPECT_EQ(e.GetFault()->invalidProperty.GetValue(), c.property);
      }
   }
}

TEST_F(ResyncSummaryEdgeTest, NoFilterReadsAsAnEmptyOneAndAnEmptyClusterSumsToZero) {
   auto result = Summary();
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 0);
   EXPECT_EQ(result->totalBytesToSync.GetValue(), 0);
   EXPECT_EQ(result->totalRecoveryETA.GetValue(), 0);
   EXPECT_FALSE(result->objects);
   // An empty cluster still gets its details, with zeros set instead of values left out.
   EXPECT_TRUE(result->syncingObjectRecoveryDetails->bytesToSyncForQueuedObjects.IsSet());
}

TEST_F(ResyncSummaryEdgeTest, TheWalkStopsWhenThePageHoldsTwoHundred) {
   PutDisk(1, 1, 1);
   // Fifty more objects than the page can hold. A smaller page leaves the totals complete, but at
   // 200 objects the walk itself ends, so the totals cover 200 objects of 10 bytes.
   for (uint32_t object = 1; object <= 250; ++object) {
      PutObject(object, {Component(1, 10)});
   }
   auto result = Summary(Filter("", "", 200).GetPtr());
   EXPECT_EQ(result->objects->GetLength(), 200u);
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 200);
   EXPECT_EQ(result->totalBytesToSync.GetValue(), 2000);
}

TEST_F(ResyncSummaryEdgeTest, AComponentOnADiskWithoutEntryFailsTheSummary) {
   // Disk 9 has no entry, so the component has no host. This fails the whole query instead of
   // dropping the component.
   PutObject(1, {Component(9, 10)});
   try {
      Summary();
      ADD_FAILURE() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(e.GetFault()->reason, "Failed to query syncing objects: Failure");
   }
   EXPECT_EQ(LinesWith("Failed to build component: " + Text(ComponentUuid(100)), 4), 1u);
}

TEST_F(ResyncSummaryEdgeTest, AFailedWalkOrAnUndecodableDiskEntryFailsTheSummary) {
   // Fails one walk with the given status, whose text must appear in the fault. The second half
   // runs without erasing the setting and reaches the disk entry.
   Sim::SetSetting("norvex.NORVEX_ForEachEntry", "1");
   Sim::SetSetting("norvex.NORVEX_ForEachEntry.status", "0x0bad0021");
   try {
      Summary();
      ADD_FAILURE() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(e.GetFault()->reason, std::string("Failed to query syncing objects: ") +
                                         ULK_ReturnStatusToString(0x0bad0021));
   }
   // The disk's entry exists this time but cannot be decoded, which fails the query as a missing
   // entry does.
   Norvex::Test::PutEntry(QUARNUUID{}, NorvexEntryTypes::kDisk, DiskUuid(1), NodeUuid(1), "junk");
   PutObject(1, {Component(1, 10)});
   EXPECT_THROW(Summary(), Brask::Fault::SystemError::Exception);
   EXPECT_EQ(LinesWith("Failed to find full disk entry ", 3), 1u);
}

TEST_F(ResyncSummaryEdgeTest, InaccessibleAndUndecodableObjectsAreLeftOut) {
   PutDisk(1, 1, 1);
   PutObject(1, {Component(1, 10)});
   PutObject(2, {Component(1, 20)});
   // Objects 1 and 3 drop out for different reasons, which leaves object 2 with its 20 bytes.
   // Unlike a bad disk entry, a bad object does not fail the query.
   Norvex::Test::SetObjectAccessible(ObjectUuid(1), false);
   Norvex::Test::PutEntry(QUARNUUID{}, 13, ObjectUuid(3), NodeUuid(0), "junk");
   auto result = Summary();
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 1);
   EXPECT_EQ(result->totalBytesToSync.GetValue(), 20);
   EXPECT_EQ(LinesWith("Umarshalling issue with object: " + Text(ObjectUuid(3)), 3), 1u);
}

TEST_F(ResyncSummaryEdgeTest, AnUndecodableQueuedEntryEndsTheQueuedPartWithWhatItGathered) {
   PutQueuedIntents(1, {SlackItem{kRepairFlag, 2, 5000}});
   Norvex::Test::PutEntry(QUARNUUID{}, 55, FamilyUuid(0x55, 2), NodeUuid(2), "junk");
   // Comes after the undecodable entry and is not reached: the sum stays at 5000 instead of 12000.
   PutQueuedIntents(3, {SlackItem{kRepairFlag, 4, 7000}});
   // With this average 5000 bytes would take 5 s, so the expected 0 shows that the estimate is
   // skipped when the walk of queued entries ends early.
   Quarn::PyQuarnMOProviderUtil::clusterResyncBandwidth = 1000;
   auto result = Summary(Filter("", "queued").GetPtr());
   const auto& details = *result->syncingObjectRecoveryDetails;
   EXPECT_EQ(details.bytesToSyncForQueuedObjects.GetValue(), 5000);
   EXPECT_EQ(details.queuedForSyncObjectRecoveryETA.GetValue(), 0);
   EXPECT_EQ(LinesWith("Failed ExprMsh_UmshSingleNorvexSlackSpaceResyncBytes", 3), 1u);
   EXPECT_EQ(LinesWith("total queued bytes to sync", 5), 0u);
}

TEST_F(ResyncSummaryEdgeTest, AQueuedIntentWithoutFlagsCountsAsStale) {
   // Both intents have their type logged, but only the one without flags passes the filter, with 3
   // objects and 700 bytes.
   PutQueuedIntents(1, {SlackItem{0, 3, 700}, SlackItem{kRepairFlag, 2, 500}});
   auto result = Summary(Filter("stale", "queued").GetPtr());
   const auto& details = *result->syncingObjectRecoveryDetails;
   EXPECT_EQ(details.queuedObjectsToSync.GetValue(), 3);
   EXPECT_EQ(details.bytesToSyncForQueuedObjects.GetValue(), 700);
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 3);
   EXPECT_EQ(LinesWith("queued object resync type: stale", 5), 1u);
   EXPECT_EQ(LinesWith("queued object resync type: repair", 5), 1u);
}

TEST_F(ResyncSummaryEdgeTest, QueuedObjectCountsAddUpPastTheSignedThirtyTwoBitRange) {
   // The sum is 4294967297; added in 32 bits it would wrap to 1.
   PutQueuedIntents(1, {SlackItem{kRepairFlag, UINT32_MAX, 10}, SlackItem{kRepairFlag, 2, 20}});
   auto result = Summary(Filter("", "queued").GetPtr());
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), int64_t{UINT32_MAX} + 2);
   EXPECT_EQ(result->syncingObjectRecoveryDetails->queuedObjectsToSync.GetValue(), int64_t{UINT32_MAX} + 2);
}

TEST_F(ResyncSummaryEdgeTest, FlagWordsGiveTheirReasonsAndStaleWhenNoneIsKnown) {
   // Reasons follow the bits from low to high, so evacuate precedes object_format_change although
   // it is written second. Two bits may give the same reason twice. An unknown bit falls back to
   // stale with both log lines, and no bits at all with the first line only.
   const struct {
      uint32_t flags;
      std::vector<std::string> reasons;
      size_t noReasonLines, fixmeLines;
   } cases[] = {
      {0x00010000 | 0x00080000, {"repair", "repair"}, 0, 0},
      {0x40000000 | 0x00020000, {"evacuate", "object_format_change"}, 0, 0},
      {0x00040000 | 0x00100000 | 0x00200000 | 0x01000000 | 0x04000000,
       {"rebalance", "reconfigure", "dying_evacuate", "stale", "merge_concat"}, 0, 0},
      {0x02000000, {"stale"}, 1, 1},
      {0, {"stale"}, 1, 0},
   };
   for (const auto& c : cases) {
      // The line counts below belong to one row, so lines of earlier rows have to go first.
      sink->Clear();
      // Passed in empty; the call creates the array.
      Halvek::Ref<Brask::Array<std::string>> reasons;
      Quarn::PyQuarnMOProviderUtil::ComponentFlagsToSyncReasons(c.flags, reasons);
      EXPECT_EQ(reasons->GetValues(), c.reasons) << c.flags;
      EXPECT_EQ(LinesWith("No resyc reason found from QuarnSyncReason values with component flag", 3), c.noReasonLines);
      EXPECT_EQ(LinesWith("FIXME: Component flags(", 3), c.fixmeLines);
   }
   EXPECT_STREQ(Quarn::PyQuarnMOProviderUtil::SyncStatusToString(0), "active");
   EXPECT_STREQ(Quarn::PyQuarnMOProviderUtil::SyncStatusToString(3), "suspended");
   // A prefix is not a match: the whole word has to be equal.
   EXPECT_FALSE(Quarn::PyQuarnMOProviderUtil::SyncStatusEquals("active", "activ"));
}

} // namespace
} // namespace QuarnTest
