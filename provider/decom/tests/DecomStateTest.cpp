/*
 * Checks the translation between the directory's node entries and the host's decommission state,
 * in both directions. Reads turn a planted entry into a state, mode and version; writes go through
 * UpdateDecomEntry, and RestoreDecommissionState rebuilds an entry from the persisted values.
 * Further tests swap an entry during a read or walk several entries, to check buffer length and
 * lifetime. Job types in an entry count from 0 and host modes from 1 for the same choice, so job
 * type 2 corresponds to mode 3.
 */
#include "NodeDecomFixture.h"

#include <cstring>

namespace {

using QuarnTest::AffectedObjects;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;
using Ulk = Nerra::QuarnSystemUlkProvider;

class DecomStateTest : public QuarnTest::NodeDecomFixture {};

// Values outside the enums give an empty string, not a null pointer, so a caller can print the
// result without a check.
TEST(DecomStateNames, DisplayNamesOfModesAndStates) {
   const std::vector<std::pair<int, const char*>> modes = {
      {0, "None"}, {1, "No Action"}, {2, "Ensure Accessibility"}, {3, "Evacuate Quarn Data"}, {4, ""}, {-1, ""}};
   for (const auto& row : modes) {
      EXPECT_STREQ(Ulk::DecommissionModeToString(static_cast<Provider::HostDecommissionMode>(row.first)), row.second);
   }
   const std::vector<std::pair<int, const char*>> states = {{0, "Decommissioned"},
                                                            {1, "Decommission In Progress"},
                                                            {2, "Not Decommissioned"},
                                                            {3, "Decommission Cancelling Or Cleaning"},
                                                            {4, ""}};
   for (const auto& row : states) {
      EXPECT_STREQ(Ulk::DecommissionStateToString(static_cast<Provider::HostDecommissionState>(row.first)), row.second);
   }
}

// The last two fields are what the call should leave in its out parameters, even when the status
// reports an error.
struct MappingRow {
   std::uint32_t decomState;
   std::uint32_t jobType;
   std::int32_t status;
   Provider::HostDecommissionState state;
   Provider::HostDecommissionMode mode;
};

// Entry states fall into four groups: 0 and 5 are not decommissioned, 1 to 4 with 7 and 8 are in
// progress, 6 is done, 9 and 10 are cancelling or cleaning. The mode is the job type plus one, so
// job type 1 gives mode 2, EnsureObjectAccessibility; in the first group it stays None.
TEST(DecomStateNames, EntryToStateMapsEveryEntryState) {
   const MappingRow rows[] = {
      {0, 2, 0, Provider::NotDecommissioned, Provider::None},
      {5, 1, 0, Provider::NotDecommissioned, Provider::None},
      {5, 7, 0, Provider::NotDecommissioned, Provider::None},  // the job type is not looked at
      {1, 0, 0, Provider::InProgress, Provider::NoAction},
      {2, 1, 0, Provider::InProgress, Provider::EnsureObjectAccessibility},
      {3, 2, 0, Provider::InProgress, Provider::EvacuateAllData},
      {4, 0, 0, Provider::InProgress, Provider::NoAction},
      {7, 1, 0, Provider::InProgress, Provider::EnsureObjectAccessibility},
      {8, 2, 0, Provider::InProgress, Provider::EvacuateAllData},
      {6, 2, 0, Provider::Decommissioned, Provider::EvacuateAllData},
      {9, 1, 0, Provider::CancellingOrCleaning, Provider::EnsureObjectAccessibility},
      {10, 0, 0, Provider::CancellingOrCleaning, Provider::NoAction},
      // The state is set before the mode is looked at.
      {6, 3, 0x0bad0007, Provider::Decommissioned, Provider::None},
   };
   for (const MappingRow& row : rows) {
      Provider::HostDecommissionState state = Provider::CancellingOrCleaning;
      Provider::HostDecommissionMode mode = Provider::None;
      std::uint32_t version = 0;
      const auto record = NodeRecord(row.decomState, row.jobType, 12);
      EXPECT_EQ(Ulk::DecomEntryToState(record, state, &mode, &version), row.status) << row.decomState;
      EXPECT_EQ(state, row.state) << row.decomState;
      EXPECT_EQ(mode, row.mode) << row.decomState << "/" << row.jobType;
      // The version is delivered for the failing row too.
      EXPECT_EQ(version, 12u);
   }
   Provider::HostDecommissionState state = Provider::InProgress;
   // State 11 lies past the known states and is refused with the status for a bad parameter. Null
   // is allowed for mode and version.
   EXPECT_EQ(Ulk::DecomEntryToState(NodeRecord(11), state, nullptr, nullptr), 0x0bad0007);
   // Job type 9 passes because no mode is asked for; the table row with job type 3 fails since it
   // hands in a mode pointer.
   EXPECT_EQ(Ulk::DecomEntryToState(NodeRecord(6, 9), state, nullptr, nullptr), 0);
   EXPECT_EQ(state, Provider::Decommissioned);
}

TEST_F(DecomStateTest, AHostWithoutAnEntryIsNotDecommissioned) {
   // The out parameters start with the values of a decommissioned host, which shows that the call
   // overwrites all three.
   Provider::HostDecommissionState state = Provider::Decommissioned;
   Provider::HostDecommissionMode mode = Provider::EvacuateAllData;
   std::uint32_t version = 9;
   provider->GetDecommissionStateInt(state, &mode, &version);
   EXPECT_EQ(state, Provider::NotDecommissioned);
   EXPECT_EQ(mode, Provider::None);
   EXPECT_EQ(version, 0u);
   EXPECT_EQ(Lines("curState: Not Decommissioned curMode: None curVersion: 0"), 1u);
}

TEST_F(DecomStateTest, WithoutQuarnTheHostReadsAsNotDecommissioned) {
   PutOwnEntry(NodeRecord(6, 2, 3));
   Sim::SetSetting("ulkctl.quarnEnabled", "0");
   // The provider caches host settings, so the cache is dropped after the setting has changed;
   // otherwise the old value could still be used. The entry in state 6 then has no effect on the
   // result.
   provider->InvalidateHostConfigInfoCache();
   Provider::HostDecommissionState state = Provider::Decommissioned;
   Provider::HostDecommissionMode mode = Provider::EvacuateAllData;
   std::uint32_t version = 3;
   provider->GetDecommissionStateInt(state, &mode, &version);
   EXPECT_EQ(state, Provider::NotDecommissioned);
   EXPECT_EQ(mode, Provider::None);
   EXPECT_EQ(version, 0u);
   EXPECT_FALSE(provider->IsDecommissionInProgress());
}

TEST_F(DecomStateTest, TheOwnEntryGivesStateModeAndVersion) {
   PutOwnEntry(NodeRecord(6, 2, 4));
   Provider::HostDecommissionState state = Provider::NotDecommissioned;
   Provider::HostDecommissionMode mode = Provider::None;
   provider->GetDecommissionState(state, mode);
   EXPECT_EQ(state, Provider::Decommissioned);
   EXPECT_EQ(mode, Provider::EvacuateAllData);
   EXPECT_EQ(Lines("curState: Decommissioned curMode: Evacuate Quarn Data curVersion: 4"), 1u);
   // A finished decommission does not count as in progress, while state 3 below does.
   EXPECT_FALSE(provider->IsDecommissionInProgress());
   PutOwnEntry(NodeRecord(3, 1));
   EXPECT_TRUE(provider->IsDecommissionInProgress());
}

TEST_F(DecomStateTest, AnInvalidEntryStateIsABadParameterFault) {
   PutOwnEntry(NodeRecord(11));
   Provider::HostDecommissionState state = Provider::NotDecommissioned;
   Provider::HostDecommissionMode mode = Provider::None;
   Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] { provider->GetDecommissionState(state, mode); });
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, "Bad parameter");
   // The status text becomes the reason of the outer SystemError, and the more specific
   // InvalidArgument is attached as its cause.
   EXPECT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(error->faultCause.GetPtr()), nullptr);
   EXPECT_EQ(Lines("Failed to get decommission state: Bad parameter"), 1u);
}

TEST_F(DecomStateTest, TheClusterStateIsThatOfTheFirstNodeStillDecommissioning) {
   Provider::HostDecommissionState state = Provider::Decommissioned;
   provider->GetClusterDecomState(state);
   EXPECT_EQ(state, Provider::NotDecommissioned);

   // A node that has finished, state 6, does not make the cluster decommissioned: the walk passes
   // over it as over states 5 and 0, with one log line for each of the three.
   PutNodeEntry(1, NodeRecord(6, 1));
   PutNodeEntry(2, NodeRecord(5));
   PutNodeEntry(3, NodeRecord(0));
   provider->GetClusterDecomState(state);
   EXPECT_EQ(state, Provider::NotDecommissioned);
   EXPECT_EQ(Lines("Decom state: '"), 3u);

   // A node that is cancelling or in progress gives the cluster its state. Putting node 4 again
   // replaces its entry, so the next call sees the new state.
   PutNodeEntry(4, NodeRecord(10));
   provider->GetClusterDecomState(state);
   EXPECT_EQ(state, Provider::CancellingOrCleaning);
   PutNodeEntry(4, NodeRecord(2));
   provider->GetClusterDecomState(state);
   EXPECT_EQ(state, Provider::InProgress);
   PutNodeEntry(4, NodeRecord(12));
   // An unknown state on one node is not skipped but ends the walk with a fault.
   EXPECT_NE(FaultOf([&] { provider->GetClusterDecomState(state); }), nullptr);
}

TEST_F(DecomStateTest, AnEntryThatShrinksBetweenItsTwoReadsIsDecodedWithItsOwnLength) {
   NorvexDecomStateEntry large = NodeRecord(3, 2);
   // The 4000 characters make the first entry far longer than its successor, so a length kept from
   // the first read would be wrong for the second. The entry points into this string, which has to
   // outlive the call that stores it.
   std::string report(4000, 'r');
   large.auditReport = &report[0];
   PutOwnEntry(large);
   int reads = 0;
   Norvex::Test::SetCallHook([&reads](const std::string& call) {
      // The counter limits the swap to the first query; from then on the short entry stays in
      // place.
      if (call == "NORVEX_FindFullEntryByQuery" && ++reads == 1) {
         PutOwnEntry(NodeRecord(6, 1, 2));
      }
   });
   NorvexDecomStateEntry record = QuarnTest::DecomRecord(0);
   EXPECT_EQ(provider->FindDecomEntry(record), 0);
   Norvex::Test::SetCallHook({});
   EXPECT_EQ(record.decomState, 6u);
   EXPECT_EQ(record.decomJobType, 1u);
   EXPECT_EQ(record.majorVersion, 2u);
}

TEST_F(DecomStateTest, TheClusterWalkFreesEachEntryOnlyAfterTheNextFind) {
   // Under the sanitizer a walk that frees the buffer before the next find reads freed memory.
   for (std::uint8_t node = 1; node <= 5; ++node) {
      PutNodeEntry(node, NodeRecord(6));
   }
   // Entries in state 6 don't match, so a walk that meets them has to go on to this one, with one
   // find following another.
   PutNodeEntry(9, NodeRecord(8, 2));
   NorvexDecomStateEntry found = QuarnTest::DecomRecord(0);
   EXPECT_TRUE(provider->FindDecomInProgressEntry(found));
   EXPECT_EQ(found.decomState, 8u);
   EXPECT_EQ(found.decomJobType, 2u);
}

TEST_F(DecomStateTest, ACancelRequestKeepsTheObjectManagersJobAndAnyOtherWriteStartsFresh) {
   AffectedObjects running(3, 40);
   running.record.decomJobType = 2;
   running.record.progress = 55;
   PutOwnEntry(running.record);
   // Mode None has no job type of its own. For state 9 the job type is taken from the stored
   // entry, together with progress and affected objects.
   EXPECT_EQ(provider->UpdateDecomEntry(9, Provider::None, 0), 0);
   NorvexDecomStateEntry written = OwnWrites().back();
   EXPECT_EQ(written.decomState, 9u);
   EXPECT_EQ(written.decomJobType, 2u);
   EXPECT_EQ(written.progress, 55u);
   // 40 long names outgrow the usual bound of the marshalling buffer.
   EXPECT_EQ(written.affObjList.count, 40u);
   EXPECT_EQ(Lines("AffObj cnt: 40"), 1u);

   // The stored entry still holds progress 55 and 40 objects, but a write of state 1 starts from a
   // blank record. Its job type 2 now comes from mode 3.
   EXPECT_EQ(provider->UpdateDecomEntry(1, Provider::EvacuateAllData, 0), 0);
   written = OwnWrites().back();
   EXPECT_EQ(written.decomState, 1u);
   EXPECT_EQ(written.decomJobType, 2u);
   EXPECT_EQ(written.progress, 0u);
   EXPECT_EQ(written.affObjList.count, 0u);

   // Mode 4 has no matching job type, so the call returns the bad parameter status.
   EXPECT_EQ(provider->UpdateDecomEntry(1, static_cast<Provider::HostDecommissionMode>(4), 0), 0x0bad0007);
   EXPECT_EQ(Lines("Failed to unmarshal decommission entry: Bad parameter"), 1u);
}

TEST_F(DecomStateTest, AWriteTheDirectoryRefusesIsLoggedAndReturned) {
   // The setting makes one update fail: the second call below succeeds although nothing clears it.
   Sim::SetSetting("norvex.NORVEX_UpdateEntry", "1");
   EXPECT_EQ(provider->UpdateDecomEntry(0, Provider::None, 0), 0x0bad0001);
   EXPECT_EQ(Lines("Failed to update decommission state entry in NORVEX: Failure."), 1u);
   EXPECT_EQ(Lines("Failed to update decommission state: Failure"), 1u);
   // The context is free for the next write.
   EXPECT_EQ(provider->UpdateDecomEntry(0, Provider::None, 0), 0);
}

// The planted strings are the persisted flag, mode and version. An empty list of written states
// means that the entry is left alone.
struct RestoreRow {
   const char* planted[3];
   bool hasEntry;
   NorvexDecomStateEntry entry;
   std::vector<std::uint32_t> written;  // entry states written
   const char* log;
};

// The persisted triple is compared with the entry before a write. true/3/5 equals state 6, job
// type 2, version 5 and is skipped; true/2/5 differs in the mode and is written. A missing entry
// is written even for false/0/0, and an entry that can't be mapped, state 12, is logged and then
// replaced.
TEST_F(DecomStateTest, RestoringPutsThePersistedStateBackIntoTheEntry) {
   const RestoreRow rows[] = {
      {{"true", "3", "5"}, true, NodeRecord(6, 2, 5), {}, "Decom entry doesn't change, skip update"},
      {{"true", "3", "5"}, false, NodeRecord(0), {6}, "Restored host decommission state: Decommissioned, mode: Evacuate Quarn Data"},
      {{"true", "2", "5"}, true, NodeRecord(6, 2, 5), {6}, "Restored host decommission state: Decommissioned"},
      {{"false", "0", "0"}, true, NodeRecord(6, 2, 5), {0}, "Restored host decommission state: Not Decommissioned, mode: None"},
      {{"false", "0", "0"}, false, NodeRecord(0), {0}, "Restored host decommission state: Not Decommissioned"},
      {{"false", "0", "0"}, true, NodeRecord(0), {}, "Decom entry doesn't change, skip update"},
      {{"true", "1", "0"}, true, NodeRecord(12), {6}, "Failed to get decommission state: Bad parameter"},
      // A mode the host never wrote is not mapped onto the entry.
      {{"true", "7", "1"}, true, NodeRecord(3, 1), {}, "Persisted decommission mode 7 is unknown. Not restoring state"},
   };
   for (const RestoreRow& row : rows) {
      // Directory and log are both cleared, so that the writes and the log line counted below
      // belong to this row alone.
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      log->Clear();
      UlkCtl::Quarn::SimHost::PlantPersistedDecomState(row.planted[0], row.planted[1], row.planted[2]);
      if (row.hasEntry) {
         PutOwnEntry(row.entry);
      }
      provider->RestoreDecommissionState();
      EXPECT_EQ(OwnWriteStates(), row.written) << row.log;
      EXPECT_EQ(Lines(row.log), 1u) << row.log;
   }
   // The last row left an entry in state 3 with job type 1. Restoring true/1/8 replaces it: the
   // flag gives state 6, mode 1 gives job type 0, and the version is 8.
   NorvexDecomStateEntry restored = QuarnTest::DecomRecord(0);
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "1", "8");
   provider->RestoreDecommissionState();
   ASSERT_TRUE(OwnEntry(restored));
   EXPECT_EQ(restored.decomState, 6u);
   EXPECT_EQ(restored.decomJobType, 0u);
   EXPECT_EQ(restored.majorVersion, 8u);
}

TEST_F(DecomStateTest, RestoringDoesNothingWithoutQuarn) {
   Sim::SetSetting("ulkctl.quarnEnabled", "0");
   provider->InvalidateHostConfigInfoCache();
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "3", "5");
   provider->RestoreDecommissionState();
   EXPECT_EQ(Lines("QUARN not enabled. Nothing to restore"), 1u);
   EXPECT_TRUE(OwnWriteStates().empty());
   // The check for Quarn comes first, so the persisted state isn't even read.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("GetPersistedDecomState"), 0u);
}

} // namespace
