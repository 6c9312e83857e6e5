// Registry checks of the host and storage-system type units (Ostra::Host, Ostra::Quarn,
// Ostra::Quarn::Cluster, Ostra::Quarn::Host): what each unit registers, in which order,
// with which records, and a stub round trip of the host storage-system extension.
#include "quarnmgmt-types/host/host.h"
#include "quarnmgmt-types/quarn/cluster/cluster.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "quarnmgmt-types/quarn/quarn.h"

#include "brask/ManagedObject.h"
#include "brask/Soap.h"
#include "brask/Type.h"
#include "brask/TypeInfo.h"
#include "brask/Values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Brask::DataObjectType;
using Brask::EnumType;
using Brask::ManagedObjectType;
using Brask::Type;

// Turns a C string into a std::string that can be compared and printed even when the pointer is
// null. Building a std::string from null is undefined behaviour, so null becomes the marker
// "<null>". Two absent values then compare equal, while an absent value and an empty one stay
// different, which the privilege checks rely on when they pass both sides through here.
std::string Str(const char* s) { return s == nullptr ? std::string("<null>") : std::string(s); }

// Tells whether s finishes with tail. The length test has to come first, because the unsigned
// subtraction would wrap for a shorter s. For "QuarnScanObjects_Task" and "_Task" the lengths are
// 21 and 5, so the last 5 characters are compared from position 16. An empty tail matches any
// string.
bool EndsWith(const std::string& s, const std::string& tail) {
   return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---------------------------------------------------------------------------------------------
// Units: each registers one contiguous block, data objects first, then enumerations, then
// managed types.

struct UnitCase {
   // Key for Unit() and the label that SCOPED_TRACE adds to a failure, so one looping test shows
   // which unit broke.
   const char* unit;
   // The trailing dot belongs to the prefix, because SortName cuts off exactly this many
   // characters: "ostra.host." is 11 long, which leaves the bare type name. Without the dot the
   // remainder would start with one.
   const char* wirePrefix;  // lower-case namespace path of the unit's wire names
   // Name of the type registered first in the block, which need not be the lowest name. U5 starts
   // at ClusterRuntimeInfo although AdvancedDatastoreConfig and ClientDatastoreConfig sort before
   // it, since those two are moved to the end of the data objects.
   const char* firstWire;
   // Name of the type registered last in the block, itself included. It belongs to the last kind
   // the unit has: a managed type for U2 and U5, an enumeration for U6 and U7, which have no
   // managed types.
   const char* lastWire;
   // The three counts must add up to the block's length and are also used as offsets into it. For
   // U5 that is 112 + 19 + 5 = 136, with enumerations from index 112 and managed types from index
   // 131. A type added to a unit needs its count raised here.
   int dataObjects;
   int enumerations;
   int managed;
};

// The rows stand in registration order, which UnitsRegisterInTheirFixedOrder checks by walking the
// array, so they can't be rearranged freely. A new first or last type in a unit means changing its
// boundary name here, or UnitBlock cuts the wrong range.
const UnitCase kUnits[] = {
   {"U2", "ostra.host.", "ostra.host.HostBrimoDatastoreInfo", "ostra.host.QuarnUpdateManager", 82, 9, 11},
   {"U5", "ostra.quarn.", "ostra.quarn.ClusterRuntimeInfo", "ostra.quarn.QuarnResourceCheckSystem", 112, 19, 5},
   {"U6", "ostra.quarn.cluster.", "ostra.quarn.cluster.ComplianceResourceCheckStatusType",
    "ostra.quarn.cluster.ResourceQueryType", 0, 2, 0},
   {"U7", "ostra.quarn.host.", "ostra.quarn.host.AboutInfoEx", "ostra.quarn.host.WipeDiskState", 25, 6, 0},
};

// Cuts one unit's stretch out of the global registration list by looking up its two boundary
// names. The result is a fresh vector of pointers to the registered types, in registration order,
// so callers may index and slice it without touching the registry.
std::vector<Type*> UnitBlock(const UnitCase& u) {
   std::vector<Type*> all = Brask::GetRegisteredTypes();
   auto first = std::find_if(all.begin(), all.end(), [&](Type* t) { return Str(t->GetName()) == u.firstWire; });
   auto last = std::find_if(all.begin(), all.end(), [&](Type* t) { return Str(t->GetName()) == u.lastWire; });
   // A missing boundary name, or a last type registered before the first, gives an empty block.
   // Building a vector from a reversed range would be undefined, and an empty result makes the
   // callers' size assertions fail with the unit's label instead.
   if (first == all.end() || last == all.end() || last < first) {
      return {};
   }
   // The end of a range is exclusive, so one is added to keep the last type in the block. With
   // first at position p and 31 types, as for U7, last is at p + 30 and the range ends at p + 31.
   return std::vector<Type*>(first, last + 1);
}

// Finds a unit's row by its id. The returned reference points into the constant table, so it stays
// valid for the whole run and callers can keep it.
const UnitCase& Unit(const char* id) {
   for (const UnitCase& u : kUnits) {
      // The ids are C strings, so their text has to be compared; comparing the pointers would
      // depend on whether equal literals happen to share storage.
      if (std::strcmp(u.unit, id) == 0) {
         return u;
      }
   }
   // A mistyped id raises an exception, which ends the calling test, rather than handing back some
   // other unit whose checks might pass by chance.
   throw std::runtime_error(id);
}

// The name a unit sorts by: the wire name within the unit's namespace, nesting as "::".
std::string SortName(const UnitCase& u, const Type* t) {
   // The name must start with the unit's prefix, because the cut goes by length alone. For U2,
   // "ostra.host.QuarnObjectHealth.QuarnObjectHealthState" loses its first 11 characters and
   // becomes "QuarnObjectHealth.QuarnObjectHealthState". A name shorter than the prefix would make
   // substr throw.
   std::string rel = Str(t->GetName()).substr(std::strlen(u.wirePrefix));
   std::string out;
   for (char c : rel) {
      // The separator affects the order. In ASCII a dot sorts before the digits but a colon sorts
      // after them, so a nested "A.B" would come before "A2" while "A::B" comes after it.
      // Comparing with dots could therefore expect a different sequence from the one the units
      // use.
      out += (c == '.') ? std::string("::") : std::string(1, c);
   }
   return out;
}

// Checks each unit's block against its three counts with a single running index. The index is
// carried from loop to loop, so each kind must begin exactly where the previous one ended; a type
// of the wrong kind in the middle shows up by name.
TEST(HostStorageUnits, EachUnitRegistersItsCountsPerKindInOneBlock) {
   for (const UnitCase& u : kUnits) {
      SCOPED_TRACE(u.unit);
      std::vector<Type*> block = UnitBlock(u);
      // This has to be a fatal assertion, since the loops below index the block by the table's
      // counts. With a block that is too short, or empty because a boundary name was missing, they
      // would read past its end.
      ASSERT_EQ(block.size(), static_cast<std::size_t>(u.dataObjects + u.enumerations + u.managed));
      int i = 0;
      for (; i < u.dataObjects; ++i) {
         EXPECT_EQ(block[i]->GetKind(), Brask::KIND_DATA_OBJECT) << block[i]->GetName();
      }
      // The index is not reset here. For U2 the data objects used 0 to 81, so the enumerations are
      // expected at 82 to 90 and the managed types at 91 to 101.
      for (; i < u.dataObjects + u.enumerations; ++i) {
         EXPECT_EQ(block[i]->GetKind(), Brask::KIND_ENUM) << block[i]->GetName();
      }
      for (; i < u.dataObjects + u.enumerations + u.managed; ++i) {
         EXPECT_EQ(block[i]->GetKind(), Brask::KIND_MANAGED_OBJECT) << block[i]->GetName();
      }
      for (Type* t : block) {
         // Searching backwards from position 0 can match only at the start, so this is a
         // starts-with test that doesn't scan the rest of the name. The prefix of U5 also fits the
         // longer names of U6 and U7; what separates those units is the block's boundaries and
         // counts.
         EXPECT_EQ(Str(t->GetName()).rfind(u.wirePrefix, 0), 0u) << t->GetName();
      }
   }
}

// Compares where the units' first types stand in the global list. Together with the block test,
// which shows that each unit is contiguous, this fixes the order of whole units without naming the
// types between them.
TEST(HostStorageUnits, UnitsRegisterInTheirFixedOrder) {
   std::vector<Type*> all = Brask::GetRegisteredTypes();
   std::vector<long> positions;
   for (const UnitCase& u : kUnits) {
      auto it = std::find_if(all.begin(), all.end(), [&](Type* t) { return Str(t->GetName()) == u.firstWire; });
      // Stops before the end iterator is turned into a position. A missing type would otherwise
      // count as standing behind all registered types, which could still look sorted for the last
      // unit.
      ASSERT_NE(it, all.end()) << u.firstWire;
      positions.push_back(it - all.begin());
   }
   // The positions were collected in table order, so sorted positions mean the units were
   // registered in the order of kUnits.
   EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

// Data objects by name, except that a type whose parent of the same unit sorts after it
// moves behind all others; enumerations and managed types by name.
void ExpectNameOrder(const UnitCase& u) {
   SCOPED_TRACE(u.unit);
   std::vector<Type*> block = UnitBlock(u);
   // An empty block must stop the helper here, because the slices below add the table's counts to
   // begin() without checking the length. A fatal assertion leaves only this function, so a caller
   // goes on with its next unit.
   ASSERT_FALSE(block.empty());
   // Splits the block by the counts into its three kinds, since each kind is sorted on its own.
   // For U5 the slices cover 0 to 111, 112 to 130 and 131 to 135. Sorting the whole block at once
   // would mix the kinds.
   std::vector<Type*> data(block.begin(), block.begin() + u.dataObjects);
   std::vector<Type*> enums(block.begin() + u.dataObjects, block.begin() + u.dataObjects + u.enumerations);
   std::vector<Type*> managed(block.begin() + u.dataObjects + u.enumerations, block.end());
   // Orders by the name within the namespace, compared byte by byte, so upper-case letters come
   // before lower-case ones. The prefix is the same for a whole unit and would add nothing to the
   // comparison.
   auto byName = [&](Type* a, Type* b) { return SortName(u, a) < SortName(u, b); };

   // The expected order is rebuilt from the registered types themselves, so the test needs no list
   // of names. Sorting works on a copy because the registered order in data is needed for the
   // comparison at the end.
   std::vector<Type*> sorted = data;
   std::sort(sorted.begin(), sorted.end(), byName);
   std::vector<Type*> kept;
   std::vector<Type*> late;
   for (Type* t : sorted) {
      // The static cast relies on this slice holding only data objects, which the test of the
      // counts per kind verifies. The cast itself checks nothing.
      DataObjectType* parent = static_cast<DataObjectType*>(t)->GetParent();
      // True only when the parent exists, belongs to this same unit and has the greater name.
      // DiskDataEvacuationResourceCheckTaskDetails has the parent ResourceCheckTaskDetails; D
      // comes before R, so the child goes to the late list. A parent from another unit doesn't
      // move its child, because it isn't found in data.
      bool localParentAfter = parent != nullptr && std::find(data.begin(), data.end(), parent) != data.end() &&
                              SortName(u, parent) > SortName(u, t);
      (localParentAfter ? late : kept).push_back(t);
   }
   // Types were taken from the sorted list one by one, so both lists are still in name order.
   // Appending the late ones gives the full expected sequence: first the types that keep their
   // place, then the moved ones, each part sorted.
   kept.insert(kept.end(), late.begin(), late.end());
   // Compares pointers, so it checks that the very same type objects stand in the same places and
   // not just types with equal names.
   EXPECT_EQ(kept, data);
   EXPECT_TRUE(std::is_sorted(enums.begin(), enums.end(), byName));
   EXPECT_TRUE(std::is_sorted(managed.begin(), managed.end(), byName));
}

// U7 is left out on purpose: its types follow a listed order in which TovoStats comes before
// EncryptionInfo, so the name rule would fail there. HostStorageUnitKeepsItsListedOrder covers it
// instead.
TEST(HostStorageUnits, HostAndStorageUnitsOrderByName) {
   ExpectNameOrder(Unit("U2"));
   ExpectNameOrder(Unit("U5"));
   ExpectNameOrder(Unit("U6"));
}

// Spells out by name what ExpectNameOrder derives by rule for U5. If the rule and the registration
// both changed in the same way, the derived test could still pass, but this list would not.
TEST(HostStorageUnits, StorageUnitPutsTheFiveTypesWithLaterLocalParentsLast) {
   const UnitCase& u = Unit("U5");
   std::vector<Type*> block = UnitBlock(u);
   // 136 is 112 data objects, 19 enumerations and 5 managed types. The assertion is fatal because
   // the loop below indexes near the end of the data objects.
   ASSERT_EQ(block.size(), 136u);
   const char* const expected[] = {
      "ostra.quarn.AdvancedDatastoreConfig",
      "ostra.quarn.ClientDatastoreConfig",
      "ostra.quarn.DiskDataEvacuationResourceCheckTaskDetails",
      "ostra.quarn.DiskGroupResourceCheckResult",
      "ostra.quarn.DiskResourceCheckResult",
   };
   // The five moved types fill the last places of the data objects, directly before the
   // enumerations. With 112 data objects the indices run from 112 - 5 = 107 to 111, and the names
   // are in alphabetical order among themselves.
   for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Str(block[u.dataObjects - 5 + i]->GetName()), expected[i]);
   }
   // FaultDomainResourceCheckResult sorts after its parent and keeps its place.
   auto pos = [&](const char* wire) {
      // Gives the index of a type within the block. A name that isn't there gives the block's
      // length, 136, which is larger than any real index.
      return std::find_if(block.begin(), block.end(), [&](Type* t) { return Str(t->GetName()) == wire; }) -
             block.begin();
   };
   // The two comparisons place FaultDomainResourceCheckResult between its parent and
   // FileServiceConfig. That is its normal place by name, as "Fa" sorts before "Fi", and shows
   // that having a parent in the same unit isn't enough to move a type to the end.
   EXPECT_LT(pos("ostra.quarn.EntityResourceCheckDetails"), pos("ostra.quarn.FaultDomainResourceCheckResult"));
   EXPECT_LT(pos("ostra.quarn.FaultDomainResourceCheckResult"), pos("ostra.quarn.FileServiceConfig"));
}

// Pins the complete order of U7, 25 data objects followed by 6 enumerations, because no sorting
// rule yields it. A new type in this unit has to be entered at its exact position here as well as
// in the counts of kUnits.
TEST(HostStorageUnits, HostStorageUnitKeepsItsListedOrder) {
   const char* const expected[] = {
      "AboutInfoEx", "ConfigInfoEx", "DataInTransitEncryptionInfo", "DiskMapInfoEx", "DiskMappingCreationSpec",
      "TovoStats", "EncryptionInfo", "IpConfigEx", "PortConfigEx", "RuntimeStats", "ServerClusterUnicastConfig",
      "ServerClusterUnicastInfo", "QuarnAssociatedObjects", "QuarnAssociatedObjectsResult", "QuarnAwsCredentials",
      "QuarnComponentSyncState", "QuarnDiskManagementSystemCapability", "QuarnHostCapability",
      "QuarnObjectProfileInfo", "QuarnObjectSyncState", "QuarnSyncingObjectQueryResult",
      "QuarnSyncingObjectRecoveryDetails", "QuarnWhatIfEvacDetail", "QuarnWhatIfEvacResult", "WipeDiskStatus",
      "DiskMappingCreationSpec.DiskMappingCreationType", "EncryptionTransitionState", "PortConfigEx.TrafficType",
      "StatsType", "QuarnDiskgroupCapability", "WipeDiskState",
   };
   std::vector<Type*> block = UnitBlock(Unit("U7"));
   // The block and the list must have equal length before they are walked together. The list has
   // 31 entries, matching 25 + 6 in kUnits.
   ASSERT_EQ(block.size(), std::size(expected));
   for (std::size_t i = 0; i < block.size(); ++i) {
      EXPECT_EQ(Str(block[i]->GetName()), std::string("ostra.quarn.host.") + expected[i]);
   }
   // U6 has just two types, both enumerations, so its order is checked here by index. Using the
   // typed accessors also shows that the C++ enumeration types lead to the same objects that the
   // registry lists.
   EXPECT_EQ(Brask::GetEnumType<Ostra::Quarn::Cluster::ComplianceResourceCheckStatusType>(),
             UnitBlock(Unit("U6"))[0]);
   EXPECT_EQ(Brask::GetEnumType<Ostra::Quarn::Cluster::ResourceQueryType>(), UnitBlock(Unit("U6"))[1]);
}

// Checks the parent order for all units, including U7, whose listed order isn't covered by the
// name rule. It works from the registered parent pointers and so needs no table of its own.
TEST(HostStorageUnits, LocalParentsPrecedeTheirChildren) {
   for (const UnitCase& u : kUnits) {
      std::vector<Type*> block = UnitBlock(u);
      for (std::size_t i = 0; i < block.size(); ++i) {
         // Enumerations and managed types are skipped, because the cast below is valid only for
         // data objects.
         if (!block[i]->IsDataObject()) {
            continue;
         }
         DataObjectType* parent = static_cast<DataObjectType*>(block[i])->GetParent();
         auto at = std::find(block.begin(), block.end(), parent);
         // A parent from another unit isn't found in this block and is passed over; the test makes
         // no statement about the order across units. WipeDiskStatus, for example, has
         // trisk.DynamicData as its parent, which lies outside the four units.
         if (at != block.end()) {
            // The position is compared with the child's own index, and equality fails too, so a
            // type recorded as its own parent would be caught.
            EXPECT_LT(static_cast<std::size_t>(at - block.begin()), i) << block[i]->GetName();
         }
      }
   }
}

// Compares pointers from two routes to a type, the accessor chosen by the C++ type and the lookup
// by wire name. Equal pointers mean there is one type object per type; the samples include nested
// enumerations, whose wire names carry the enclosing type.
TEST(HostStorageUnits, AccessorsReturnTheRegisteredTypes) {
   EXPECT_EQ(Brask::GetDoType<Ostra::Quarn::Host::WipeDiskStatus>(), Brask::FindType("ostra.quarn.host.WipeDiskStatus"));
   EXPECT_EQ(Brask::GetDoType<Ostra::Quarn::RuntimeStatsHostMap>(), Brask::FindType("ostra.quarn.RuntimeStatsHostMap"));
   EXPECT_EQ(Brask::GetDoType<Ostra::Host::QuarnHclNicInfo>(), Brask::FindType("ostra.host.QuarnHclNicInfo"));
   EXPECT_EQ(Brask::GetEnumType<Ostra::Quarn::Host::PortConfigEx::TrafficType>(),
             Brask::FindType("ostra.quarn.host.PortConfigEx.TrafficType"));
   EXPECT_EQ(Brask::GetEnumType<Ostra::Host::QuarnObjectHealth::QuarnObjectHealthState>(),
             Brask::FindType("ostra.host.QuarnObjectHealth.QuarnObjectHealthState"));
   EXPECT_EQ(Brask::GetMoType<Ostra::Host::QuarnSystemEx>(), Brask::FindType("ostra.host.QuarnSystemEx"));
   EXPECT_EQ(Brask::GetMoType<Ostra::Host::QuarnTaskTracker>(), Brask::FindType("ostra.host.QuarnTaskTracker"));
   EXPECT_EQ(Brask::GetMoType<Ostra::Quarn::QuarnDebugSystem>(), Brask::FindType("ostra.quarn.QuarnDebugSystem"));
   // Calls the same accessor twice to show that it hands out one lasting object rather than
   // building a new one per call.
   EXPECT_EQ(Brask::GetDoType<Ostra::Quarn::Host::WipeDiskStatus>(), Brask::GetDoType<Ostra::Quarn::Host::WipeDiskStatus>());
}

// ---------------------------------------------------------------------------------------------
// Type records: the first and the last type of each group of the units.

struct TypeSample {
   // Lookup key for FindType, with the full dotted namespace and, for a nested type, the enclosing
   // type's name.
   const char* wire;
   // Listed in full because it can't be worked out from the wire name.
   // "ostra.quarn.DatastoreConfig" becomes "QuarnDatastoreConfig",
   // "ostra.quarn.DataProtectionLoadBalancersInfo" loses its namespace, and
   // "ostra.host.QuarnRealignResult" gets the whole path in front, as
   // "OstraHostQuarnRealignResult".
   const char* wsdl;
   // Belongs to the type and not to its namespace: within ostra.quarn some types carry an
   // ostra.version name and others a quarn.version name.
   const char* version;
   // One of the Brask::KIND_ constants, the same values that the block test compares for whole
   // groups.
   std::uint32_t kind;
};

// Only samples are listed, so a type missing here is still covered by the counts and order tests
// but not by a check of its WSDL name and version.
const TypeSample kTypeSamples[] = {
   {"ostra.quarn.host.AboutInfoEx", "QuarnHostAboutInfoEx", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.host.WipeDiskState", "QuarnHostWipeDiskState", "quarn.version.version13", Brask::KIND_ENUM},
   {"ostra.quarn.ConfigInfoEx", "QuarnConfigInfoEx", "ostra.version.version10", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnMrdStretchedClusterConfigSpec", "QuarnMrdStretchedClusterConfigSpec", "quarn.version.version13", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.DataProtectionInfo", "QuarnDataProtectionInfo", "quarn.version.version14", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.DataProtectionLoadBalancersInfo", "DataProtectionLoadBalancersInfo", "quarn.version.version14", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.DatastoreConfig", "QuarnDatastoreConfig", "quarn.version.version5", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnDiskLEDState", "QuarnDiskLEDState", "quarn.version.version13", Brask::KIND_ENUM},
   {"ostra.quarn.QuarnDebugSystem", "QuarnDebugSystem", "quarn.version.version7", Brask::KIND_MANAGED_OBJECT},
   {"ostra.quarn.FileServiceConfig", "QuarnFileServiceConfig", "quarn.version.version12", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.FileShareManagingEntity", "QuarnFileShareManagingEntity", "quarn.version.version12", Brask::KIND_ENUM},
   {"ostra.quarn.QuarnFileServiceSystem", "QuarnFileServiceSystem", "quarn.version.version12", Brask::KIND_MANAGED_OBJECT},
   {"ostra.quarn.ResourceCheckSpec", "QuarnResourceCheckSpec", "quarn.version.version10", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.ResourceCheckStatusType", "QuarnResourceCheckStatusType", "quarn.version.version10", Brask::KIND_ENUM},
   {"ostra.quarn.QuarnResourceCheckSystem", "QuarnResourceCheckSystem", "quarn.version.version10", Brask::KIND_MANAGED_OBJECT},
   {"ostra.quarn.QuarnComplianceResourceCheckReport", "OstraQuarnQuarnComplianceResourceCheckReport", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnDiskComplianceResourceCheck", "OstraQuarnQuarnDiskComplianceResourceCheck", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnConfigCheckResult", "QuarnConfigCheckResult", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnHealthPerspective", "QuarnHealthPerspective", "quarn.version.version3", Brask::KIND_ENUM},
   {"ostra.quarn.QuarnHclDriverInfo", "QuarnHclDriverInfo", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnCompliantDriver", "QuarnCompliantDriver", "quarn.version.version12", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnMorvMigrationPlan", "QuarnMorvMigrationPlan", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnHostMorvSystem", "QuarnHostMorvSystem", "quarn.version.version3", Brask::KIND_MANAGED_OBJECT},
   {"ostra.quarn.QuarnUpdateItem", "QuarnUpdateItem", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnPakkaInstallPreflightStatus", "QuarnPakkaInstallPreflightStatus", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnMirelDeploymentSpec", "QuarnMirelDeploymentSpec", "ostra.version.version11", Brask::KIND_DATA_OBJECT},
   {"ostra.quarn.QuarnMirelDeploymentPhase", "OstraQuarnQuarnMirelDeploymentPhase", "ostra.version.version11", Brask::KIND_ENUM},
   {"ostra.host.QuarnSystemEx", "QuarnSystemEx", "ostra.version.version11", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnTaskTracker", "QuarnTaskTracker", "ostra.version.version11", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.HostBrimo", "HostBrimo", "quarn.version.version13", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.HostBrimoPolicyInfo", "HostBrimoPolicyInfo", "quarn.version.version13", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnPruvSystem", "QuarnPruvSystem", "quarn.version.version13", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnPruvStorageControllerInfo", "QuarnPruvStorageControllerInfo", "quarn.version.version13", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnHealthSystem", "HostQuarnHealthSystem", "ostra.version.version9", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnPhysicalDiskHealthSummary", "QuarnPhysicalDiskHealthSummary", "ostra.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnObjectHealth.QuarnObjectHealthState", "QuarnObjectHealthQuarnObjectHealthState", "ostra.version.version9", Brask::KIND_ENUM},
   {"ostra.host.QuarnEncryptionHealthSummary", "QuarnEncryptionHealthSummary", "quarn.version.version3", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnQueryResultHostInfo", "QuarnQueryResultHostInfo", "ostra.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnDiskManagementSystem", "OstraHostQuarnDiskManagementSystem", "ostra.version.version10", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnRealignResult", "OstraHostQuarnRealignResult", "ostra.version.version10", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnRecoveryService", "OstraHostQuarnRecoveryService", "ostra.version.version11", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnRecoveryHostDiskInfo", "OstraHostQuarnRecoveryHostDiskInfo", "ostra.version.version11", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnStretchedClusterSystem", "OstraHostQuarnStretchedClusterSystem", "ostra.version.version10", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnUnicastAgentInfo", "QuarnUnicastAgentInfo", "quarn.version.version12", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnProactiveRebalanceInfoEx", "QuarnProactiveRebalanceInfoEx", "ostra.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnBasicDeviceInfo", "QuarnBasicDeviceInfo", "quarn.version.version12", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnPirnLoadTestSpec", "QuarnPirnLoadTestSpec", "ostra.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnQuarnPcapResult", "QuarnQuarnPcapResult", "ostra.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnHostHclInfo", "QuarnHostHclInfo", "ostra.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnHostFwComponent", "QuarnHostFwComponent", "quarn.version.version9", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnHardwareCommonInfo", "QuarnHardwareCommonInfo", "quarn.version.version13", Brask::KIND_DATA_OBJECT},
   {"ostra.host.QuarnZentraceState", "QuarnZentraceState", "quarn.version.version13", Brask::KIND_ENUM},
   {"ostra.host.QuarnUpdateManager", "QuarnUpdateManager", "quarn.version.version3", Brask::KIND_MANAGED_OBJECT},
   {"ostra.host.QuarnMirelDeployerSystem", "QuarnMirelDeployerSystem", "ostra.version.version11", Brask::KIND_MANAGED_OBJECT},
};

// Looks each sample up by wire name, compares its record and then goes back from the WSDL name to
// the type, so both name indexes are tested against each other.
TEST(HostStorageRecords, TypeRecordsCarryWireWsdlNameVersionAndKind) {
   for (const TypeSample& s : kTypeSamples) {
      SCOPED_TRACE(s.wire);
      Type* t = Brask::FindType(s.wire);
      // Has to stop here on a missing type, since the following checks call methods on it. The
      // trace label above tells which name was not found.
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(Str(t->GetWsdlName()), s.wsdl);
      EXPECT_EQ(Str(t->GetVersion()), s.version);
      EXPECT_EQ(t->GetKind(), s.kind);
      // The way back must give the same object. This would fail if two types shared a WSDL name
      // and the lookup returned the other one, which matters where the short name has no namespace
      // in it.
      EXPECT_EQ(Brask::FindTypeByWsdlName(s.wsdl), t);
   }
}

// Pairs a data object with the direct parent its descriptor names; more distant ancestors aren't
// followed.
struct ParentSample {
   const char* wire;
   const char* parentWire;
};

// The rows cover parents within the same unit, parents from another unit such as
// ostra.host.IpConfig, a nested parent, and the base records trisk.DynamicData and ostra.SDDCBase.
const ParentSample kParents[] = {
   {"ostra.quarn.host.ConfigInfoEx", "ostra.quarn.host.ConfigInfo"},
   {"ostra.quarn.host.IpConfigEx", "ostra.quarn.host.IpConfig"},
   {"ostra.quarn.host.PortConfigEx", "ostra.quarn.host.ConfigInfo.NetworkInfo.PortConfig"},
   {"ostra.quarn.host.WipeDiskStatus", "trisk.DynamicData"},
   {"ostra.quarn.ConfigInfoEx", "ostra.quarn.cluster.ConfigInfo"},
   {"ostra.quarn.ReconfigSpec", "ostra.SDDCBase"},
   {"ostra.quarn.FileServiceIpConfig", "ostra.host.IpConfig"},
   {"ostra.quarn.DataProtectionLoadBalancerDetailedInfo", "ostra.quarn.DataProtectionLoadBalancerBasicInfo"},
   {"ostra.quarn.DiskDataEvacuationResourceCheckTaskDetails", "ostra.quarn.ResourceCheckTaskDetails"},
   {"ostra.quarn.QuarnNetworkSlidraUlknicNotFountIssue", "ostra.quarn.QuarnNetworkConfigBaseIssue"},
   {"ostra.quarn.QuarnConfigNotAllDisksClaimedIssue", "ostra.quarn.QuarnConfigBaseIssue"},
   {"ostra.host.QuarnPruvChassisInfo", "ostra.host.QuarnHardwareCommonInfo"},
   {"ostra.host.QuarnPruvStorageControllerInfo", "ostra.host.QuarnHclCommonDeviceInfo"},
   {"ostra.host.QuarnHclNicInfo", "ostra.host.QuarnHclCommonDeviceInfo"},
};

TEST(HostStorageRecords, DataObjectDescriptorsNameTheirParents) {
   for (const ParentSample& s : kParents) {
      SCOPED_TRACE(s.wire);
      // One cast covers two failures: FindType returning null, and a type that is not a data
      // object. Both give null here, and the assertion below catches either.
      auto* t = dynamic_cast<DataObjectType*>(Brask::FindType(s.wire));
      ASSERT_NE(t, nullptr);
      ASSERT_NE(t->GetDescriptor()->parent, nullptr);
      // Reads the parent from the descriptor's own link, whereas the order tests use GetParent().
      // The descriptor links type information records, so the name is taken from the record and
      // not from a type object.
      EXPECT_EQ(Str(t->GetDescriptor()->parent->name), s.parentWire);
      // The descriptor points back to the type information record that the type object reports, so
      // the two can be reached from one another.
      EXPECT_EQ(t->GetDescriptor()->self, t->GetInfo());
      EXPECT_EQ(t->GetDescriptor()->reserved, nullptr);
   }
}

// Checks which function pointers a descriptor fills in, in three groups: types without fields of
// their own, types whose own fields are all required, and a type with both required and optional
// ones. Code that uses a descriptor has to expect null slots for the first two groups.
TEST(HostStorageRecords, DescriptorSlotsFollowTheFields) {
   // No own fields: empty list and only IsFieldSet, answering true for any index.
   for (const char* wire : {"ostra.quarn.DiskResourceCheckResult", "ostra.quarn.QuarnConfigBaseIssue",
                            "ostra.quarn.QuarnGenericClusterBaseIssue", "ostra.quarn.QuarnNetworkConfigBaseIssue",
                            "ostra.host.QuarnPruvChassisInfo"}) {
      SCOPED_TRACE(wire);
      auto* t = dynamic_cast<DataObjectType*>(Brask::FindType(wire));
      ASSERT_NE(t, nullptr);
      const Brask::DataTypeInfo* d = t->GetDescriptor();
      // Even without own fields the list pointer is set and leads to a terminating entry with a
      // null name. A loop that runs until the name is null therefore works for these types with no
      // special case.
      ASSERT_NE(d->fields, nullptr);
      EXPECT_EQ(d->fields[0].name, nullptr);
      // The five slots that would read, write, swap or reset a field are null here, as there is no
      // own field to act on. Calling one without checking would crash.
      EXPECT_EQ(d->getField, nullptr);
      EXPECT_EQ(d->getFieldPtr, nullptr);
      EXPECT_EQ(d->setField, nullptr);
      EXPECT_EQ(d->swapField, nullptr);
      EXPECT_EQ(d->resetField, nullptr);
      ASSERT_NE(d->isFieldSet, nullptr);
      // The function needs a real object of the type to be called on, so one is made through the
      // type itself, which also exercises creation for a type without own fields.
      Halvek::Ref<Brask::DynamicData> obj = t->CreateInstance();
      EXPECT_TRUE(d->isFieldSet(obj.GetPtr(), 0));
      // Index 7 lies far beyond an empty field list, so a true answer here shows that the index
      // isn't compared with a field count.
      EXPECT_TRUE(d->isFieldSet(obj.GetPtr(), 7));
      // Creating an object or an array doesn't depend on the fields, so these two slots are filled
      // even when the field slots are empty.
      EXPECT_NE(d->createInstance, nullptr);
      EXPECT_NE(d->createArray, nullptr);
   }
   // Only required fields: no reset slot.
   for (const char* wire : {"ostra.quarn.host.QuarnHostCapability", "ostra.host.QuarnHclFirmwareFile",
                            "ostra.host.QuarnHostHardwareInfo", "ostra.quarn.host.QuarnWhatIfEvacResult"}) {
      SCOPED_TRACE(wire);
      auto* t = dynamic_cast<DataObjectType*>(Brask::FindType(wire));
      ASSERT_NE(t, nullptr);
      // A required field can't be put back to unset, so a type with only such fields has no reset
      // function. The getter is still there, which tells this case apart from a type with no own
      // fields at all.
      EXPECT_EQ(t->GetDescriptor()->resetField, nullptr);
      EXPECT_NE(t->GetDescriptor()->getField, nullptr);
   }
   // Own and optional fields: all eight function slots.
   auto* wipe = Brask::GetDoType<Ostra::Quarn::Host::WipeDiskStatus>();
   const Brask::DataTypeInfo* d = wipe->GetDescriptor();
   // The slots have different function types, so they are cast to one pointer type to be checked
   // in a single loop. WipeDiskStatus suits this test because it has required fields, such as
   // disk, next to optional ones, such as estimatedTime.
   for (const void* slot : {(const void*)d->getField, (const void*)d->getFieldPtr, (const void*)d->setField,
                            (const void*)d->swapField, (const void*)d->isFieldSet, (const void*)d->resetField,
                            (const void*)d->createInstance, (const void*)d->createArray}) {
      EXPECT_NE(slot, nullptr);
   }
}

// ---------------------------------------------------------------------------------------------
// Field records: every secret field and a sample of the other kinds.

struct FieldSample {
   // Wire name of the data object that declares the field itself. Inherited fields are found under
   // the parent's name.
   const char* type;
   // Position in the descriptor's list, which counts a type's own fields from 0. QuarnHclNicInfo
   // has a parent, yet its first own field, ulknic, is at 0. Inserting a field in the middle of a
   // type shifts the later indices in this table.
   int index;
   const char* name;
   // Compared as a whole number and not bit by bit, so an additional or a missing flag fails the
   // test as well as a wrong one.
   std::uint32_t flags;
   // The version of the field, which can be later than that of its type: AboutInfoEx is recorded
   // with quarn.version.version3, its field apiVersion with quarn.version.version12.
   const char* version;
   // Enumeration values are recorded as plain strings here. The field wipeState has the type
   // "string", although the values it takes are those of WipeDiskState.
   const char* fieldType;  // wire name of the value's type record
};

// The first seven rows are the secret fields, and they are the only ones here whose flags contain
// 0x200. A new secret field should be entered among them, as the other rows are merely samples.
const FieldSample kFields[] = {
   {"ostra.quarn.host.EncryptionInfo", 5, "clientKey", 0x202, "quarn.version.version3", "string"},
   {"ostra.quarn.host.QuarnAwsCredentials", 1, "accessKeyId", 0x200, "quarn.version.version8", "string"},
   {"ostra.quarn.host.QuarnAwsCredentials", 2, "secretAccessKey", 0x200, "quarn.version.version8", "string"},
   {"ostra.quarn.host.QuarnAwsCredentials", 3, "sessionToken", 0x202, "quarn.version.version8", "string"},
   {"ostra.quarn.MetricProfile", 0, "authToken", 0x200, "quarn.version.version12", "string"},
   {"ostra.quarn.QuarnMirelDeploymentSpec", 0, "osPassword", 0x200, "ostra.version.version11", "string"},
   {"ostra.quarn.QuarnMirelDeploymentSpec", 4, "ssoPassword", 0x200, "ostra.version.version11", "string"},
   {"ostra.quarn.host.WipeDiskStatus", 0, "disk", 0x0, "quarn.version.version13", "string"},
   {"ostra.quarn.host.WipeDiskStatus", 1, "eligible", 0x0, "quarn.version.version13", "boolean"},
   {"ostra.quarn.host.WipeDiskStatus", 2, "ineligibleReason", 0x2, "quarn.version.version13", "trisk.LocalizableMessage"},
   {"ostra.quarn.host.WipeDiskStatus", 3, "wipeState", 0x2, "quarn.version.version13", "string"},
   {"ostra.quarn.host.WipeDiskStatus", 4, "percentageCompleted", 0x2, "quarn.version.version13", "int"},
   {"ostra.quarn.host.WipeDiskStatus", 5, "estimatedTime", 0x2, "quarn.version.version13", "long"},
   {"ostra.quarn.host.WipeDiskStatus", 6, "wipeStartTime", 0x2, "quarn.version.version13", "dateTime"},
   {"ostra.quarn.host.WipeDiskStatus", 7, "wipeCompleteTime", 0x2, "quarn.version.version13", "dateTime"},
   {"ostra.quarn.host.TovoStats", 0, "host", 0x0, "quarn.version.version8", "ostra.HostSystem"},
   {"ostra.quarn.host.TovoStats", 1, "stats", 0x0, "quarn.version.version8", "binary"},
   {"ostra.quarn.host.ConfigInfoEx", 6, "witnessHostConfig", 0x3, "quarn.version.version10", "ostra.quarn.WitnessHostConfig"},
   {"ostra.quarn.host.ConfigInfoEx", 12, "dataInTransitEncryptionInfo", 0x2, "quarn.version.version13", "ostra.quarn.host.DataInTransitEncryptionInfo"},
   {"ostra.quarn.host.DiskMappingCreationSpec", 0, "host", 0x0, "ostra.version.version10", "ostra.HostSystem"},
   {"ostra.quarn.host.DiskMappingCreationSpec", 1, "cacheDisks", 0x3, "ostra.version.version10", "ostra.host.ScsiDisk"},
   {"ostra.quarn.host.DiskMappingCreationSpec", 2, "capacityDisks", 0x1, "ostra.version.version10", "ostra.host.ScsiDisk"},
   {"ostra.quarn.host.DiskMappingCreationSpec", 3, "creationType", 0x0, "ostra.version.version10", "string"},
   {"ostra.quarn.host.AboutInfoEx", 4, "apiVersion", 0x2, "quarn.version.version12", "string"},
   {"ostra.quarn.AdvancedDatastoreConfig", 0, "remoteDatastores", 0x3, "quarn.version.version13", "ostra.Datastore"},
   {"ostra.quarn.ClientDatastoreConfig", 0, "clusters", 0x1, "quarn.version.version13", "ostra.ClusterComputeResource"},
   {"ostra.quarn.QuarnNetworkConfigPnicSpeedInconsistencyIssue", 3, "speedsMb", 0x1, "quarn.version.version3", "long"},
   {"ostra.host.QuarnLimitHealthResult", 12, "cdReservedSizeB", 0x2, "quarn.version.version13", "long"},
   {"ostra.host.QuarnLimitHealthResult", 18, "slackSpaceCapRequired", 0x2, "quarn.version.version13", "long"},
   {"ostra.host.QuarnHclNicInfo", 0, "ulknic", 0x2, "quarn.version.version13", "string"},
   {"ostra.host.QuarnHclNicInfo", 1, "useByQuarn", 0x2, "quarn.version.version13", "boolean"},
   {"ostra.host.QuarnHclNicInfo", 2, "rdmaConfig", 0x2, "quarn.version.version13", "ostra.host.QuarnNicRdmaInfo"},
   {"ostra.host.QuarnZentraceInfo", 0, "state", 0x2, "quarn.version.version13", "string"},
   {"ostra.host.QuarnZentraceInfo", 1, "monitoredVMs", 0x3, "quarn.version.version13", "ostra.VirtualMachine"},
   {"ostra.host.QuarnPhysicalDiskHealth", 6, "isAllFlash", 0x2, "ostra.version.version9", "int"},
   {"ostra.host.QuarnPhysicalDiskHealth", 23, "scsiDisk", 0x2, "ostra.version.version9", "ostra.host.ScsiDisk"},
   {"ostra.host.QuarnPhysicalDiskHealth", 32, "rebalanceResult", 0x2, "quarn.version.version3", "ostra.host.QuarnDiskRebalanceResult"},
   {"ostra.host.QuarnHostHardwareInfo", 1, "storageControllers", 0x1, "quarn.version.version13", "ostra.host.QuarnPruvStorageControllerInfo"},
   {"ostra.host.QuarnHostHardwareInfo", 3, "chassis", 0x0, "quarn.version.version13", "ostra.host.QuarnPruvChassisInfo"},
   {"ostra.quarn.QuarnHclDriverInfo", 8, "diskModes", 0x3, "quarn.version.version12", "string"},
   {"ostra.host.QuarnProactiveRebalanceInfoEx", 3, "varianceThreshold", 0x2, "ostra.version.version9", "float"},
   {"ostra.host.QuarnRecoveryObjectInfo", 2, "flags", 0x0, "ostra.version.version11", "ostra.host.QuarnRecoveryFlags"},
};

// Reaches each field through its type's descriptor and compares the full record. The name is
// checked first, so a shifted list shows itself as a wrong name before the other values differ.
TEST(HostStorageRecords, FieldRecordsCarryFlagsVersionsAndTypes) {
   for (const FieldSample& s : kFields) {
      SCOPED_TRACE(std::string(s.type) + "." + s.name);
      auto* t = dynamic_cast<DataObjectType*>(Brask::FindType(s.type));
      ASSERT_NE(t, nullptr);
      // The index is used without a bounds check, so a row must not point past the list's
      // terminating entry.
      const Brask::PropertyInfo& f = t->GetDescriptor()->fields[s.index];
      EXPECT_EQ(Str(f.name), s.name);
      EXPECT_EQ(f.flags, s.flags);
      EXPECT_EQ(Str(f.version), s.version);
      // Fields of data objects carry no privilege. The same record type is used for parameters and
      // managed properties, where a privilege may be set, so the null is worth checking.
      EXPECT_EQ(f.privilege, nullptr);
      // The type's name is read in the next step, so a null type has to end the test here.
      ASSERT_NE(f.type, nullptr);
      EXPECT_EQ(Str(f.type->name), s.fieldType);
   }
}

// Fills an object that has both ordinary and secret fields and looks at its text form, the one
// likely to end up in logs. The values are distinctive strings, so finding one in the text can't
// be a coincidence.
TEST(HostStorageRecords, SecretFieldsAreMaskedInText) {
   Halvek::Ref<Ostra::Quarn::Host::QuarnAwsCredentials> cred(new Ostra::Quarn::Host::QuarnAwsCredentials());
   cred->region = "eu-2";
   cred->accessKeyId = "AKID-7781";
   cred->secretAccessKey = "s3cr3t-value";
   // This field is optional and must be set for the test to mean anything: an unset token would be
   // missing from the text whether or not it is masked.
   cred->sessionToken = std::string("tok-5521");
   std::string text = cred->ToString();
   // The ordinary field has to appear. Without this check, a ToString that returned an empty
   // string would satisfy the three absence checks below.
   EXPECT_NE(text.find("eu-2"), std::string::npos);
   EXPECT_EQ(text.find("AKID-7781"), std::string::npos);
   EXPECT_EQ(text.find("s3cr3t-value"), std::string::npos);
   EXPECT_EQ(text.find("tok-5521"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Managed types: method records, second flags, task flags, properties, method objects.

struct ManagedCase {
   // Wire name of a managed type. The table has 16 rows, which is all the managed types of the
   // units: 11 in U2 and 5 in U5.
   const char* wire;
   // Number of real methods, without properties. It is also the length that both flag strings
   // below must have, and the index of the terminating entry in the descriptor's method list.
   int methods;
   int properties;
   // Position in the string equals method number, so a method inserted in the middle needs a
   // character inserted at the same place in both strings.
   const char* second;  // one '1' or '0' per method number
   // Marks methods whose WSDL name ends in "_Task". Returning a task is not enough: wipeDisk of
   // QuarnSystemEx is number 29 and has the result type ostra.Task, yet its flag is 0, because its
   // WSDL name is QuarnHostWipeDisk.
   const char* task;
};

// MethodRecordsCarryTaskAndSecondFlags also adds up the rows, so a changed method count or second
// flag must be carried over into its totals.
const ManagedCase kManaged[] = {
   {"ostra.quarn.QuarnDebugSystem", 4, 1, "1111", "0000"},
   {"ostra.quarn.QuarnFileServiceSystem", 18, 0, "001001000001001001", "000000000000000000"},
   {"ostra.quarn.QuarnResourceCheckSystem", 4, 0, "0000", "0000"},
   {"ostra.quarn.QuarnMorvSystem", 4, 0, "0000", "0000"},
   {"ostra.quarn.QuarnHostMorvSystem", 2, 0, "00", "00"},
   {"ostra.host.QuarnSystemEx", 30, 0, "011000110111101101111111101110", "000000000010000000000100000000"},
   {"ostra.host.QuarnTaskTracker", 2, 0, "11", "00"},
   {"ostra.host.HostBrimo", 7, 0, "1111111", "0000000"},
   {"ostra.host.QuarnPruvSystem", 2, 0, "11", "00"},
   {"ostra.host.QuarnHealthSystem", 41, 0, "00101001001000000010110000100000101100010", "00000000000000000100000000000000000000000"},
   {"ostra.host.QuarnDiskManagementSystem", 15, 0, "111111111111111", "000000000000100"},
   {"ostra.host.QuarnRecoveryService", 14, 0, "11111111111111", "00000000000000"},
   {"ostra.host.QuarnStretchedClusterSystem", 10, 0, "1111111111", "0000000000"},
   {"ostra.host.QuarnUpdateManager", 3, 0, "000", "100"},
   {"ostra.host.QuarnPrecheckerSystem", 2, 0, "11", "11"},
   {"ostra.host.QuarnMirelDeployerSystem", 7, 0, "1110001", "0000000"},
};

// Walks all methods of all managed types in the units and compares the two flags with the table,
// along with the parts of the record that are the same for each method.
TEST(HostStorageManaged, MethodRecordsCarryTaskAndSecondFlags) {
   int methods = 0;
   int second = 0;
   for (const ManagedCase& m : kManaged) {
      SCOPED_TRACE(m.wire);
      auto* t = dynamic_cast<ManagedObjectType*>(Brask::FindType(m.wire));
      ASSERT_NE(t, nullptr);
      const Brask::ManagedTypeInfo* d = t->GetDescriptor();
      // All these types derive directly from the common managed object base; none of them has
      // another managed type of the units as its parent.
      EXPECT_EQ(d->parent, &Brask::gTriskManagedObjectTypeInfo);
      // Must hold before the loop, because the method number indexes both the descriptor's list
      // and the flag strings. Too small a table count would leave methods unchecked, too large a
      // one would read past the ends.
      ASSERT_EQ(t->GetMethodCount(), m.methods);
      EXPECT_EQ(t->GetPropertyCount(), m.properties);
      // The list is closed by an entry with a null name right behind the last method, so for
      // QuarnHealthSystem with 41 methods it is entry 41.
      EXPECT_EQ(d->methods[m.methods].name, nullptr);
      for (int i = 0; i < m.methods; ++i) {
         const Brask::MethodInfo& mi = d->methods[i];
         SCOPED_TRACE(Str(mi.name));
         EXPECT_EQ(mi.isTask, m.task[i] == '1' ? 1 : 0);
         // Ties the flag to the naming rule independently of the table: a method is a task exactly
         // when its WSDL name ends in "_Task". A row and a record that are wrong in the same way
         // would still fail here.
         EXPECT_EQ(mi.isTask == 1, EndsWith(Str(mi.wsdlName), "_Task"));
         EXPECT_EQ(mi.second, m.second[i] == '1' ? 1 : 0);
         EXPECT_EQ(mi.reserved, nullptr);
         // Methods that return nothing have a result record with this name as well. What marks
         // them is the null type inside it, so the name can't be used to tell the two apart.
         EXPECT_EQ(Str(mi.result.name), "result");
         EXPECT_EQ(mi.result.privilege, nullptr);
         ASSERT_NE(mi.version, nullptr);
         // Parameter and fault lists must exist even when a method has none, as the tests below
         // walk them up to their terminating entry without checking for null.
         ASSERT_NE(mi.params, nullptr);
         ASSERT_NE(mi.faults, nullptr);
         ++methods;
         // The flag is 0 or 1, so adding it counts the methods that have it set.
         second += mi.second;
      }
   }
   // The total guards the table itself. The five ostra.quarn types have 4 + 18 + 4 + 4 + 2 = 32
   // methods and the eleven ostra.host types 133, together 165. A row dropped from the table would
   // otherwise go unnoticed.
   EXPECT_EQ(methods, 165);
   EXPECT_EQ(second, 98);
}

// The identifiers are written in upper case but the text keeps the exact spelling of the wire
// name, as in stopKAV. It joins the type's full wire name and the method's with a dot, and the
// WSDL name plays no part in it.
TEST(HostStorageManaged, MethodNameConstantsJoinTypeAndMethodWireNames) {
   EXPECT_STREQ(Ostra::Host::QuarnSystemEx::METHOD_UNMOUNTDISKMAPPINGEX, "ostra.host.QuarnSystemEx.unmountDiskMappingEx");
   EXPECT_STREQ(Ostra::Host::QuarnSystemEx::METHOD_WIPEDISK, "ostra.host.QuarnSystemEx.wipeDisk");
   EXPECT_STREQ(Ostra::Host::QuarnTaskTracker::METHOD_CANCELTASK, "ostra.host.QuarnTaskTracker.cancelTask");
   EXPECT_STREQ(Ostra::Host::QuarnHealthSystem::METHOD_CHECKDATASTOREUSAGE,
                "ostra.host.QuarnHealthSystem.checkDatastoreUsage");
   EXPECT_STREQ(Ostra::Quarn::QuarnDebugSystem::METHOD_STOPKAV, "ostra.quarn.QuarnDebugSystem.stopKAV");
   EXPECT_STREQ(Ostra::Host::QuarnMirelDeployerSystem::METHOD_MIRELCANCELBOOTSTRAPTASK,
                "ostra.host.QuarnMirelDeployerSystem.mirelCancelBootstrapTask");
}

// One expected method record. Methods are addressed by number, so a row also pins the position of
// its method within the type.
struct MethodSample {
   const char* type;
   // The method number, counted from 0 in the descriptor's order. The same number selects the
   // character in the flag strings of kManaged and is what Dispatch takes to choose a method.
   int index;
   const char* wire;
   // Can't be derived from the wire name: wipeDisk is QuarnHostWipeDisk and deleteLocalComp is
   // QuarnRecoveryDeleteTarskCompLocal. The SOAP adapter puts this name into the request text,
   // while calls are recorded under the wire name.
   const char* wsdl;
   // Null when the method itself names no privilege. In the sampled methods of that kind the
   // privilege stands on a parameter instead: quarnPakkaInstall has null here, and its cluster
   // parameter carries "Host.Config.Storage Host.Config.Settings" in kParams.
   const char* privilege;
   const char* version;
   // Number of entries before the one with a null name. Optional parameters count too, as in
   // quarnMorvMigrateTamm, which has 8.
   int params;
   const char* resultType;  // null: no result
   std::uint32_t resultFlags;
   // Separate from the method's version and possibly older. The method wipeDisk has
   // quarn.version.version13, but its result ostra.Task is recorded with ostra.version.version1.
   // Methods with no result have trisk.version.version0 here.
   const char* resultVersion;
   // The order counts, because the names are joined in stored order and compared as one string. An
   // empty string stands for a method that declares no faults.
   const char* faults;  // wire names joined by '|'
};

// Samples with at least one method from each managed type of the units, chosen by number. They
// include methods without a result, without a privilege, without faults and with up to five
// faults.
const MethodSample kMethods[] = {
   {"ostra.host.QuarnSystemEx", 0, "unmountDiskMappingEx", "QuarnUnmountDiskMappingEx", "Host.Config.Storage", "quarn.version.version8", 3, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.QuarnFault"},
   {"ostra.host.QuarnSystemEx", 3, "querySyncingQuarnObjects", "QuarnQuerySyncingQuarnObjects", "System.Read", "quarn.version.version7", 4, "ostra.quarn.host.QuarnSyncingObjectQueryResult", 0x0, "quarn.version.version7", ""},
   {"ostra.host.QuarnSystemEx", 6, "refreshQuarnSystem", "RefreshQuarnSystem", "Host.Config.Storage", "ostra.version.version11", 0, nullptr, 0x0, "trisk.version.version0", ""},
   {"ostra.host.QuarnSystemEx", 10, "quarnExitMaintenanceMode", "QuarnExitMaintenanceMode_Task", "Host.Config.Storage", "ostra.version.version11", 1, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.NotFound"},
   {"ostra.host.QuarnSystemEx", 15, "getQuarnNics", "GetQuarnNics", "System.Read", "ostra.version.version11", 1, "trisk.KeyAnyValue", 0x3, "trisk.version.version1", ""},
   {"ostra.host.QuarnSystemEx", 16, "getRuntimeStats", "QuarnHostGetRuntimeStats", "System.Read", "quarn.version.version3", 1, "ostra.quarn.host.RuntimeStats", 0x0, "quarn.version.version3", ""},
   {"ostra.host.QuarnSystemEx", 21, "quarnEnterMaintenanceMode", "QuarnEnterMaintenanceMode_Task", "Host.Config.Storage", "ostra.version.version11", 2, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.NotFound"},
   {"ostra.host.QuarnSystemEx", 22, "getTopLevelDirectories", "GetTopLevelDirectories", "System.Read", "ostra.version.version11", 1, "ostra.KeyValue", 0x3, "ostra.version.version2", ""},
   {"ostra.host.QuarnSystemEx", 24, "getVexoClientRoleStats", "GetVexoClientRoleStats", "System.Read", "ostra.version.version11", 0, "ostra.KeyValue", 0x1, "ostra.version.version2", ""},
   {"ostra.host.QuarnSystemEx", 29, "wipeDisk", "QuarnHostWipeDisk", "Host.Config.Storage", "quarn.version.version13", 1, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.QuarnFault"},
   {"ostra.host.QuarnTaskTracker", 0, "getTaskStatus", "QuarnGetTaskStatus", "System.Read", "ostra.version.version11", 0, "trisk.query.PropertyCollector.ObjectContent", 0x3, "trisk.query.version.version1", ""},
   {"ostra.host.QuarnTaskTracker", 1, "cancelTask", "QuarnCancelTask", "Host.Config.Storage", "quarn.version.version13", 1, nullptr, 0x0, "trisk.version.version0", ""},
   {"ostra.host.HostBrimo", 0, "retrieveAllPolicyInfo", "HostBrimoRetrieveAllPolicyInfo", "Host.Config.Storage", "quarn.version.version13", 0, "ostra.host.HostBrimoPolicyInfo", 0x1, "quarn.version.version13", "trisk.MethodFault"},
   {"ostra.host.HostBrimo", 3, "fetchDefaultPolicyBlob", "HostBrimoFetchDefaultPolicyBlob", "Host.Config.Storage", "quarn.version.version13", 1, "string", 0x0, "trisk.version.version0", "trisk.MethodFault"},
   {"ostra.host.HostBrimo", 4, "pushPolicyInfo", "HostBrimoPushPolicyInfo", "Host.Config.Storage", "quarn.version.version13", 1, nullptr, 0x0, "trisk.version.version0", "trisk.MethodFault"},
   {"ostra.host.QuarnPruvSystem", 1, "invokePruvCapability", "QuarnInvokePruvCapability", "System.Read", "quarn.version.version13", 2, "ostra.KeyValue", 0x1, "ostra.version.version2", "ostra.fault.NotFound"},
   {"ostra.host.QuarnHealthSystem", 2, "queryQuarnConfigsByFilter", "QuarnQueryQuarnConfigsByFilter", "System.Read", "quarn.version.version11", 1, "ostra.quarn.host.ConfigInfoEx", 0x0, "quarn.version.version3", "ostra.fault.QuarnFault"},
   {"ostra.host.QuarnHealthSystem", 7, "queryLocalPropertyCollector", "QuarnLocalPropertyCollector", "System.Read", "quarn.version.version3", 0, "trisk.query.PropertyCollector", 0x0, "trisk.query.version.version1", "ostra.fault.QuarnFault|trisk.fault.NotSupported"},
   {"ostra.host.QuarnHealthSystem", 10, "queryLocalHostSystem", "QuarnLocalHostSystem", "System.Read", "quarn.version.version3", 0, "ostra.HostSystem", 0x0, "ostra.version.version1", "ostra.fault.QuarnFault|trisk.fault.NotSupported"},
   {"ostra.host.QuarnHealthSystem", 17, "flashScsiControllerFirmware", "QuarnFlashScsiControllerFirmware_Task", "Host.Config.Storage", "quarn.version.version3", 1, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.NotFound|ostra.fault.QuarnFault"},
   {"ostra.host.QuarnHealthSystem", 28, "preparePirnLoadTest", "QuarnHostPreparePirnLoadTest", "System.Read", "ostra.version.version9", 2, "string", 0x0, "trisk.version.version0", "ostra.fault.NotFound|ostra.fault.FileFault|ostra.fault.InvalidDatastorePath|ostra.fault.QuarnFault|trisk.fault.NotSupported"},
   {"ostra.host.QuarnHealthSystem", 34, "checkArchivalAccessibility", "QuarnCheckArchivalAccessibility", "System.Read", "quarn.version.version14", 0, "ostra.host.QuarnArchivalAccessibilityResult", 0x0, "quarn.version.version14", ""},
   {"ostra.host.QuarnHealthSystem", 36, "createVmHealthTest", "QuarnHostCreateVmHealthTest", "System.Read", "quarn.version.version3", 1, "ostra.cluster.QuarnHostCreateVmHealthTestResult", 0x0, "ostra.version.version9", "ostra.fault.QuarnFault"},
   {"ostra.host.QuarnDiskManagementSystem", 2, "retrieveCapability", "RetrieveQuarnDiskManagementSystemCapability", "System.Read", "ostra.version.version10", 0, "ostra.quarn.host.QuarnDiskManagementSystemCapability", 0x0, "ostra.version.version10", ""},
   {"ostra.host.QuarnDiskManagementSystem", 12, "quarnScanObjects", "QuarnScanObjects_Task", "Host.Config.Storage", "ostra.version.version11", 2, "ostra.Task", 0x0, "ostra.version.version1", ""},
   {"ostra.host.QuarnRecoveryService", 5, "deleteLocalComp", "QuarnRecoveryDeleteTarskCompLocal", "Host.Config.Storage", "ostra.version.version11", 3, "boolean", 0x2, "trisk.version.version0", "ostra.fault.NotFound"},
   {"ostra.host.QuarnStretchedClusterSystem", 9, "listUnicastAgents", "QUARNHostListUnicastAgents", "System.Read", "quarn.version.version12", 0, "ostra.host.QuarnUnicastAgentInfo", 0x1, "quarn.version.version12", "ostra.fault.QuarnFault"},
   {"ostra.host.QuarnUpdateManager", 0, "quarnPakkaInstall", "QuarnPakkaInstall_Task", nullptr, "quarn.version.version3", 7, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.NotFound|ostra.fault.QuarnFault"},
   {"ostra.host.QuarnPrecheckerSystem", 1, "whatIfDecomCheck", "WhatIfDecomCheck_Task", "System.Read", "quarn.version.version13", 2, "ostra.Task", 0x0, "ostra.version.version1", ""},
   {"ostra.host.QuarnMirelDeployerSystem", 0, "convertDeploymentSpecFromJson", "QuarnConvertDeploymentSpecFromJson", "System.Read", "ostra.version.version11", 1, "ostra.quarn.QuarnMirelDeploymentSpecValidationResult", 0x0, "ostra.version.version11", "ostra.fault.NotFound|ostra.fault.QuarnFault"},
   {"ostra.host.QuarnMirelDeployerSystem", 6, "mirelCancelBootstrapTask", "QuarnMirelCancelBootstrapTask", "Host.Config.Storage", "ostra.version.version11", 2, nullptr, 0x0, "trisk.version.version0", "ostra.fault.NotFound|ostra.fault.QuarnFault"},
   {"ostra.quarn.QuarnDebugSystem", 0, "queryKavStatus", "QuarnQueryKavStatus", "System.Read", "quarn.version.version9", 0, "string", 0x0, "trisk.version.version0", ""},
   {"ostra.quarn.QuarnDebugSystem", 2, "stopKAV", "QuarnStopKavService", "Global.Settings", "quarn.version.version7", 0, nullptr, 0x0, "trisk.version.version0", ""},
   {"ostra.quarn.QuarnFileServiceSystem", 1, "createFileServiceDomain", "QuarnClusterCreateFsDomain", nullptr, "quarn.version.version12", 2, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.InvalidState|trisk.fault.InvalidArgument"},
   {"ostra.quarn.QuarnFileServiceSystem", 10, "findOvfDownloadUrl", "QuarnFindOvfDownloadUrl", nullptr, "quarn.version.version12", 1, "string", 0x0, "trisk.version.version0", ""},
   {"ostra.quarn.QuarnResourceCheckSystem", 1, "performResourceCheck", "QuarnPerformResourceCheck", nullptr, "quarn.version.version10", 2, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.InvalidState|trisk.fault.InvalidArgument|ostra.fault.QuarnFault|ostra.fault.NotFound|trisk.fault.NotSupported"},
   {"ostra.quarn.QuarnMorvSystem", 0, "quarnMorvMigrateTamm", "QuarnMorvMigrateTamm", "dynamic", "quarn.version.version3", 8, "ostra.Task", 0x0, "ostra.version.version1", "ostra.fault.NotFound|ostra.fault.QuarnFault|trisk.fault.InvalidArgument"},
   {"ostra.quarn.QuarnMorvSystem", 1, "quarnMorvGetMigrationPlan", "QuarnMorvGetMigrationPlan", nullptr, "quarn.version.version3", 7, "ostra.quarn.QuarnMorvMigrationPlan", 0x0, "quarn.version.version3", "ostra.fault.NotFound|ostra.fault.QuarnFault|trisk.fault.InvalidArgument"},
   {"ostra.quarn.QuarnHostMorvSystem", 1, "quarnMigrateVmsToMorv", "QuarnMigrateVmsToMorv", "Network.Assign", "quarn.version.version3", 4, "string", 0x0, "trisk.version.version0", "ostra.fault.NotFound|ostra.fault.QuarnFault"},
};

// Compares the complete method record and then checks that both name lookups lead to the method
// with the same number. The record is read through the descriptor, the lookups go through the type
// object.
TEST(HostStorageManaged, MethodRecordsCarryPrivilegesResultsAndFaults) {
   for (const MethodSample& s : kMethods) {
      SCOPED_TRACE(std::string(s.type) + "." + s.wire);
      auto* t = dynamic_cast<ManagedObjectType*>(Brask::FindType(s.type));
      ASSERT_NE(t, nullptr);
      const Brask::MethodInfo& m = t->GetDescriptor()->methods[s.index];
      EXPECT_EQ(Str(m.name), s.wire);
      EXPECT_EQ(Str(m.wsdlName), s.wsdl);
      // Both sides go through Str because the privilege may be null. An expected null then matches
      // only a null and not an empty string.
      EXPECT_EQ(Str(m.privilege), Str(s.privilege));
      EXPECT_EQ(Str(m.version), s.version);
      int count = 0;
      // The record holds no count, so the parameters are counted up to the terminating entry. A
      // method without parameters has that entry first and gives 0.
      while (m.params[count].name != nullptr) {
         ++count;
      }
      EXPECT_EQ(count, s.params);
      // A method that returns nothing is recognised by a null type in its result record. This case
      // is split off because the name behind the type is read in the other branch.
      if (s.resultType == nullptr) {
         EXPECT_EQ(m.result.type, nullptr);
      } else {
         ASSERT_NE(m.result.type, nullptr);
         EXPECT_EQ(Str(m.result.type->name), s.resultType);
      }
      EXPECT_EQ(m.result.flags, s.resultFlags);
      EXPECT_EQ(Str(m.result.version), s.resultVersion);
      std::string faults;
      // The fault list is an array of pointers closed by a null pointer, unlike the parameter
      // list, which is closed by an entry with a null name.
      for (const Brask::TypeInfo* const* f = m.faults; *f != nullptr; ++f) {
         // The separator is added only when something is already there, so none leads or trails.
         // Two faults give "ostra.fault.NotFound|ostra.fault.QuarnFault", and no faults leave the
         // string empty.
         faults += (faults.empty() ? "" : "|") + Str((*f)->name);
      }
      EXPECT_EQ(faults, s.faults);
      // Lookup by wire name and lookup by WSDL name must both return the object at this number. A
      // mix-up between two methods with similar names would show here even when the records are
      // right.
      EXPECT_EQ(t->FindMethod(s.wire), t->GetMethod(s.index));
      EXPECT_EQ(t->FindMethodByWsdlName(s.wsdl), t->GetMethod(s.index));
   }
}

// One expected parameter record, addressed by the method's name and the parameter's position.
struct ParamSample {
   const char* type;
   // Wire name of the method, not its number, so these rows survive a reordering of methods that
   // would break the rows of kMethods.
   const char* method;
   int index;
   const char* name;
   std::uint32_t flags;
   // Set on the rows named cluster and null on all others in this table. The parameter then
   // carries the privilege that its method leaves open; createFileServiceDomain has none itself,
   // and its cluster parameter names Host.Config.Storage.
   const char* privilege;
   // A parameter can be younger than its method. quarnMorvMigrateTamm has quarn.version.version3,
   // its parameter morv version7 and its parameter hosts version9, so the list has grown at the
   // end over time.
   const char* version;
};

// Names are compared exactly, which is why the entry UcastAgentUuid keeps its upper-case first
// letter. Rows for the same method need not cover all its parameters.
const ParamSample kParams[] = {
   {"ostra.quarn.QuarnFileServiceSystem", "createFileServiceDomain", 1, "cluster", 0x2, "Host.Config.Storage", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "queryFileSharesInternal", 1, "cluster", 0x2, "System.Read", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "performFileServicePreflightCheck", 0, "cluster", 0x0, "System.Read", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "createFileShare", 1, "cluster", 0x2, "Host.Config.Storage", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "queryFileServiceDomains", 1, "cluster", 0x2, "System.Read", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "reconfigureFileShare", 2, "cluster", 0x2, "Host.Config.Storage", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "reconfigureFileServiceDomain", 2, "cluster", 0x2, "Host.Config.Storage", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "findOvfDownloadUrl", 0, "cluster", 0x0, "System.Read", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "queryFileShares", 1, "cluster", 0x2, "System.Read", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "removeFileShare", 1, "cluster", 0x2, "Host.Config.Storage", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "removeFileServiceDomain", 1, "cluster", 0x2, "Host.Config.Storage", "quarn.version.version12"},
   {"ostra.quarn.QuarnFileServiceSystem", "upgradeFsvm", 0, "cluster", 0x0, "Host.Inventory.EditCluster", "quarn.version.version12"},
   {"ostra.quarn.QuarnResourceCheckSystem", "getResourceCheckStatus", 1, "cluster", 0x2, "System.Read", "quarn.version.version10"},
   {"ostra.quarn.QuarnResourceCheckSystem", "performResourceCheck", 1, "cluster", 0x2, "System.Read", "quarn.version.version10"},
   {"ostra.quarn.QuarnMorvSystem", "quarnMorvMigrateTamm", 6, "morv", 0x2, nullptr, "quarn.version.version7"},
   {"ostra.quarn.QuarnMorvSystem", "quarnMorvMigrateTamm", 7, "hosts", 0x3, nullptr, "quarn.version.version9"},
   {"ostra.quarn.QuarnMorvSystem", "quarnMorvGetMigrationPlan", 0, "cluster", 0x0, "System.Read", "quarn.version.version3"},
   {"ostra.quarn.QuarnMorvSystem", "quarnMorvGetMigrationPlan", 5, "morv", 0x2, nullptr, "quarn.version.version7"},
   {"ostra.quarn.QuarnMorvSystem", "quarnMorvGetMigrationPlan", 6, "hosts", 0x3, nullptr, "quarn.version.version9"},
   {"ostra.host.QuarnSystemEx", "unmountDiskMappingEx", 0, "mappings", 0x1, nullptr, "quarn.version.version8"},
   {"ostra.host.QuarnSystemEx", "unmountDiskMappingEx", 1, "maintenanceSpec", 0x2, nullptr, "quarn.version.version8"},
   {"ostra.host.QuarnSystemEx", "unmountDiskMappingEx", 2, "timeout", 0x2, nullptr, "quarn.version.version8"},
   {"ostra.host.QuarnSystemEx", "querySyncingQuarnObjects", 0, "uuids", 0x3, nullptr, "quarn.version.version7"},
   {"ostra.host.QuarnSystemEx", "querySyncingQuarnObjects", 1, "start", 0x2, nullptr, "quarn.version.version7"},
   {"ostra.host.QuarnSystemEx", "querySyncingQuarnObjects", 2, "limit", 0x2, nullptr, "quarn.version.version7"},
   {"ostra.host.QuarnSystemEx", "querySyncingQuarnObjects", 3, "includeSummary", 0x2, nullptr, "quarn.version.version7"},
   {"ostra.host.QuarnHealthSystem", "queryAdvCfg", 1, "includeAllAdvOptions", 0x2, nullptr, "quarn.version.version3"},
   {"ostra.host.QuarnHealthSystem", "queryAdvCfg", 2, "nonDefaultOnly", 0x2, nullptr, "quarn.version.version8"},
   {"ostra.host.QuarnHealthSystem", "queryRunIperfClient", 2, "durationSec", 0x2, nullptr, "quarn.version.version9"},
   {"ostra.host.QuarnHealthSystem", "queryObjectHealthSummary", 3, "includeNonComplianceObjDetail", 0x2, nullptr, "quarn.version.version9"},
   {"ostra.host.QuarnHealthSystem", "queryObjectHealthSummary", 4, "includeDataProtectionHealth", 0x2, nullptr, "quarn.version.version14"},
   {"ostra.host.QuarnHealthSystem", "queryVerifyNetworkSettings", 2, "slidraPeers", 0x3, nullptr, "quarn.version.version3"},
   {"ostra.host.QuarnHealthSystem", "queryVersion", 0, "displayVersion", 0x2, nullptr, "quarn.version.version9"},
   {"ostra.host.QuarnHealthSystem", "getHclInfo", 0, "includeVendorInfo", 0x2, nullptr, "quarn.version.version3"},
   {"ostra.host.QuarnHealthSystem", "queryRunIperfServer", 2, "durationSec", 0x2, nullptr, "quarn.version.version9"},
   {"ostra.host.QuarnHealthSystem", "queryCheckLimits", 0, "spec", 0x2, nullptr, "quarn.version.version12"},
   {"ostra.host.QuarnStretchedClusterSystem", "witnessSetPreferredFaultDomain", 1, "clusterUuid", 0x2, nullptr, "quarn.version.version13"},
   {"ostra.host.QuarnStretchedClusterSystem", "addUnicastAgent", 3, "witnessVersion", 0x2, nullptr, "quarn.version.version3"},
   {"ostra.host.QuarnStretchedClusterSystem", "addUnicastAgent", 4, "UcastAgentUuid", 0x2, nullptr, "quarn.version.version7"},
   {"ostra.host.QuarnStretchedClusterSystem", "addUnicastAgent", 5, "nodeType", 0x2, nullptr, "quarn.version.version12"},
   {"ostra.host.QuarnStretchedClusterSystem", "clusterGetPreferredFaultDomain", 0, "clusterUuid", 0x2, nullptr, "quarn.version.version13"},
   {"ostra.host.QuarnUpdateManager", "quarnPakkaInstall", 0, "cluster", 0x2, "Host.Config.Storage Host.Config.Settings", "quarn.version.version3"},
   {"ostra.host.QuarnUpdateManager", "quarnPakkaInstallPreflightCheck", 0, "cluster", 0x2, "System.Read", "quarn.version.version3"},
   {"ostra.host.QuarnUpdateManager", "quarnPakkaScan", 0, "cluster", 0x2, "System.Read", "quarn.version.version3"},
   {"ostra.host.QuarnMirelDeployerSystem", "convertDeploymentSpecFromJson", 0, "mrdConfigJson", 0x200, nullptr, "ostra.version.version11"},
};

// Finds the method by name and takes the parameter by position. The method object's record is used
// here, while the method test reads the descriptor's list directly.
TEST(HostStorageManaged, ParameterRecordsCarryFlagsPrivilegesAndVersions) {
   for (const ParamSample& s : kParams) {
      SCOPED_TRACE(std::string(s.type) + "." + s.method + "." + s.name);
      auto* t = dynamic_cast<ManagedObjectType*>(Brask::FindType(s.type));
      ASSERT_NE(t, nullptr);
      Brask::ManagedMethod* m = t->FindMethod(s.method);
      // Ends the test on an unknown method name, as the next step would call through a null
      // pointer. The trace label contains type, method and parameter.
      ASSERT_NE(m, nullptr);
      const Brask::PropertyInfo& p = m->GetMethodInfo()->params[s.index];
      EXPECT_EQ(Str(p.name), s.name);
      EXPECT_EQ(p.flags, s.flags);
      EXPECT_EQ(Str(p.privilege), Str(s.privilege));
      EXPECT_EQ(Str(p.version), s.version);
   }
}

// Checks the one property in detail, including its name lookup, and then confirms for the other 15
// managed types that they have none. A second property anywhere in these units has to be reflected
// here.
TEST(HostStorageManaged, OnlyTheDebugSystemHasAProperty) {
   auto* debug = Brask::GetMoType<Ostra::Quarn::QuarnDebugSystem>();
   const Brask::ManagedTypeInfo* d = debug->GetDescriptor();
   const Brask::PropertyInfo& entity = d->properties[0];
   EXPECT_EQ(Str(entity.name), "entity");
   EXPECT_EQ(entity.flags, 0x5u);
   EXPECT_EQ(Str(entity.privilege), "System.Read");
   EXPECT_EQ(Str(entity.version), "quarn.version.version7");
   // The type is compared as a pointer to the common base record: the property can refer to any
   // managed object and isn't bound to a particular type.
   EXPECT_EQ(entity.type, &Brask::gTriskManagedObjectTypeInfo);
   EXPECT_EQ(d->properties[1].name, nullptr);
   // Must be set before it is called below. Types without properties leave this slot null, as the
   // loop at the end verifies.
   ASSERT_NE(d->getPropertyIndex, nullptr);
   // The lookup takes the name with an explicit length and answers the property's index or -1. It
   // goes by that length and not by the string's terminator: "entity" with length 5 is treated as
   // "entit" and is not found. Upper and lower case matter, and a longer name or an empty one
   // gives -1.
   EXPECT_EQ(d->getPropertyIndex("entity", 6), 0);
   EXPECT_EQ(d->getPropertyIndex("entit", 5), -1);
   EXPECT_EQ(d->getPropertyIndex("entity", 5), -1);
   EXPECT_EQ(d->getPropertyIndex("Entity", 6), -1);
   EXPECT_EQ(d->getPropertyIndex("entity2", 7), -1);
   EXPECT_EQ(d->getPropertyIndex("", 0), -1);
   // Properties are numbered after the methods. This type has methods 0 to 3, so its single
   // property is number 4 and is reached through the same GetMethod call.
   ASSERT_NE(debug->GetMethod(4), nullptr);
   EXPECT_TRUE(debug->GetMethod(4)->IsProperty());
   // Lookup by name must give the object that stands at that number, so a property has one object
   // for both routes.
   EXPECT_EQ(debug->FindProperty("entity"), debug->GetMethod(4));

   for (const ManagedCase& m : kManaged) {
      // Leaves out the debug system, which was checked above and would fail the null checks below.
      if (m.properties != 0) {
         continue;
      }
      auto* t = dynamic_cast<ManagedObjectType*>(Brask::FindType(m.wire));
      ASSERT_NE(t, nullptr);
      // With no properties there is no lookup function, so a caller has to test the slot before
      // using it.
      EXPECT_EQ(t->GetDescriptor()->getPropertyIndex, nullptr) << m.wire;
      // The property list itself exists even when it is empty and holds only the terminating
      // entry. The lookup function is therefore the slot that may be null, not the list.
      ASSERT_NE(t->GetDescriptor()->properties, nullptr) << m.wire;
      EXPECT_EQ(t->GetDescriptor()->properties[0].name, nullptr) << m.wire;
   }
}

// Describes one global array of method objects, with the length the compiler sees and the length
// it should have.
struct MethodObjectsCase {
   const char* wire;
   // Taken with std::size in the table, which works only because the header declares the arrays
   // with their bounds. A pointer wouldn't carry the length.
   std::size_t size;
   // The array itself, used to show that the descriptor refers to this global and not to a copy.
   Brask::ManagedMethod** objects;
   // Methods plus properties plus one closing null. The debug system has 4 + 1 + 1 = 6,
   // QuarnFileServiceSystem 18 + 0 + 1 = 19 and QuarnHealthSystem 41 + 0 + 1 = 42.
   std::size_t expected;
};

// The expected lengths repeat the counts of kManaged in another form, so a new method means
// raising the number here too.
const MethodObjectsCase kMethodObjects[] = {
   {"ostra.quarn.QuarnDebugSystem", std::size(gOstraQuarnQuarnDebugSystemMethodObjects), gOstraQuarnQuarnDebugSystemMethodObjects, 6},
   {"ostra.quarn.QuarnFileServiceSystem", std::size(gOstraQuarnQuarnFileServiceSystemMethodObjects), gOstraQuarnQuarnFileServiceSystemMethodObjects, 19},
   {"ostra.quarn.QuarnResourceCheckSystem", std::size(gOstraQuarnQuarnResourceCheckSystemMethodObjects), gOstraQuarnQuarnResourceCheckSystemMethodObjects, 5},
   {"ostra.quarn.QuarnMorvSystem", std::size(gOstraQuarnQuarnMorvSystemMethodObjects), gOstraQuarnQuarnMorvSystemMethodObjects, 5},
   {"ostra.quarn.QuarnHostMorvSystem", std::size(gOstraQuarnQuarnHostMorvSystemMethodObjects), gOstraQuarnQuarnHostMorvSystemMethodObjects, 3},
   {"ostra.host.QuarnSystemEx", std::size(gOstraHostQuarnSystemExMethodObjects), gOstraHostQuarnSystemExMethodObjects, 31},
   {"ostra.host.QuarnTaskTracker", std::size(gOstraHostQuarnTaskTrackerMethodObjects), gOstraHostQuarnTaskTrackerMethodObjects, 3},
   {"ostra.host.HostBrimo", std::size(gOstraHostHostBrimoMethodObjects), gOstraHostHostBrimoMethodObjects, 8},
   {"ostra.host.QuarnPruvSystem", std::size(gOstraHostQuarnPruvSystemMethodObjects), gOstraHostQuarnPruvSystemMethodObjects, 3},
   {"ostra.host.QuarnHealthSystem", std::size(gOstraHostQuarnHealthSystemMethodObjects), gOstraHostQuarnHealthSystemMethodObjects, 42},
   {"ostra.host.QuarnDiskManagementSystem", std::size(gOstraHostQuarnDiskManagementSystemMethodObjects), gOstraHostQuarnDiskManagementSystemMethodObjects, 16},
   {"ostra.host.QuarnRecoveryService", std::size(gOstraHostQuarnRecoveryServiceMethodObjects), gOstraHostQuarnRecoveryServiceMethodObjects, 15},
   {"ostra.host.QuarnStretchedClusterSystem", std::size(gOstraHostQuarnStretchedClusterSystemMethodObjects), gOstraHostQuarnStretchedClusterSystemMethodObjects, 11},
   {"ostra.host.QuarnUpdateManager", std::size(gOstraHostQuarnUpdateManagerMethodObjects), gOstraHostQuarnUpdateManagerMethodObjects, 4},
   {"ostra.host.QuarnPrecheckerSystem", std::size(gOstraHostQuarnPrecheckerSystemMethodObjects), gOstraHostQuarnPrecheckerSystemMethodObjects, 3},
   {"ostra.host.QuarnMirelDeployerSystem", std::size(gOstraHostQuarnMirelDeployerSystemMethodObjects), gOstraHostQuarnMirelDeployerSystemMethodObjects, 8},
};

// Checks the length of each array, that the descriptor uses it, and that each object knows its own
// place in it.
TEST(HostStorageManaged, MethodObjectArraysHoldMethodsPropertiesAndOneMore) {
   for (const MethodObjectsCase& c : kMethodObjects) {
      SCOPED_TRACE(c.wire);
      EXPECT_EQ(c.size, c.expected);
      auto* t = dynamic_cast<ManagedObjectType*>(Brask::FindType(c.wire));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->GetDescriptor()->methodObjects, c.objects);
      // Written as i + 1 < size so that the closing entry is left out without subtracting from an
      // unsigned number. For the debug system i runs from 0 to 4, and 4 is the property.
      for (std::size_t i = 0; i + 1 < c.size; ++i) {
         ASSERT_NE(c.objects[i], nullptr);
         // An object's index must equal its position. Dispatching by number depends on this, since
         // a shifted object would stand for the wrong method.
         EXPECT_EQ(c.objects[i]->GetIndex(), static_cast<int>(i));
         EXPECT_EQ(c.objects[i], t->GetMethod(static_cast<int>(i)));
      }
      // The closing entry is null, so the array can be walked without knowing its length.
      EXPECT_EQ(c.objects[c.size - 1], nullptr);
   }
}

// ---------------------------------------------------------------------------------------------
// Enumerations: value lists in stored order, constants, the generated unknown value.

struct EnumCase {
   const char* wire;
   // The match is exact, so -1 doesn't mean that the list lacks an unknown value.
   // MountPrecheckType has "precheck_unknown", QuarnHealthStatusType has "unknown" and
   // QuarnZentraceState has "QuarnZentraceState_unknown" with a small u; all three are -1.
   int unknownAt;  // position of "<Name>_Unknown", -1 when the list has none
   // The position is the value's number. The lists aren't sorted, so a value inserted anywhere but
   // at the end renumbers those behind it.
   std::vector<const char*> values;
};

// Holds the enumerations of U2, U5 and U7, 9 + 19 + 6 = 34. The two of U6 are not listed; their
// order is checked with the U7 test.
const EnumCase kEnums[] = {
   {"ostra.quarn.host.DiskMappingCreationSpec.DiskMappingCreationType", 0, {"DiskMappingCreationType_Unknown", "allFlash", "hybrid"}},
   {"ostra.quarn.host.EncryptionTransitionState", 0, {"EncryptionTransitionState_Unknown", "settled", "preparing", "prepared"}},
   {"ostra.quarn.host.PortConfigEx.TrafficType", 0, {"TrafficType_Unknown", "quarn", "witness"}},
   {"ostra.quarn.host.StatsType", 3, {"configGeneration", "repairTimerInfo", "resyncIopsInfo", "StatsType_Unknown", "supportedClusterSize"}},
   {"ostra.quarn.host.QuarnDiskgroupCapability", 0, {"QuarnDiskgroupCapability_Unknown", "supportLargerThan16TB"}},
   {"ostra.quarn.host.WipeDiskState", 2, {"Failure", "Wiping", "WipeDiskState_Unknown", "Success"}},
   {"ostra.quarn.MountPrecheckType", -1, {"supportedConfiguration", "quarnFormatVersion", "networkLatency", "connectivity", "serverClusterLimit", "precheck_unknown", "clientClusterLimit"}},
   {"ostra.quarn.QuarnSyncReason", 4, {"object_format_change", "repair", "dying_evacuate", "reconfigure", "QuarnSyncReason_Unknown", "stale", "rebalance", "evacuate", "merge_concat"}},
   {"ostra.quarn.QuarnSyncStatus", 1, {"active", "QuarnSyncStatus_Unknown", "queued", "suspended"}},
   {"ostra.quarn.QuarnServiceStatus", 2, {"started", "stopped", "QuarnServiceStatus_Unknown"}},
   {"ostra.quarn.QuarnHealthStatusType", -1, {"unknown", "green", "red", "yellow"}},
   {"ostra.quarn.QuarnNetworkLinkStatus", -1, {"down", "up", "unavailable"}},
   {"ostra.quarn.QuarnDiskLEDState", -1, {"on", "off"}},
   {"ostra.quarn.FileServiceVMStatus", 2, {"running", "upgrading", "FileServiceVMStatus_Unknown"}},
   {"ostra.quarn.FileShareAccessType", 1, {"READ_ONLY", "FileShareAccessType_Unknown", "READ_WRITE", "NO_ACCESS"}},
   {"ostra.quarn.FileShareManagingEntity", 1, {"wexo", "FileShareManagingEntity_Unknown", "user"}},
   {"ostra.quarn.ResourceCheckStatusType", 3, {"resourceCheckCompleted", "resourceCheckNotSupported", "resourceCheckCancelled", "ResourceCheckStatusType_Unknown", "resourceCheckFailed", "resourceCheckNoRecentValue", "resourceCheckUninitialized", "resourceCheckRunning"}},
   {"ostra.quarn.QuarnScanObjectsIssue.QuarnScanObjectsIssueType", -1, {"UNKNOWN", "BROKEN_CHAIN", "LEAKED_OBJECT"}},
   {"ostra.quarn.PerfsvcRemediateAction", 1, {"update_profile", "PerfsvcRemediateAction_Unknown", "enable", "disable", "no_action"}},
   {"ostra.quarn.QuarnHardwareHealth", -1, {"warning", "critical", "ok"}},
   {"ostra.quarn.QuarnHealthPerspective", 10, {"upgradeBeforeExitMM", "upgradePreCheck", "upgradePreCheckGorl", "upgradeAfterExitMM", "upgradeBeforeExitMMGorl", "beforeConfigureHost", "defaultView", "quarnUpgradeAfterExitMM", "deployAssist", "quarnUpgradePreCheck", "QuarnHealthPerspective_Unknown", "upgradeAfterExitMMGorl", "CreateExtendClusterView", "quarnUpgradeBeforeExitMM", "sundrUpgradePreChecks"}},
   {"ostra.quarn.QuarnUpdateItemType", 4, {"pakka", "offlinebundle", "fullStackFirmware", "dorsaFirmware", "QuarnUpdateItemType_Unknown"}},
   {"ostra.quarn.QuarnUpdateItemImpactType", 0, {"QuarnUpdateItemImpactType_Unknown", "reboot"}},
   {"ostra.quarn.QuarnPakkaType", 1, {"tool", "QuarnPakkaType_Unknown", "driver"}},
   {"ostra.quarn.QuarnMirelDeploymentPhase", 4, {"failed", "mireldeploy", "ovaunpack", "done", "QuarnMirelDeploymentPhase_Unknown", "initializing", "validation", "mrdconfig", "quarnbootstrap"}},
   {"ostra.host.QuarnObjectHealth.QuarnObjectHealthState", 0, {"QuarnObjectHealthState_Unknown", "inaccessible", "datamove", "nonavailabilityrelatedincompliancewithpolicypending", "nonavailabilityrelatedincompliancewithpolicypendingfailed", "nonavailabilityrelatedincompliance", "reducedavailabilitywithpolicypending", "reducedavailabilitywithpolicypendingfailed", "reducedavailabilitywithnorebuilddelaytimer", "reducedavailabilitywithpausedrebuild", "nonavailabilityrelatedincompliancewithpausedrebuild", "healthy", "reducedavailabilitywithactiverebuild", "nonavailabilityrelatedreconfig", "reducedavailabilitywithnorebuild"}},
   {"ostra.host.QuarnEncryptionIssue", 6, {"keyencryptionkeyinconsistent", "cmknotinenabledstate", "clientkeyinconsistent", "keknotavailable", "hostkeynotavailable", "servercertificatesinconsistent", "QuarnEncryptionIssue_Unknown", "dataencryptionkeyinconsistent", "hostkeyinconsistent", "erasedisksbeforeuseinconsistent", "clientcertificateinconsistent", "cmkcannotretrieve", "kmsinfoinconsistent", "enabledwhenclusterdisabled", "disabledwhenclusterenabled"}},
   {"ostra.host.QuarnDiskBalanceState", 10, {"reactiverebalancefailed", "proactivenotmustdo", "rebalancediskunhealthy", "imbalancewithintolerance", "proactiverebalancefailed", "rebalanceentitydecom", "proactiveneededbutdisabled", "proactiverebalanceinprogress", "rebalanceoff", "reactiverebalanceinprogress", "QuarnDiskBalanceState_Unknown"}},
   {"ostra.host.QuarnArchivalAccessibilityHealthState", -1, {"ARCHIVE_READ_ERROR", "ARCHIVE_WRITE_ERROR", "ARCHIVE_OK", "ARCHIVE_UNKNOWN"}},
   {"ostra.host.QuarnObjectDataProtectionHealthState", -1, {"vmquiescingfailed", "protectionok", "invalidprotectionconfiguration", "fullsyncinprogress", "cgobjectnotavailable", "archivestorenospace", "multiplecgsforpe", "notconfigured", "unknown", "retentionfailures", "archivestoreinaccessible", "cgcontainsunpromotedobjects", "archivetargetnotconfigured", "localstorageusageexceededthreshold"}},
   {"ostra.host.QuarnHostQueryCheckLimitsOptionType", 2, {"logicalCapacityUsed", "dedupMetadata", "QuarnHostQueryCheckLimitsOptionType_Unknown", "logicalCapacity", "dgTransientCapacityUsed", "diskTransientCapacityUsed"}},
   {"ostra.host.RdmaProtocol", -1, {"RoCEv2"}},
   {"ostra.host.QuarnSmartParameterType", 1, {"smartdrivetemperature", "QuarnSmartParameterType_Unknown", "smartinitialbadblockcount", "smartdriveratedmaxtemperature", "smartmediawearoutindicator", "smartwritesectorstotct", "smartreallocatedsectorct", "smartreadsectorstotct", "smartpowercyclecount", "smarthealthstatus", "smartpoweronhours", "smartwriteerrorcount", "smartrawreaderrorrate", "smartreaderrorcount"}},
   {"ostra.host.QuarnZentraceState", -1, {"notFound", "running", "stopped", "QuarnZentraceState_unknown"}},
};

// Checks the value lists from three sides: the type object's names, the raw list in the descriptor
// and the lookup from text to number. All three must agree on the position of each value.
TEST(HostStorageEnums, ValueListsKeepTheStoredOrder) {
   // Guards against a row being dropped by accident, since the loop would simply check fewer
   // enumerations and still pass.
   ASSERT_EQ(std::size(kEnums), 34u);
   for (const EnumCase& e : kEnums) {
      SCOPED_TRACE(e.wire);
      auto* t = dynamic_cast<EnumType*>(Brask::FindType(e.wire));
      ASSERT_NE(t, nullptr);
      // Equal lengths are needed before both lists are indexed together, and a surplus value in
      // the type would otherwise stay unseen.
      ASSERT_EQ(t->GetValueCount(), e.values.size());
      for (std::size_t i = 0; i < e.values.size(); ++i) {
         EXPECT_STREQ(t->GetValueName(static_cast<std::uint32_t>(i)), e.values[i]);
         EXPECT_STREQ(t->GetDescriptor()->values[i], e.values[i]);
         // The number of a value is its position in the list. For WipeDiskState, "Failure" is 0,
         // "Wiping" is 1, "WipeDiskState_Unknown" is 2 and "Success" is 3.
         EXPECT_EQ(t->GetValue(e.values[i]), i);
      }
      // The raw list ends with a null pointer right behind the last value, so it can be read
      // without the count.
      EXPECT_EQ(t->GetDescriptor()->values[e.values.size()], nullptr);
      std::string name = Str(t->GetName());
      // Takes the part after the last dot, which leaves out an enclosing type as well as the
      // namespace. "ostra.quarn.host.PortConfigEx.TrafficType" gives "TrafficType_Unknown".
      std::string unknown = name.substr(name.rfind('.') + 1) + "_Unknown";
      std::uint32_t at = 0;
      // FindValue reports success by its return value and the number through the second argument.
      // The number is compared only when a value is expected; after a miss its content isn't
      // looked at.
      EXPECT_EQ(t->FindValue(unknown, at), e.unknownAt >= 0);
      if (e.unknownAt >= 0) {
         EXPECT_EQ(at, static_cast<std::uint32_t>(e.unknownAt));
      }
   }
}

// Sends each value through the type's conversion functions and back, once singly as a boxed value
// and once as a whole list of strings.
TEST(HostStorageEnums, BoxingAndStringArraysRoundTrip) {
   for (const EnumCase& e : kEnums) {
      SCOPED_TRACE(e.wire);
      auto* t = dynamic_cast<EnumType*>(Brask::FindType(e.wire));
      ASSERT_NE(t, nullptr);
      const Brask::EnumFuncs& f = t->GetFuncs();
      for (std::uint32_t i = 0; i < e.values.size(); ++i) {
         // The boxed object is held in a Ref for the length of the step, and unboxing gets the
         // plain pointer from it.
         Halvek::Ref<Brask::Any> boxed(f.boxEnum(i));
         EXPECT_EQ(f.unboxEnum(boxed.GetPtr()), i);
      }
      Halvek::Ref<Brask::Array<std::string>> names(new Brask::Array<std::string>());
      // The names are put in backwards on purpose. If the conversion returned the values in their
      // stored order instead of the given one, a list in stored order would hide it, while a
      // reversed one doesn't.
      for (auto it = e.values.rbegin(); it != e.values.rend(); ++it) {
         names->Append(*it);
      }
      // Goes from strings to an array of the enumeration, held only as Any because its element
      // type differs from row to row. The type is passed along so that the functions know whose
      // names to look up.
      Halvek::Ref<Brask::Any> values(f.stringsToEnumArray(names.GetPtr(), t));
      Halvek::Ref<Brask::Any> back;
      f.enumArrayToStrings(values.GetPtr(), t, back);
      // The result comes back as Any, so the cast also checks that it really is an array of
      // strings. A null or a different array type ends the test before the values are read.
      auto* strings = dynamic_cast<Brask::Array<std::string>*>(back.GetPtr());
      ASSERT_NE(strings, nullptr);
      EXPECT_EQ(strings->GetValues(), names->GetValues());
   }
}

// Pairs a generated constant with the text it must hold. The constants are strings and not
// numbers, which is why they can be assigned to string fields such as wipeState.
struct EnumConstant {
   const char* constant;
   const char* text;
};

// The identifier is the enumeration's name and the value, both in upper case and joined by an
// underscore. The generated unknown value already contains the name, so it appears twice, as in
// STATSTYPE_STATSTYPE_UNKNOWN. Constants of a nested enumeration are members of the enclosing
// class, as with PortConfigEx.
const EnumConstant kEnumConstants[] = {
   {Ostra::Quarn::Host::DiskMappingCreationSpec::DISKMAPPINGCREATIONTYPE_DISKMAPPINGCREATIONTYPE_UNKNOWN, "DiskMappingCreationType_Unknown"},
   {Ostra::Quarn::Host::DiskMappingCreationSpec::DISKMAPPINGCREATIONTYPE_ALLFLASH, "allFlash"},
   {Ostra::Quarn::Host::DiskMappingCreationSpec::DISKMAPPINGCREATIONTYPE_HYBRID, "hybrid"},
   {Ostra::Quarn::Host::ENCRYPTIONTRANSITIONSTATE_ENCRYPTIONTRANSITIONSTATE_UNKNOWN, "EncryptionTransitionState_Unknown"},
   {Ostra::Quarn::Host::ENCRYPTIONTRANSITIONSTATE_SETTLED, "settled"},
   {Ostra::Quarn::Host::ENCRYPTIONTRANSITIONSTATE_PREPARING, "preparing"},
   {Ostra::Quarn::Host::ENCRYPTIONTRANSITIONSTATE_PREPARED, "prepared"},
   {Ostra::Quarn::Host::PortConfigEx::TRAFFICTYPE_TRAFFICTYPE_UNKNOWN, "TrafficType_Unknown"},
   {Ostra::Quarn::Host::PortConfigEx::TRAFFICTYPE_QUARN, "quarn"},
   {Ostra::Quarn::Host::PortConfigEx::TRAFFICTYPE_WITNESS, "witness"},
   {Ostra::Quarn::Host::STATSTYPE_CONFIGGENERATION, "configGeneration"},
   {Ostra::Quarn::Host::STATSTYPE_REPAIRTIMERINFO, "repairTimerInfo"},
   {Ostra::Quarn::Host::STATSTYPE_RESYNCIOPSINFO, "resyncIopsInfo"},
   {Ostra::Quarn::Host::STATSTYPE_STATSTYPE_UNKNOWN, "StatsType_Unknown"},
   {Ostra::Quarn::Host::STATSTYPE_SUPPORTEDCLUSTERSIZE, "supportedClusterSize"},
   {Ostra::Quarn::Host::QUARNDISKGROUPCAPABILITY_QUARNDISKGROUPCAPABILITY_UNKNOWN, "QuarnDiskgroupCapability_Unknown"},
   {Ostra::Quarn::Host::QUARNDISKGROUPCAPABILITY_SUPPORTLARGERTHAN16TB, "supportLargerThan16TB"},
   {Ostra::Quarn::Host::WIPEDISKSTATE_FAILURE, "Failure"},
   {Ostra::Quarn::Host::WIPEDISKSTATE_WIPING, "Wiping"},
   {Ostra::Quarn::Host::WIPEDISKSTATE_WIPEDISKSTATE_UNKNOWN, "WipeDiskState_Unknown"},
   {Ostra::Quarn::Host::WIPEDISKSTATE_SUCCESS, "Success"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_SUPPORTEDCONFIGURATION, "supportedConfiguration"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_QUARNFORMATVERSION, "quarnFormatVersion"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_NETWORKLATENCY, "networkLatency"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_CONNECTIVITY, "connectivity"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_SERVERCLUSTERLIMIT, "serverClusterLimit"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_PRECHECK_UNKNOWN, "precheck_unknown"},
   {Ostra::Quarn::MOUNTPRECHECKTYPE_CLIENTCLUSTERLIMIT, "clientClusterLimit"},
   {Ostra::Quarn::QUARNSYNCREASON_OBJECT_FORMAT_CHANGE, "object_format_change"},
   {Ostra::Quarn::QUARNSYNCREASON_REPAIR, "repair"},
   {Ostra::Quarn::QUARNSYNCREASON_DYING_EVACUATE, "dying_evacuate"},
   {Ostra::Quarn::QUARNSYNCREASON_RECONFIGURE, "reconfigure"},
   {Ostra::Quarn::QUARNSYNCREASON_QUARNSYNCREASON_UNKNOWN, "QuarnSyncReason_Unknown"},
   {Ostra::Quarn::QUARNSYNCREASON_STALE, "stale"},
   {Ostra::Quarn::QUARNSYNCREASON_REBALANCE, "rebalance"},
   {Ostra::Quarn::QUARNSYNCREASON_EVACUATE, "evacuate"},
   {Ostra::Quarn::QUARNSYNCREASON_MERGE_CONCAT, "merge_concat"},
   {Ostra::Quarn::QUARNSYNCSTATUS_ACTIVE, "active"},
   {Ostra::Quarn::QUARNSYNCSTATUS_QUARNSYNCSTATUS_UNKNOWN, "QuarnSyncStatus_Unknown"},
   {Ostra::Quarn::QUARNSYNCSTATUS_QUEUED, "queued"},
   {Ostra::Quarn::QUARNSYNCSTATUS_SUSPENDED, "suspended"},
   {Ostra::Quarn::QUARNSERVICESTATUS_STARTED, "started"},
   {Ostra::Quarn::QUARNSERVICESTATUS_STOPPED, "stopped"},
   {Ostra::Quarn::QUARNSERVICESTATUS_QUARNSERVICESTATUS_UNKNOWN, "QuarnServiceStatus_Unknown"},
   {Ostra::Quarn::QUARNHEALTHSTATUSTYPE_UNKNOWN, "unknown"},
   {Ostra::Quarn::QUARNHEALTHSTATUSTYPE_GREEN, "green"},
   {Ostra::Quarn::QUARNHEALTHSTATUSTYPE_RED, "red"},
   {Ostra::Quarn::QUARNHEALTHSTATUSTYPE_YELLOW, "yellow"},
   {Ostra::Quarn::QUARNNETWORKLINKSTATUS_DOWN, "down"},
   {Ostra::Quarn::QUARNNETWORKLINKSTATUS_UP, "up"},
   {Ostra::Quarn::QUARNNETWORKLINKSTATUS_UNAVAILABLE, "unavailable"},
   {Ostra::Quarn::QUARNDISKLEDSTATE_ON, "on"},
   {Ostra::Quarn::QUARNDISKLEDSTATE_OFF, "off"},
   {Ostra::Quarn::FILESERVICEVMSTATUS_RUNNING, "running"},
   {Ostra::Quarn::FILESERVICEVMSTATUS_UPGRADING, "upgrading"},
   {Ostra::Quarn::FILESERVICEVMSTATUS_FILESERVICEVMSTATUS_UNKNOWN, "FileServiceVMStatus_Unknown"},
   {Ostra::Quarn::FILESHAREACCESSTYPE_READ_ONLY, "READ_ONLY"},
   {Ostra::Quarn::FILESHAREACCESSTYPE_FILESHAREACCESSTYPE_UNKNOWN, "FileShareAccessType_Unknown"},
   {Ostra::Quarn::FILESHAREACCESSTYPE_READ_WRITE, "READ_WRITE"},
   {Ostra::Quarn::FILESHAREACCESSTYPE_NO_ACCESS, "NO_ACCESS"},
   {Ostra::Quarn::FILESHAREMANAGINGENTITY_WEXO, "wexo"},
   {Ostra::Quarn::FILESHAREMANAGINGENTITY_FILESHAREMANAGINGENTITY_UNKNOWN, "FileShareManagingEntity_Unknown"},
   {Ostra::Quarn::FILESHAREMANAGINGENTITY_USER, "user"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKCOMPLETED, "resourceCheckCompleted"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKNOTSUPPORTED, "resourceCheckNotSupported"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKCANCELLED, "resourceCheckCancelled"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKSTATUSTYPE_UNKNOWN, "ResourceCheckStatusType_Unknown"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKFAILED, "resourceCheckFailed"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKNORECENTVALUE, "resourceCheckNoRecentValue"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKUNINITIALIZED, "resourceCheckUninitialized"},
   {Ostra::Quarn::RESOURCECHECKSTATUSTYPE_RESOURCECHECKRUNNING, "resourceCheckRunning"},
   {Ostra::Quarn::QuarnScanObjectsIssue::QUARNSCANOBJECTSISSUETYPE_UNKNOWN, "UNKNOWN"},
   {Ostra::Quarn::QuarnScanObjectsIssue::QUARNSCANOBJECTSISSUETYPE_BROKEN_CHAIN, "BROKEN_CHAIN"},
   {Ostra::Quarn::QuarnScanObjectsIssue::QUARNSCANOBJECTSISSUETYPE_LEAKED_OBJECT, "LEAKED_OBJECT"},
   {Ostra::Quarn::PERFSVCREMEDIATEACTION_UPDATE_PROFILE, "update_profile"},
   {Ostra::Quarn::PERFSVCREMEDIATEACTION_PERFSVCREMEDIATEACTION_UNKNOWN, "PerfsvcRemediateAction_Unknown"},
   {Ostra::Quarn::PERFSVCREMEDIATEACTION_ENABLE, "enable"},
   {Ostra::Quarn::PERFSVCREMEDIATEACTION_DISABLE, "disable"},
   {Ostra::Quarn::PERFSVCREMEDIATEACTION_NO_ACTION, "no_action"},
   {Ostra::Quarn::QUARNHARDWAREHEALTH_WARNING, "warning"},
   {Ostra::Quarn::QUARNHARDWAREHEALTH_CRITICAL, "critical"},
   {Ostra::Quarn::QUARNHARDWAREHEALTH_OK, "ok"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_UPGRADEBEFOREEXITMM, "upgradeBeforeExitMM"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_UPGRADEPRECHECK, "upgradePreCheck"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_UPGRADEPRECHECKGORL, "upgradePreCheckGorl"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_UPGRADEAFTEREXITMM, "upgradeAfterExitMM"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_UPGRADEBEFOREEXITMMGORL, "upgradeBeforeExitMMGorl"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_BEFORECONFIGUREHOST, "beforeConfigureHost"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_DEFAULTVIEW, "defaultView"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_QUARNUPGRADEAFTEREXITMM, "quarnUpgradeAfterExitMM"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_DEPLOYASSIST, "deployAssist"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_QUARNUPGRADEPRECHECK, "quarnUpgradePreCheck"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_QUARNHEALTHPERSPECTIVE_UNKNOWN, "QuarnHealthPerspective_Unknown"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_UPGRADEAFTEREXITMMGORL, "upgradeAfterExitMMGorl"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_CREATEEXTENDCLUSTERVIEW, "CreateExtendClusterView"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_QUARNUPGRADEBEFOREEXITMM, "quarnUpgradeBeforeExitMM"},
   {Ostra::Quarn::QUARNHEALTHPERSPECTIVE_SUNDRUPGRADEPRECHECKS, "sundrUpgradePreChecks"},
   {Ostra::Quarn::QUARNUPDATEITEMTYPE_PAKKA, "pakka"},
   {Ostra::Quarn::QUARNUPDATEITEMTYPE_OFFLINEBUNDLE, "offlinebundle"},
   {Ostra::Quarn::QUARNUPDATEITEMTYPE_FULLSTACKFIRMWARE, "fullStackFirmware"},
   {Ostra::Quarn::QUARNUPDATEITEMTYPE_DORSAFIRMWARE, "dorsaFirmware"},
   {Ostra::Quarn::QUARNUPDATEITEMTYPE_QUARNUPDATEITEMTYPE_UNKNOWN, "QuarnUpdateItemType_Unknown"},
   {Ostra::Quarn::QUARNUPDATEITEMIMPACTTYPE_QUARNUPDATEITEMIMPACTTYPE_UNKNOWN, "QuarnUpdateItemImpactType_Unknown"},
   {Ostra::Quarn::QUARNUPDATEITEMIMPACTTYPE_REBOOT, "reboot"},
   {Ostra::Quarn::QUARNPAKKATYPE_TOOL, "tool"},
   {Ostra::Quarn::QUARNPAKKATYPE_QUARNPAKKATYPE_UNKNOWN, "QuarnPakkaType_Unknown"},
   {Ostra::Quarn::QUARNPAKKATYPE_DRIVER, "driver"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_FAILED, "failed"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_MIRELDEPLOY, "mireldeploy"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_OVAUNPACK, "ovaunpack"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_DONE, "done"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_QUARNMIRELDEPLOYMENTPHASE_UNKNOWN, "QuarnMirelDeploymentPhase_Unknown"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_INITIALIZING, "initializing"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_VALIDATION, "validation"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_MRDCONFIG, "mrdconfig"},
   {Ostra::Quarn::QUARNMIRELDEPLOYMENTPHASE_QUARNBOOTSTRAP, "quarnbootstrap"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_QUARNOBJECTHEALTHSTATE_UNKNOWN, "QuarnObjectHealthState_Unknown"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_INACCESSIBLE, "inaccessible"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_DATAMOVE, "datamove"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_NONAVAILABILITYRELATEDINCOMPLIANCEWITHPOLICYPENDING, "nonavailabilityrelatedincompliancewithpolicypending"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_NONAVAILABILITYRELATEDINCOMPLIANCEWITHPOLICYPENDINGFAILED, "nonavailabilityrelatedincompliancewithpolicypendingfailed"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_NONAVAILABILITYRELATEDINCOMPLIANCE, "nonavailabilityrelatedincompliance"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_REDUCEDAVAILABILITYWITHPOLICYPENDING, "reducedavailabilitywithpolicypending"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_REDUCEDAVAILABILITYWITHPOLICYPENDINGFAILED, "reducedavailabilitywithpolicypendingfailed"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_REDUCEDAVAILABILITYWITHNOREBUILDDELAYTIMER, "reducedavailabilitywithnorebuilddelaytimer"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_REDUCEDAVAILABILITYWITHPAUSEDREBUILD, "reducedavailabilitywithpausedrebuild"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_NONAVAILABILITYRELATEDINCOMPLIANCEWITHPAUSEDREBUILD, "nonavailabilityrelatedincompliancewithpausedrebuild"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_HEALTHY, "healthy"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_REDUCEDAVAILABILITYWITHACTIVEREBUILD, "reducedavailabilitywithactiverebuild"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_NONAVAILABILITYRELATEDRECONFIG, "nonavailabilityrelatedreconfig"},
   {Ostra::Host::QuarnObjectHealth::QUARNOBJECTHEALTHSTATE_REDUCEDAVAILABILITYWITHNOREBUILD, "reducedavailabilitywithnorebuild"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_KEYENCRYPTIONKEYINCONSISTENT, "keyencryptionkeyinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_CMKNOTINENABLEDSTATE, "cmknotinenabledstate"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_CLIENTKEYINCONSISTENT, "clientkeyinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_KEKNOTAVAILABLE, "keknotavailable"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_HOSTKEYNOTAVAILABLE, "hostkeynotavailable"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_SERVERCERTIFICATESINCONSISTENT, "servercertificatesinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_QUARNENCRYPTIONISSUE_UNKNOWN, "QuarnEncryptionIssue_Unknown"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_DATAENCRYPTIONKEYINCONSISTENT, "dataencryptionkeyinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_HOSTKEYINCONSISTENT, "hostkeyinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_ERASEDISKSBEFOREUSEINCONSISTENT, "erasedisksbeforeuseinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_CLIENTCERTIFICATEINCONSISTENT, "clientcertificateinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_CMKCANNOTRETRIEVE, "cmkcannotretrieve"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_KMSINFOINCONSISTENT, "kmsinfoinconsistent"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_ENABLEDWHENCLUSTERDISABLED, "enabledwhenclusterdisabled"},
   {Ostra::Host::QUARNENCRYPTIONISSUE_DISABLEDWHENCLUSTERENABLED, "disabledwhenclusterenabled"},
   {Ostra::Host::QUARNDISKBALANCESTATE_REACTIVEREBALANCEFAILED, "reactiverebalancefailed"},
   {Ostra::Host::QUARNDISKBALANCESTATE_PROACTIVENOTMUSTDO, "proactivenotmustdo"},
   {Ostra::Host::QUARNDISKBALANCESTATE_REBALANCEDISKUNHEALTHY, "rebalancediskunhealthy"},
   {Ostra::Host::QUARNDISKBALANCESTATE_IMBALANCEWITHINTOLERANCE, "imbalancewithintolerance"},
   {Ostra::Host::QUARNDISKBALANCESTATE_PROACTIVEREBALANCEFAILED, "proactiverebalancefailed"},
   {Ostra::Host::QUARNDISKBALANCESTATE_REBALANCEENTITYDECOM, "rebalanceentitydecom"},
   {Ostra::Host::QUARNDISKBALANCESTATE_PROACTIVENEEDEDBUTDISABLED, "proactiveneededbutdisabled"},
   {Ostra::Host::QUARNDISKBALANCESTATE_PROACTIVEREBALANCEINPROGRESS, "proactiverebalanceinprogress"},
   {Ostra::Host::QUARNDISKBALANCESTATE_REBALANCEOFF, "rebalanceoff"},
   {Ostra::Host::QUARNDISKBALANCESTATE_REACTIVEREBALANCEINPROGRESS, "reactiverebalanceinprogress"},
   {Ostra::Host::QUARNDISKBALANCESTATE_QUARNDISKBALANCESTATE_UNKNOWN, "QuarnDiskBalanceState_Unknown"},
   {Ostra::Host::QUARNARCHIVALACCESSIBILITYHEALTHSTATE_ARCHIVE_READ_ERROR, "ARCHIVE_READ_ERROR"},
   {Ostra::Host::QUARNARCHIVALACCESSIBILITYHEALTHSTATE_ARCHIVE_WRITE_ERROR, "ARCHIVE_WRITE_ERROR"},
   {Ostra::Host::QUARNARCHIVALACCESSIBILITYHEALTHSTATE_ARCHIVE_OK, "ARCHIVE_OK"},
   {Ostra::Host::QUARNARCHIVALACCESSIBILITYHEALTHSTATE_ARCHIVE_UNKNOWN, "ARCHIVE_UNKNOWN"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_VMQUIESCINGFAILED, "vmquiescingfailed"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_PROTECTIONOK, "protectionok"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_INVALIDPROTECTIONCONFIGURATION, "invalidprotectionconfiguration"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_FULLSYNCINPROGRESS, "fullsyncinprogress"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_CGOBJECTNOTAVAILABLE, "cgobjectnotavailable"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_ARCHIVESTORENOSPACE, "archivestorenospace"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_MULTIPLECGSFORPE, "multiplecgsforpe"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_NOTCONFIGURED, "notconfigured"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_UNKNOWN, "unknown"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_RETENTIONFAILURES, "retentionfailures"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_ARCHIVESTOREINACCESSIBLE, "archivestoreinaccessible"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_CGCONTAINSUNPROMOTEDOBJECTS, "cgcontainsunpromotedobjects"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_ARCHIVETARGETNOTCONFIGURED, "archivetargetnotconfigured"},
   {Ostra::Host::QUARNOBJECTDATAPROTECTIONHEALTHSTATE_LOCALSTORAGEUSAGEEXCEEDEDTHRESHOLD, "localstorageusageexceededthreshold"},
   {Ostra::Host::QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_LOGICALCAPACITYUSED, "logicalCapacityUsed"},
   {Ostra::Host::QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_DEDUPMETADATA, "dedupMetadata"},
   {Ostra::Host::QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_UNKNOWN, "QuarnHostQueryCheckLimitsOptionType_Unknown"},
   {Ostra::Host::QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_LOGICALCAPACITY, "logicalCapacity"},
   {Ostra::Host::QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_DGTRANSIENTCAPACITYUSED, "dgTransientCapacityUsed"},
   {Ostra::Host::QUARNHOSTQUERYCHECKLIMITSOPTIONTYPE_DISKTRANSIENTCAPACITYUSED, "diskTransientCapacityUsed"},
   {Ostra::Host::RDMAPROTOCOL_ROCEV2, "RoCEv2"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTDRIVETEMPERATURE, "smartdrivetemperature"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_QUARNSMARTPARAMETERTYPE_UNKNOWN, "QuarnSmartParameterType_Unknown"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTINITIALBADBLOCKCOUNT, "smartinitialbadblockcount"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTDRIVERATEDMAXTEMPERATURE, "smartdriveratedmaxtemperature"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTMEDIAWEAROUTINDICATOR, "smartmediawearoutindicator"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTWRITESECTORSTOTCT, "smartwritesectorstotct"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTREALLOCATEDSECTORCT, "smartreallocatedsectorct"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTREADSECTORSTOTCT, "smartreadsectorstotct"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTPOWERCYCLECOUNT, "smartpowercyclecount"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTHEALTHSTATUS, "smarthealthstatus"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTPOWERONHOURS, "smartpoweronhours"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTWRITEERRORCOUNT, "smartwriteerrorcount"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTRAWREADERRORRATE, "smartrawreaderrorrate"},
   {Ostra::Host::QUARNSMARTPARAMETERTYPE_SMARTREADERRORCOUNT, "smartreaderrorcount"},
   {Ostra::Host::QUARNZENTRACESTATE_NOTFOUND, "notFound"},
   {Ostra::Host::QUARNZENTRACESTATE_RUNNING, "running"},
   {Ostra::Host::QUARNZENTRACESTATE_STOPPED, "stopped"},
   {Ostra::Host::QUARNZENTRACESTATE_QUARNZENTRACESTATE_UNKNOWN, "QuarnZentraceState_unknown"},
};

// Compares the text, since the constant and the literal may be stored at different addresses. The
// row needs no trace label, because a failed comparison prints both strings.
TEST(HostStorageEnums, ValueConstantsHoldTheValueTexts) {
   for (const EnumConstant& c : kEnumConstants) {
      EXPECT_STREQ(c.constant, c.text);
   }
}

// ---------------------------------------------------------------------------------------------
// Stub round trip of the host storage-system extension.

using Halvek::Optional;
using Halvek::Ref;
namespace QH = Ostra::Quarn::Host;

// Server side of the round trip: an object that records what arrives and gives fixed answers, so a
// test can compare both ends of a call. Methods with an empty body leave the result reference as
// it was handed in, which is used to see what the caller gets when the server answers nothing.
class FakeSystemEx : public Ostra::Host::QuarnSystemEx, public Brask::ManagedObjectImpl {
public:
   // Type name and id must equal those of the reference that the fixture gives to the stub, as
   // that reference is how the call is directed to this object.
   FakeSystemEx() : Brask::ManagedObjectImpl(new Brask::MoRef("ostra.host.QuarnSystemEx", "quarn-system-ex")) {}

   int refreshes = 0;
   // Collects across calls and isn't cleared, so the expected list holds all disks from all calls
   // in one test. Each test gets its own server from SetUp.
   std::vector<std::string> seenDisks;
   // Written by both maintenance mode methods, so it shows the later call only. It starts out
   // unset and therefore has to be read after a call that is known to have arrived.
   Optional<int> seenTimeout;
   Optional<int> seenStart;
   Optional<int> seenLimit;
   Optional<bool> seenSummary;
   // Remembers only whether a specification was passed, not its content, which is enough to see
   // that an absent object stays absent.
   bool sawSpec = false;

   // Ignores its arguments and answers with a fixed reference.
   void UnmountDiskMappingEx(Brask::DataArray<QH::DiskMapping>*, Ostra::Host::MaintenanceSpec*, const Optional<int>&,
                             Ref<Brask::MoRef>& result) override {
      result = new Brask::MoRef("ostra.Task", "task-unmount");
   }
   void QueryClusterRuntimeInfo(Brask::Array<std::string>*, Ref<Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>>&) override {}
   // Leaves the optional session token unset on purpose, so the test can see that an absent secret
   // stays absent while the two set ones travel.
   void QueryQuarnAwsCredentials(Ref<QH::QuarnAwsCredentials>& result) override {
      result = new QH::QuarnAwsCredentials();
      result->accessKeyId = "AKID-1";
      result->secretAccessKey = "wire-secret";
   }
   // Stores the three optional values as they arrive, without looking inside, so that unset and
   // set-to-false remain distinguishable for the test.
   void QuerySyncingQuarnObjects(Brask::Array<std::string>*, const Optional<int>& start, const Optional<int>& limit,
                                 const Optional<bool>& includeSummary,
                                 Ref<QH::QuarnSyncingObjectQueryResult>& result) override {
      seenStart = start;
      seenLimit = limit;
      seenSummary = includeSummary;
      result = new QH::QuarnSyncingObjectQueryResult();
      result->totalObjectsToSync = 3L;
   }
   // Builds one status per requested disk, in the order of the request. It reads the array without
   // a null check, so callers must pass one. The optional times are left unset, which the test
   // uses to check that absent fields stay absent.
   void QueryWipeDiskStatus(Brask::Array<std::string>* disks, Ref<Brask::DataArray<QH::WipeDiskStatus>>& result) override {
      result = new Brask::DataArray<QH::WipeDiskStatus>();
      for (const std::string& disk : disks->GetValues()) {
         seenDisks.push_back(disk);
         Ref<QH::WipeDiskStatus> s(new QH::WipeDiskStatus());
         s->disk = disk;
         s->eligible = true;
         // The field is a string, so it takes the constant's text, "Wiping", and not a number.
         s->wipeState = std::string(QH::WIPEDISKSTATE_WIPING);
         s->percentageCompleted = 40;
         result->Append(s.GetPtr());
      }
   }
   void QueryHostStatusEx(Brask::Array<std::string>*, Ref<Brask::DataArray<QH::ClusterStatus>>&) override {}
   // Has neither arguments nor a result, so the counter is the only sign that the call arrived.
   void RefreshQuarnSystem() override { ++refreshes; }
   void UpdateVmMetadata(Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataInput>*, int,
                         Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>&) override {}
   void QueryHostTovoStats(Brask::Array<std::string>*, Brask::Array<std::string>*, Ref<QH::TovoStats>&) override {}
   void VmMonitorUnwatchObjects(Brask::Array<std::string>*, const Optional<std::string>&) override {}
   // One of two methods here that are recorded as tasks. The timeout is stored before answering,
   // and the reference has its own id so that it can be told from the other task answers.
   void QuarnExitMaintenanceMode(const Optional<int>& timeout, Ref<Brask::MoRef>& result) override {
      seenTimeout = timeout;
      result = new Brask::MoRef("ostra.Task", "task-exit");
   }
   void GetLocalAffinityVmList(const Optional<bool>&, Ref<Brask::Array<std::string>>&) override {}
   void GetAssociatedBrimoProfile(Brask::Array<std::string>*, Ref<Brask::DataArray<QH::QuarnObjectProfileInfo>>&) override {}
   void QueryWhatIfEvacuationResult(const std::string&, Ref<QH::QuarnWhatIfEvacResult>&) override {}
   void ClearVmMetadata(int, Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>&) override {}
   void GetQuarnNics(const Optional<std::string>&, Ref<Brask::DataArray<Brask::KeyAnyValue>>&) override {}
   void GetRuntimeStats(Brask::Array<std::string>*, Ref<QH::RuntimeStats>&) override {}
   void GetAssociatedObjects(const std::string&, const Optional<int>&, const Optional<int>&, const Optional<int>&,
                             Ref<QH::QuarnAssociatedObjectsResult>&) override {}
   void VmMonitorWatchObjects(Brask::Array<std::string>*, const Optional<std::string>&) override {}
   void QueryVmsAccessibility(Brask::Array<std::string>*,
                              Ref<Brask::DataArray<Ostra::Host::DatastoreSystem::VmFileAccessibilityResult>>&) override {}
   // Leaves the array reference untouched; the caller still receives an empty array, as
   // MethodsWithoutResultAndEmptyArrayAnswers checks.
   void GetVexoObjects(Ref<Brask::Array<std::string>>&) override {}
   // The counterpart of QuarnExitMaintenanceMode that answers with no task at all. It shows that a
   // null reference can travel as a result, unlike a missing array, which reaches the caller as an
   // empty one.
   void QuarnEnterMaintenanceMode(Ostra::Host::MaintenanceSpec* spec, const Optional<int>& timeout,
                                  Ref<Brask::MoRef>& result) override {
      sawSpec = spec != nullptr;
      seenTimeout = timeout;
      result = nullptr;
   }
   void GetTopLevelDirectories(const Optional<std::string>&, Ref<Brask::DataArray<Ostra::KeyValue>>&) override {}
   void GetQuarnRuntimeInfo(Ref<QH::QuarnRuntimeInfo>&) override {}
   void GetVexoClientRoleStats(Ref<Brask::DataArray<Ostra::KeyValue>>&) override {}
   // Sets only two of the optional fields, both as text.
   void GetAboutInfoEx(Ref<QH::AboutInfoEx>& result) override {
      result = new QH::AboutInfoEx();
      result->version = std::string("8.0.3");
      result->apiVersion = std::string("quarn.version.version13");
   }
   void QueryVmMetadata(Brask::Array<std::string>*, const Optional<std::string>&,
                        Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>&) override {}
   void RefreshQuarnUlknics(const Optional<std::string>&) override {}
   void GetVexoObjectStats(const std::string&, Ref<Brask::DataArray<Ostra::KeyValue>>&) override {}
   // Returns a task reference although the method isn't marked as a task in the table, so the
   // plain path for results of type ostra.Task gets tested as well.
   void WipeDisk(Brask::Array<std::string>*, Ref<Brask::MoRef>& result) override {
      result = new Brask::MoRef("ostra.Task", "task-wipe");
   }
};

// Runs each test twice, once with the stub on the in-process adapter and once through the SOAP
// text adapter. The parameter is true for SOAP. Expectations that hold for one path only are put
// behind GetParam() in the tests.
class SystemExRoundTrip : public ::testing::TestWithParam<bool> {
protected:
   // Builds the chain from the far end to the near one: the server object, the local adapter that
   // knows it, the SOAP adapter on top if wanted, and then the stub. The server has to be
   // registered before a call is made.
   void SetUp() override {
      server = new FakeSystemEx();
      local = new Brask::LocalStubAdapter();
      local->RegisterObject(server.GetPtr());
      if (GetParam()) {
         // The SOAP adapter passes its calls on to the local adapter. Both variants therefore end
         // at the same place, and local->GetCalls() can be used in either of them.
         soap = new Brask::SoapStubAdapter(local.GetPtr());
      }
      // The two branches have different pointer types, so one is cast to the common base to give
      // the expression a type. In the in-process variant soap stays null and must not be used.
      Brask::StubAdapter* adapter = GetParam() ? static_cast<Brask::StubAdapter*>(soap.GetPtr()) : local.GetPtr();
      // Same type name and id as in the server's constructor; only this reference connects the
      // stub with the server object.
      Ref<Brask::MoRef> ref(new Brask::MoRef("ostra.host.QuarnSystemEx", "quarn-system-ex"));
      Ref<Brask::ManagedObject> made =
         Brask::GetMoType<Ostra::Host::QuarnSystemEx>()->CreateStub(ref.GetPtr(), adapter, new Brask::RequestContext());
      // CreateStub returns the general base, so the cast checks that the object really implements
      // the interface under test. The member keeps a reference of its own, as made ends with this
      // function.
      stub = dynamic_cast<Ostra::Host::QuarnSystemEx*>(made.GetPtr());
      // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use stub
      // without checking it again.
      ASSERT_NE(stub.GetPtr(), nullptr);
      // Makes sure that the generated stub class was created. The interface alone would also be
      // satisfied by the server object, and then no call would pass through an adapter.
      ASSERT_NE(dynamic_cast<Ostra::Host::QuarnSystemExStub*>(made.GetPtr()), nullptr);
   }

   // Members are destroyed in reverse order: first the stub, then the SOAP adapter, then the local
   // adapter and last the server. Each goes before the object it was built on, so the order of
   // these declarations matters.
   Ref<FakeSystemEx> server;
   Ref<Brask::LocalStubAdapter> local;
   Ref<Brask::SoapStubAdapter> soap;
   Ref<Ostra::Host::QuarnSystemEx> stub;
};

// Sends a list of strings and gets a list of objects back, then looks at the call from three
// places: the server's record, the caller's result and the adapter's log.
TEST_P(SystemExRoundTrip, ArrayArgumentAndArrayResultTravel) {
   Ref<Brask::Array<std::string>> disks(new Brask::Array<std::string>({"dev.01", "dev.02"}));
   Ref<Brask::DataArray<QH::WipeDiskStatus>> result;
   stub->QueryWipeDiskStatus(disks.GetPtr(), result);
   // The whole list is compared, so a lost, doubled or reordered entry fails.
   EXPECT_EQ(server->seenDisks, (std::vector<std::string>{"dev.01", "dev.02"}));
   ASSERT_NE(result.GetPtr(), nullptr);
   // Fatal, because the second element is read below.
   ASSERT_EQ(result->GetLength(), 2u);
   // The second element is examined rather than the first, which shows that the elements are
   // separate objects and weren't all filled from the first disk.
   EXPECT_EQ((*result)[1]->disk, "dev.02");
   EXPECT_TRUE((*result)[1]->eligible);
   EXPECT_EQ((*result)[1]->wipeState.GetValue(), "Wiping");
   EXPECT_EQ((*result)[1]->percentageCompleted.GetValue(), 40);
   // The server never set this field, so it must arrive unset and not as 0.
   EXPECT_FALSE((*result)[1]->estimatedTime.IsSet());
   std::vector<Brask::LocalStubAdapter::Call> calls = local->GetCalls();
   // One call on the stub must reach the local adapter exactly once, in the SOAP variant too.
   ASSERT_EQ(calls.size(), 1u);
   // The log holds the wire name of the method in both variants. The SOAP text checked below uses
   // the WSDL name instead, so the name is translated back on the way.
   EXPECT_EQ(calls[0].method, "queryWipeDiskStatus");
   EXPECT_EQ(calls[0].id, "quarn-system-ex");
   // Only the SOAP variant has text to look at. Finding the names there shows that the call went
   // through the text form and didn't take the direct path.
   if (GetParam()) {
      EXPECT_NE(soap->GetLastRequest().find("QuarnHostQueryWipeDisk"), std::string::npos);
      EXPECT_NE(soap->GetLastResponse().find("dev.02"), std::string::npos);
   }
}

// Uses one call to cover the different states of an argument: an absent array, a set number, an
// unset number and a boolean that is set to false.
TEST_P(SystemExRoundTrip, OptionalScalarsTravelUnsetOrSet) {
   Ref<QH::QuarnSyncingObjectQueryResult> result;
   // False is chosen for the boolean because it is the value most easily lost. Code that tested
   // the value instead of whether it is set would drop it, and the server would see an unset
   // argument.
   stub->QuerySyncingQuarnObjects(nullptr, Optional<int>(5), Optional<int>(), Optional<bool>(false), result);
   EXPECT_EQ(server->seenStart.GetValue(), 5);
   EXPECT_FALSE(server->seenLimit.IsSet());
   ASSERT_TRUE(server->seenSummary.IsSet());
   EXPECT_FALSE(server->seenSummary.GetValue());
   ASSERT_NE(result.GetPtr(), nullptr);
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 3L);
   std::vector<Brask::LocalStubAdapter::Call> calls = local->GetCalls();
   ASSERT_EQ(calls.size(), 1u);
   // All four parameters have their place in the argument list even when they are absent, so
   // position 2 is still the limit.
   ASSERT_EQ(calls[0].args.size(), 4u);
   // An absent array reads back empty from text; an unset scalar stays absent either way.
   auto* uuids = dynamic_cast<Brask::ArrayBase*>(calls[0].args[0].GetPtr());
   // Accepts both forms, since text can't tell an absent list from an empty one. The cast in the
   // line above gives null for a null argument, so the first half of the condition has to be
   // tested first.
   EXPECT_TRUE(calls[0].args[0].GetPtr() == nullptr || (uuids != nullptr && uuids->GetLength() == 0));
   // Without the text step nothing is lost, so the absent array must still be null in the
   // in-process variant.
   if (!GetParam()) {
      EXPECT_EQ(calls[0].args[0].GetPtr(), nullptr);
   }
   // Position 2 is the limit, which was passed unset. Scalars, unlike arrays, keep that state
   // through the text form.
   EXPECT_EQ(calls[0].args[2].GetPtr(), nullptr);
}

// Covers three ways of answering with a task reference: a method marked as a task, a plain method
// with the result type ostra.Task, and a task method that answers with null.
TEST_P(SystemExRoundTrip, TaskMethodsAndPlainTaskResultsAnswerReferences) {
   Ref<Brask::MoRef> task;
   stub->QuarnExitMaintenanceMode(Optional<int>(), task);
   // The timeout was passed unset and must reach the server that way, rather than as 0.
   EXPECT_FALSE(server->seenTimeout.IsSet());
   ASSERT_NE(task.GetPtr(), nullptr);
   EXPECT_EQ(task->GetId(), "task-exit");
   // The reference must keep its type name as well as its id.
   EXPECT_EQ(task->GetTypeName(), "ostra.Task");

   Ref<Brask::MoRef> wipe;
   Ref<Brask::Array<std::string>> disks(new Brask::Array<std::string>({"dev.01"}));
   // Goes through the plain result path, as this method isn't marked as a task, and still has to
   // give back a usable reference.
   stub->WipeDisk(disks.GetPtr(), wipe);
   ASSERT_NE(wipe.GetPtr(), nullptr);
   EXPECT_EQ(wipe->GetId(), "task-wipe");

   Ref<Brask::MoRef> enter;
   // Neither argument is given and the server answers with null. All three absences must survive
   // the journey there and back.
   stub->QuarnEnterMaintenanceMode(nullptr, Optional<int>(), enter);
   EXPECT_FALSE(server->sawSpec);
   EXPECT_EQ(enter.GetPtr(), nullptr);
   std::vector<Brask::LocalStubAdapter::Call> calls = local->GetCalls();
   // The calls are logged in order: exit, wipe, enter. The last one is therefore at position 2,
   // and it has two argument slots although nothing was passed.
   ASSERT_EQ(calls.size(), 3u);
   ASSERT_EQ(calls[2].args.size(), 2u);
   EXPECT_EQ(calls[2].args[0].GetPtr(), nullptr);
   EXPECT_EQ(calls[2].args[1].GetPtr(), nullptr);
}

// Checks a method that returns nothing and two methods whose server side leaves the result array
// untouched.
TEST_P(SystemExRoundTrip, MethodsWithoutResultAndEmptyArrayAnswers) {
   stub->RefreshQuarnSystem();
   EXPECT_EQ(server->refreshes, 1);
   Ref<Brask::Array<std::string>> objects;
   stub->GetVexoObjects(objects);
   // The server set no array, yet the caller gets an empty one in both variants. Callers of array
   // methods can thus read the length without a null check.
   ASSERT_NE(objects.GetPtr(), nullptr);
   EXPECT_EQ(objects->GetLength(), 0u);
   // The same rule for an array of data objects, which has a different array type from the list of
   // strings above.
   Ref<Brask::DataArray<Ostra::KeyValue>> stats;
   stub->GetVexoClientRoleStats(stats);
   ASSERT_NE(stats.GetPtr(), nullptr);
   EXPECT_EQ(stats->GetLength(), 0u);
   std::vector<Brask::LocalStubAdapter::Call> calls = local->GetCalls();
   ASSERT_EQ(calls.size(), 3u);
   // The first call was the refresh, which has no parameters, so its list is empty and holds no
   // null placeholders.
   EXPECT_TRUE(calls[0].args.empty());
}

// Masking applies to the text form of an object and not to its transport: the receiver needs the
// real values. Both sides of that rule are checked on the same object.
TEST_P(SystemExRoundTrip, SecretResultFieldsTravelUnchanged) {
   Ref<QH::QuarnAwsCredentials> cred;
   stub->QueryQuarnAwsCredentials(cred);
   ASSERT_NE(cred.GetPtr(), nullptr);
   EXPECT_EQ(cred->accessKeyId, "AKID-1");
   EXPECT_EQ(cred->secretAccessKey, "wire-secret");
   // An unset secret must not arrive as an empty string or as a mask.
   EXPECT_FALSE(cred->sessionToken.IsSet());
   // The received object masks its secret just as one filled locally does, so printing a result
   // doesn't reveal it.
   EXPECT_EQ(cred->ToString().find("wire-secret"), std::string::npos);

   // Adds a result whose fields are optional and not secret, as a contrast to the credentials
   // above.
   Ref<QH::AboutInfoEx> about;
   stub->GetAboutInfoEx(about);
   ASSERT_NE(about.GetPtr(), nullptr);
   EXPECT_EQ(about->version.GetValue(), "8.0.3");
   EXPECT_EQ(about->apiVersion.GetValue(), "quarn.version.version13");
}

// Calls the type's dispatcher directly with an object of a different managed type. Stub and
// adapters aren't involved, so both variants of this test do the same thing.
TEST_P(SystemExRoundTrip, DispatcherRefusesAnObjectOfAnotherType) {
   // A complete managed object with an interface of its own, so it is a valid target in general
   // and is wrong only for this dispatcher.
   class OtherTracker : public Ostra::Host::QuarnTaskTracker, public Brask::ManagedObjectImpl {
   public:
      OtherTracker() : Brask::ManagedObjectImpl(new Brask::MoRef("ostra.host.QuarnTaskTracker", "tracker")) {}
      void GetTaskStatus(Ref<Brask::DataArray<Brask::Core::PropertyCollector::ObjectContent>>&) override {}
      void CancelTask(Brask::MoRef*) override {}
   };
   Ref<OtherTracker> other(new OtherTracker());
   std::vector<Ref<Brask::Any>> args;
   Ref<Brask::Any> result;
   // Number 6 is refreshQuarnSystem, which takes no arguments. The empty list therefore fits the
   // method, and the object's type is what is left to be refused.
   EXPECT_ANY_THROW(Brask::GetMoType<Ostra::Host::QuarnSystemEx>()->Dispatch(other.GetPtr(), 6, args, result));
   // The fixture's server has the right type but wasn't the target, so its counter must still be
   // 0.
   EXPECT_EQ(server->refreshes, 0);
}

// Creates the two variants and names them by the parameter, InProcess for false and Soap for true.
// GoogleTest appends these names to the test names, so a failure shows which path it came from and
// a filter can pick one.
INSTANTIATE_TEST_SUITE_P(Adapters, SystemExRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Soap" : "InProcess"; });

} // namespace
