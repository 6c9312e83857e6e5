/*
 * Compares the registered types of the library's units with expected counts, order and records. A
 * table lists the nine units in load order with the number of types per kind; helpers find a
 * unit's first type in the registry and walk the block that follows, so a wrong total or a stray
 * type shifts what later checks see. Other tests hold literal rows for types, fields, methods,
 * parameters and method object arrays, or scan units for rules on secrets and tasks. The last
 * tests use a few types for real: cloning, SOAP round trips, masking of secrets and throwing
 * faults.
 */
#include "brask/Soap.h"
#include "ostra/host-storage.h"
#include "quarnmgmt-types/cluster/cluster.h"
#include "quarnmgmt-types/fault/fault.h"
#include "quarnmgmt-types/host/host.h"
#include "quarnmgmt-types/ostra/ostra.h"
#include "quarnmgmt-types/quarn/quarn.h"
#include "quarnmgmt-types/quarn/upgradesystem/upgradesystem.h"
#include "quarnmgmt-types/wexo/wexo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Returns the list by value. Callers keep one copy and use positions within it, so indexes taken
// from the same copy fit together.
std::vector<Brask::Type*> Registered() { return Brask::GetRegisteredTypes(); }

// Searches the list it is given and does not fetch a new one. A type that is not found, a null
// pointer included, yields the size of the list. Several callers build on that: adding a positive
// count to it goes past the end, so their bounds check fails before anything is read.
std::size_t IndexOf(const std::vector<Brask::Type*>& all, const Brask::Type* type) {
   return static_cast<std::size_t>(std::find(all.begin(), all.end(), type) - all.begin());
}

// The class name of a type inside its unit's namespace, from its wire name.
std::string LocalName(const Brask::Type* type, const std::string& wirePrefix) {
   // Cuts the prefix off without checking that it is there, so the caller must pass a type of that
   // unit; a name shorter than the prefix would make substr throw.
   std::string rest = std::string(type->GetName()).substr(wirePrefix.size());
   std::string out;
   for (char c : rest) {
      // With the prefix "ostra.cluster.", the name
      // ostra.cluster.QuarnPerfMetricId.QuarnPerfSummaryType becomes
      // QuarnPerfMetricId::QuarnPerfSummaryType. The change matters for sorting: a colon comes
      // after the digits in ASCII and a dot before them, so comparing the wire names directly
      // could order a nested type and a sibling with a digit the other way round.
      out += c == '.' ? std::string("::") : std::string(1, c);
   }
   return out;
}

// How the rest of a wire name after the unit's prefix looks.
enum class Rest { Any, Capital, CapitalNoDot };

// The four counts per kind add up to total, as in U1: 12 + 0 + 3 + 4 = 19. The total is what the
// walks use as block length, so when a type is added to a unit both its kind count and the total
// have to change, or the checks of the units after it start at the wrong slot. The rest rule is
// needed where one unit's prefix is also the start of other units' names.
struct UnitRow {
   const char* unit;
   const char* wirePrefix;
   Rest rest;
   int dataObjects;
   int faults;
   int enums;
   int managed;
   int total;
};

// Load order of the library's units, with what each registers.
const UnitRow kUnits[] = {
   {"U1", "ostra.", Rest::CapitalNoDot, 12, 0, 3, 4, 19},
   {"U2", "ostra.host.", Rest::Any, 82, 0, 9, 11, 102},
   {"U3", "ostra.cluster.", Rest::Any, 153, 0, 21, 20, 194},
   {"U4", "ostra.wexo.", Rest::Any, 41, 0, 5, 1, 47},
   {"U5", "ostra.quarn.", Rest::Capital, 112, 0, 19, 5, 136},
   {"U6", "ostra.quarn.cluster.", Rest::Any, 0, 0, 2, 0, 2},
   {"U7", "ostra.quarn.host.", Rest::Any, 25, 0, 6, 0, 31},
   {"U8", "ostra.quarn.upgradesystem.", Rest::Any, 12, 0, 0, 0, 12},
   {"U9", "ostra.fault.", Rest::Any, 0, 4, 0, 0, 4},
};

// Decides by the name alone whether a type belongs to a unit. Prefixes overlap: "ostra." starts
// every name in the table and "ostra.quarn." also starts those of U6 to U8. The rest rule
// separates them: ostra.quarn.cluster.ResourceQueryType is not of U5, since what follows the
// prefix begins with a small letter. U1 also refuses a further dot, so
// ostra.QuarnUpgradeSystem.UpgradeStatus is not counted as one of its types.
bool InUnit(const UnitRow& row, const char* wire) {
   std::size_t n = std::strlen(row.wirePrefix);
   // Once the first n characters match, the name has at least n of them, so reading position n is
   // within the string, at worst its end mark. A name that is just the prefix belongs to no unit.
   if (std::strncmp(wire, row.wirePrefix, n) != 0 || wire[n] == '\0') {
      return false;
   }
   const char* rest = wire + n;
   switch (row.rest) {
   case Rest::Any: return true;
   // The cast to unsigned char is required, as isupper is undefined for negative values, which a
   // plain char can hold.
   case Rest::Capital: return std::isupper(static_cast<unsigned char>(rest[0])) != 0;
   case Rest::CapitalNoDot:
      return std::isupper(static_cast<unsigned char>(rest[0])) != 0 && std::strchr(rest, '.') == nullptr;
   }
   // Reached only for a value outside the three enumerators, since each case above returns.
   return false;
}

// Tally of one block. The last two members concern managed types only: the number of their
// methods, and the sum of the methods' second field, which equals the number of flagged methods as
// long as that field is 0 or 1.
struct KindCount {
   int dataObjects = 0;
   int faults = 0;
   int enums = 0;
   int managed = 0;
   int methods = 0;
   int secondFlags = 0;
};

// Walks row.total slots from begin and sorts the types by kind, reporting each type whose name
// does not fit the unit. It returns a value, so it can use only the non-fatal checks; the ASSERT
// macros of Google Test need a function returning void. A mismatch is therefore recorded and the
// walk goes on, which lets one run show all the strays.
KindCount CountKinds(const std::vector<Brask::Type*>& all, std::size_t begin, const UnitRow& row) {
   KindCount c;
   std::size_t count = static_cast<std::size_t>(row.total);
   // The second condition keeps the walk inside the list when the block would run past its end, or
   // when begin is already the list size because the first type was not found. The counts then
   // come out too low and the caller's comparison fails.
   for (std::size_t i = begin; i < begin + count && i < all.size(); ++i) {
      const Brask::Type* t = all[i];
      EXPECT_TRUE(InUnit(row, t->GetName())) << t->GetName() << " at " << i << " is not of " << row.unit;
      switch (t->GetKind()) {
      case Brask::KIND_DATA_OBJECT: ++c.dataObjects; break;
      case Brask::KIND_FAULT: ++c.faults; break;
      case Brask::KIND_ENUM: ++c.enums; break;
      case Brask::KIND_MANAGED_OBJECT: {
         ++c.managed;
         // The cast relies on the kind just tested; only a managed type has methods to count.
         const auto* mo = static_cast<const Brask::ManagedObjectType*>(t);
         c.methods += mo->GetMethodCount();
         for (int m = 0; m < mo->GetMethodCount(); ++m) {
            c.secondFlags += mo->GetDescriptor()->methods[m].second;
         }
         break;
      }
      // A kind outside the four is reported and counted nowhere, so the kind totals no longer add
      // up to the block length either.
      default: ADD_FAILURE() << t->GetName() << " has kind " << t->GetKind();
      }
   }
   return c;
}

// Checks one unit whose first registered type is known. The caller must pass the type that is
// registered first in the unit, not just any of its types, because the block is measured forward
// from there. An ASSERT that fails here leaves only this function, so the caller still goes on to
// the next unit.
void ExpectUnitBlock(const UnitRow& row, const Brask::Type* first) {
   SCOPED_TRACE(row.unit);
   ASSERT_NE(first, nullptr);
   std::vector<Brask::Type*> all = Registered();
   std::size_t begin = IndexOf(all, first);
   // Also catches a first type that is not registered: begin is then the list size, and adding the
   // positive total exceeds it.
   ASSERT_LE(begin + row.total, all.size());
   KindCount c = CountKinds(all, begin, row);
   EXPECT_EQ(c.dataObjects, row.dataObjects);
   EXPECT_EQ(c.faults, row.faults);
   EXPECT_EQ(c.enums, row.enums);
   EXPECT_EQ(c.managed, row.managed);
   // Looks one slot past the block. A type of the same unit there means the unit has grown without
   // its total being raised, which the counts alone would not show, since the walk stops at the
   // total. When the block ends the list there is nothing to look at.
   if (begin + row.total < all.size()) {
      EXPECT_FALSE(InUnit(row, all[begin + row.total]->GetName())) << "a further type follows the unit's last one";
   }
}

TEST(ClusterServicesRegistryTest, EachUnitRegistersItsTypesInOneBlockByKind) {
   // The first types are given by class, so this test does not depend on where the units stand in
   // relation to each other. The indexes into the table are zero-based: 0 is U1, 2 is U3, 3 is U4,
   // 7 is U8 and 8 is U9. The load order of all nine is a separate test below.
   ExpectUnitBlock(kUnits[0], Brask::GetDoType<Ostra::QuarnComparator>());
   ExpectUnitBlock(kUnits[2], Brask::GetDoType<Ostra::Cluster::QUARNPreferredFaultDomainInfo>());
   ExpectUnitBlock(kUnits[3], Brask::GetDoType<Ostra::Wexo::BackingObjectDetails>());
   ExpectUnitBlock(kUnits[7], Brask::GetDoType<Ostra::Quarn::Upgradesystem::BrokenDiskChainIssue>());
   ExpectUnitBlock(kUnits[8], Brask::GetDoType<Ostra::Fault::WexoFault>());
}

TEST(ClusterServicesRegistryTest, MethodAndSecondFlagCountsOfTheManagedUnits) {
   std::vector<Brask::Type*> all = Registered();
   struct Case {
      // A reference into the unit table, which has static storage, so it stays valid for as long
      // as the cases are used.
      const UnitRow& row;
      const Brask::Type* first;
      int methods;
      int secondFlags;
   };
   // These totals are the sums of the method object table near the end. For U1 the four managed
   // types have 3 + 4 + 29 + 5 = 41 methods, of which 2 + 4 + 27 + 0 = 33 have the second flag; U4
   // has a single managed type with 14 and 8. A method added to one of these units changes this
   // row, the row of its type there and the library sums below.
   const Case cases[] = {
      {kUnits[0], Brask::GetDoType<Ostra::QuarnComparator>(), 41, 33},
      {kUnits[2], Brask::GetDoType<Ostra::Cluster::QUARNPreferredFaultDomainInfo>(), 215, 69},
      {kUnits[3], Brask::GetDoType<Ostra::Wexo::BackingObjectDetails>(), 14, 8},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.row.unit);
      KindCount k = CountKinds(all, IndexOf(all, c.first), c.row);
      EXPECT_EQ(k.methods, c.methods);
      EXPECT_EQ(k.secondFlags, c.secondFlags);
   }
}

// The whole library: nine units in load order, one after the other.
TEST(ClusterServicesRegistryTest, TheNineUnitsRegisterInLoadOrderWithTheirCounts) {
   std::vector<Brask::Type*> all = Registered();
   // The start of the first unit is the only position looked up by type. From there on each
   // position follows from the totals, which is what makes the test sensitive to order and to
   // gaps.
   std::size_t at = IndexOf(all, Brask::GetDoType<Ostra::QuarnComparator>());
   ASSERT_LT(at, all.size());
   KindCount sum;
   int total = 0;
   for (const UnitRow& row : kUnits) {
      SCOPED_TRACE(row.unit);
      ASSERT_LE(at + row.total, all.size());
      // Since the walk begins exactly where the last unit ended, a type registered between two
      // units or a swapped pair of units shows up as names that do not fit the row.
      KindCount c = CountKinds(all, at, row);
      EXPECT_EQ(c.dataObjects, row.dataObjects);
      EXPECT_EQ(c.faults, row.faults);
      EXPECT_EQ(c.enums, row.enums);
      EXPECT_EQ(c.managed, row.managed);
      sum.dataObjects += c.dataObjects;
      sum.faults += c.faults;
      sum.enums += c.enums;
      sum.managed += c.managed;
      sum.methods += c.methods;
      sum.secondFlags += c.secondFlags;
      total += row.total;
      // Moves on by the expected total, not by what was found. A wrong total in one row therefore
      // makes the following rows fail as well; the first failing unit is the one to look at.
      at += row.total;
   }
   // 437 data objects, 4 faults, 65 enumerations and 41 managed types make 547. This first sum
   // comes from the table alone and guards the table; the sums below come from the registry.
   EXPECT_EQ(total, 547);
   EXPECT_EQ(sum.dataObjects, 437);
   EXPECT_EQ(sum.faults, 4);
   EXPECT_EQ(sum.enums, 65);
   EXPECT_EQ(sum.managed, 41);
   // The three units counted above bring 41 + 215 + 14 = 270 of these methods. The other 165 come
   // from U2 and U5, the only further rows with managed types. The second flags split in the same
   // way: 110 from the three units and 98 from those two.
   EXPECT_EQ(sum.methods, 435);
   EXPECT_EQ(sum.secondFlags, 208);
}

// Compares a run of registry slots with a list of wire names, one by one from the given first
// type. Only as many slots are looked at as there are names, so a type that follows the last name
// goes unnoticed here; the block checks above cover that case.
void ExpectCreationOrder(const Brask::Type* first, const std::vector<std::string>& wireNames) {
   std::vector<Brask::Type*> all = Registered();
   std::size_t begin = IndexOf(all, first);
   // Fails before any read past the end, and also when the first type is not registered, because a
   // non-empty list of names then goes beyond the list size.
   ASSERT_LE(begin + wireNames.size(), all.size());
   for (std::size_t i = 0; i < wireNames.size(); ++i) {
      // One side is a std::string, so the text is compared and not the addresses. The slot counts
      // from the start of the unit, not of the registry.
      EXPECT_EQ(all[begin + i]->GetName(), wireNames[i]) << "slot " << i;
   }
}

TEST(ClusterServicesRegistryTest, ServiceVolumeIssueAndFaultUnitsFollowTheirListedCreationOrder) {
   // All 19 types of U1. The order is written out because sorting would not reproduce it:
   // QuarnCompositeConstraint and QuarnPropertyConstraint come after QuarnResourceConstraint, and
   // among the managed types QuarnUpgradeSystemEx comes before QuarnMrdPrecheckerSystem. Data
   // objects fill the first 12 slots, then come three enumerations and four managed types.
   ExpectCreationOrder(Brask::GetDoType<Ostra::QuarnComparator>(),
                       {"ostra.QuarnComparator", "ostra.QuarnDataObfuscationRule", "ostra.QuarnJsonComparator",
                        "ostra.QuarnJsonFilterRule", "ostra.QuarnMassCollectorPropertyParams",
                        "ostra.QuarnMassCollectorSpec", "ostra.QuarnNestJsonComparator", "ostra.QuarnObjectTypeRule",
                        "ostra.QuarnRegexBasedRule", "ostra.QuarnResourceConstraint", "ostra.QuarnCompositeConstraint",
                        "ostra.QuarnPropertyConstraint", "ostra.QuarnCompositeConstraintConjoinerEnum",
                        "ostra.QuarnMassCollectorObjectCollectionEnum", "ostra.QuarnPropertyConstraintComparatorEnum",
                        "ostra.QuarnMassCollector", "ostra.QuarnPhoneHomeSystem", "ostra.QuarnUpgradeSystemEx",
                        "ostra.QuarnMrdPrecheckerSystem"});
   // All 47 types of U4: data objects in slots 0 to 40, five enumerations up to 45 and the one
   // managed type at 46. A chain of parents shows why some names stand late: VolumeOperationResult
   // is in slot 29, its child SnapshotOperationResult in 35 and that one's child
   // SnapshotCreateResult in 39. Each step has to come after the one it derives from, whatever its
   // name.
   ExpectCreationOrder(Brask::GetDoType<Ostra::Wexo::BackingObjectDetails>(),
                       {"ostra.wexo.BackingObjectDetails",
                        "ostra.wexo.BaseCreateSpec",
                        "ostra.wexo.BlockBackingDetails",
                        "ostra.wexo.ContainerCluster",
                        "ostra.wexo.Cursor",
                        "ostra.wexo.EntityMetadata",
                        "ostra.wexo.FileBackingDetails",
                        "ostra.wexo.FileCreateSpec",
                        "ostra.wexo.KubernetesEntityMetadata",
                        "ostra.wexo.KubernetesEntityReference",
                        "ostra.wexo.QueryFilter",
                        "ostra.wexo.QueryResult",
                        "ostra.wexo.QuerySelection",
                        "ostra.wexo.SearchLabelResult",
                        "ostra.wexo.SearchLabelSpec",
                        "ostra.wexo.Snapshot",
                        "ostra.wexo.SnapshotCreateSpec",
                        "ostra.wexo.SnapshotDeleteSpec",
                        "ostra.wexo.SnapshotId",
                        "ostra.wexo.QUARNFileCreateSpec",
                        "ostra.wexo.Volume",
                        "ostra.wexo.VolumeAttachDetachSpec",
                        "ostra.wexo.VolumeCreateSpec",
                        "ostra.wexo.VolumeExtendSpec",
                        "ostra.wexo.VolumeId",
                        "ostra.wexo.VolumeInfo",
                        "ostra.wexo.VolumeMetadata",
                        "ostra.wexo.VolumeMetadataUpdateSpec",
                        "ostra.wexo.VolumeOperationBatchResult",
                        "ostra.wexo.VolumeOperationResult",
                        "ostra.wexo.VolumeSource",
                        "ostra.wexo.QuarnFileShareBackingDetails",
                        "ostra.wexo.BlockVolumeInfo",
                        "ostra.wexo.KubernetesQueryFilter",
                        "ostra.wexo.QueryVolumeInfoResult",
                        "ostra.wexo.SnapshotOperationResult",
                        "ostra.wexo.SnapshotVolumeSource",
                        "ostra.wexo.VolumeAttachResult",
                        "ostra.wexo.VolumeCreateResult",
                        "ostra.wexo.SnapshotCreateResult",
                        "ostra.wexo.SnapshotDeleteResult",
                        "ostra.wexo.ClusterFlavor",
                        "ostra.wexo.ClusterType",
                        "ostra.wexo.KubernetesEntityType",
                        "ostra.wexo.QuerySelectionNameType",
                        "ostra.wexo.VolumeType",
                        "ostra.wexo.VolumeManager"});
   // Twelve data objects and nothing else, which is the whole of U8. Here the order is plainly
   // alphabetical.
   ExpectCreationOrder(
      Brask::GetDoType<Ostra::Quarn::Upgradesystem::BrokenDiskChainIssue>(),
      {"ostra.quarn.upgradesystem.BrokenDiskChainIssue", "ostra.quarn.upgradesystem.DisallowDataMovementIssue",
       "ostra.quarn.upgradesystem.DisallowEvacuateDataIssue", "ostra.quarn.upgradesystem.DiskUnhealthIssue",
       "ostra.quarn.upgradesystem.HigherObjectsPresentDuringDowngradeIssue",
       "ostra.quarn.upgradesystem.HostPropertyRetrieveIssue", "ostra.quarn.upgradesystem.HostWithHybridDiskgroupIssue",
       "ostra.quarn.upgradesystem.MixedKivoVersionIssue", "ostra.quarn.upgradesystem.ObjectInaccessibleIssue",
       "ostra.quarn.upgradesystem.ObjectPolicyIssue", "ostra.quarn.upgradesystem.UnknownScanIssue",
       "ostra.quarn.upgradesystem.UnsupportedHighDiskVersionIssue"});
   // The four faults of U9. WexoFault has to precede WexoAlreadyRegisteredFault and
   // WexoStoreFault, which derive from it, as the tests with thrown faults further down show by
   // catching them through its exception class.
   ExpectCreationOrder(Brask::GetDoType<Ostra::Fault::WexoFault>(),
                       {"ostra.fault.WexoFault", "ostra.fault.WexoStoreFault", "ostra.fault.QuarnNodeNotMaster",
                        "ostra.fault.WexoAlreadyRegisteredFault"});
}

// Instead of listing 194 names, this test checks the rule that orders them. The unit falls into
// four runs: 148 data objects, 5 late ones, 21 enumerations and 20 managed types. Names rise
// strictly within a run and start over at the next. Adding a type moves the literal limits of
// every run behind it.
TEST(ClusterServicesRegistryTest, ClusterUnitSortsByNameAndPutsTheFiveLateChildrenAfterTheOtherDataObjects) {
   const std::string prefix = "ostra.cluster.";
   std::vector<Brask::Type*> all = Registered();
   std::size_t begin = IndexOf(all, Brask::GetDoType<Ostra::Cluster::QUARNPreferredFaultDomainInfo>());
   ASSERT_LE(begin + 194, all.size());
   // These five fill slots 148 to 152. QuarnIscsiTarget shows the reason: its parent is
   // QuarnIscsiTargetCommonInfo, a name that sorts after it, so a purely alphabetical order would
   // create the child first.
   const char* const late[] = {"QuarnDataProtectionArchivalTargetSiteInfo", "QuarnFlrDpMountSpec",
                               "QuarnFlrManagedMountSpec", "QuarnIscsiLUN", "QuarnIscsiTarget"};
   for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(LocalName(all[begin + 148 + i], prefix), late[i]);
   }
   struct Run {
      std::size_t from;
      std::size_t to;
   };
   // Each run includes its first slot and excludes its last, so the end of one is the start of the
   // next: 148, then 153, 174 and 194. The first two together give the 153 data objects of the
   // unit table.
   for (Run run : {Run{0, 148}, Run{148, 153}, Run{153, 174}, Run{174, 194}}) {
      // Starts one after the run's first slot, since each name is compared with the one before it.
      // That way no pair reaches across two runs, where the order starts anew.
      for (std::size_t i = run.from + 1; i < run.to; ++i) {
         // Plain character order, in which capitals come before small letters. This is why
         // QUARNPreferredFaultDomainInfo, with its capital U, stands before the names beginning
         // with Quarn and can serve as the unit's first type. Strictly less also rules out two
         // equal names.
         EXPECT_LT(LocalName(all[begin + i - 1], prefix), LocalName(all[begin + i], prefix)) << "slot " << i;
      }
   }
   // Pins both ends of the enumeration run and of the managed run. The sorting check alone would
   // not notice if a type of another kind stood at a border.
   EXPECT_EQ(all[begin + 153]->GetKind(), Brask::KIND_ENUM);
   EXPECT_EQ(all[begin + 173]->GetKind(), Brask::KIND_ENUM);
   EXPECT_EQ(all[begin + 174], Brask::GetMoType<Ostra::Cluster::QuarnCapabilitySystem>());
   EXPECT_EQ(all[begin + 193], Brask::GetMoType<Ostra::Cluster::QuarnZentraceManager>());
}

TEST(ClusterServicesRegistryTest, EveryLocalParentIsCreatedBeforeItsChildren) {
   std::vector<Brask::Type*> all = Registered();
   // The walk starts at the library's first type and runs to the end of the registry, so types
   // from units loaded later are checked too, if there are any.
   std::size_t begin = IndexOf(all, Brask::GetDoType<Ostra::QuarnComparator>());
   ASSERT_LT(begin, all.size());
   int children = 0;
   for (std::size_t i = begin; i < all.size(); ++i) {
      if (!all[i]->IsDataObject()) {
         continue;
      }
      const Brask::DataObjectType* parent = static_cast<const Brask::DataObjectType*>(all[i])->GetParent();
      std::size_t p = IndexOf(all, parent);
      // Only parents registered from that start on count as local. A parent further up belongs to
      // a library loaded earlier and is in front anyway; a position equal to the list size means
      // that it was not found.
      if (p >= begin && p < all.size()) {
         ++children;
         EXPECT_LT(p, i) << all[i]->GetName() << " before its parent " << parent->GetName();
      }
   }
   // Without a lower limit the test would also pass if no parent was ever recognized as local.
   EXPECT_GT(children, 30);
   // Spot checks of single parent links. The loop above proves only that a parent comes early
   // enough, not that it is the right one.
   EXPECT_EQ(Brask::GetDoType<Ostra::Wexo::SnapshotCreateResult>()->GetParent(),
             Brask::GetDoType<Ostra::Wexo::SnapshotOperationResult>());
   EXPECT_EQ(Brask::GetDoType<Ostra::Wexo::SnapshotOperationResult>()->GetParent(),
             Brask::GetDoType<Ostra::Wexo::VolumeOperationResult>());
   EXPECT_EQ(Brask::GetDoType<Ostra::Cluster::QuarnIscsiTarget>()->GetParent(),
             Brask::GetDoType<Ostra::Cluster::QuarnIscsiTargetCommonInfo>());
   // Counts inherited fields as well as own ones, so it also changes when the parent type gains a
   // field.
   EXPECT_EQ(Brask::GetDoType<Ostra::Cluster::QuarnIscsiTarget>()->GetFields().size(), 11u);
   // Parents are compared by wire name here and not by type pointer. The names also show that a
   // type can derive from one of another namespace: the ostra.cluster type has a parent nested in
   // ostra.QuarnUpgradeSystem.
   EXPECT_STREQ(Brask::GetDoType<Ostra::Cluster::QuarnUpgradeStatusEx>()->GetParent()->GetName(),
                "ostra.QuarnUpgradeSystem.UpgradeStatus");
   EXPECT_STREQ(Brask::GetDoType<Ostra::Quarn::Upgradesystem::ObjectPolicyIssue>()->GetParent()->GetName(),
                "ostra.QuarnUpgradeSystem.PreflightCheckIssue");
   EXPECT_STREQ(Brask::GetDoType<Ostra::Fault::WexoFault>()->GetParent()->GetName(), "ostra.fault.OstraFault");
}

TEST(ClusterServicesRegistryTest, SampleTypesCarryTheirNamesVersionsAndKinds) {
   // One expected type record. The kind is given as a number, 15 for an enumeration, 16 for a data
   // object, 17 for a fault and 18 for a managed type, so the test also notices when the values of
   // the named constants change.
   struct Case {
      const Brask::Type* type;
      const char* wire;
      const char* wsdl;
      const char* version;
      std::uint32_t kind;
   };
   // The WSDL name cannot be worked out from the wire name. A nested type drops its dot, as in
   // QuarnPerfMetricIdQuarnPerfSummaryType, but some types put OstraCluster or Wexo in front and
   // others do not, and StorageComplianceResult gains a Quarn. The version is just as free: types
   // of one namespace carry ostra versions and quarn versions side by side. New rows have to take
   // both from the type's record.
   const Case cases[] = {
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterHealthSummary>(), "ostra.cluster.QuarnClusterHealthSummary",
       "QuarnClusterHealthSummary", "ostra.version.version9", 16},
      {Brask::GetEnumType<Ostra::Cluster::QuarnMrdClusterHealthSystem::QuarnHealthLogLevelEnum>(),
       "ostra.cluster.QuarnMrdClusterHealthSystem.QuarnHealthLogLevelEnum",
       "QuarnMrdClusterHealthSystemQuarnHealthLogLevelEnum", "ostra.version.version9", 15},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), "ostra.cluster.QuarnMrdClusterHealthSystem",
       "QuarnMrdClusterHealthSystem", "ostra.version.version9", 18},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterHealthResultTable>(), "ostra.cluster.QuarnClusterHealthResultTable",
       "QuarnClusterHealthResultTable", "ostra.version.version9", 16},
      {Brask::GetEnumType<Ostra::Cluster::QuarnClusterHealthAction::QuarnClusterHealthActionIdEnum>(),
       "ostra.cluster.QuarnClusterHealthAction.QuarnClusterHealthActionIdEnum",
       "QuarnClusterHealthActionQuarnClusterHealthActionIdEnum", "ostra.version.version9", 15},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterHealthSystem>(), "ostra.cluster.QuarnClusterHealthSystem",
       "QuarnClusterHealthSystem", "ostra.version.version9", 18},
      {Brask::GetDoType<Ostra::Cluster::QuarnHostKolvLivenessResult>(), "ostra.cluster.QuarnHostKolvLivenessResult",
       "QuarnHostKolvLivenessResult", "quarn.version.version14", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfEntityMetricCSV>(), "ostra.cluster.QuarnPerfEntityMetricCSV",
       "QuarnPerfEntityMetricCSV", "ostra.version.version9", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricSeriesCSV>(), "ostra.cluster.QuarnPerfMetricSeriesCSV",
       "QuarnPerfMetricSeriesCSV", "ostra.version.version9", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricId>(), "ostra.cluster.QuarnPerfMetricId", "QuarnPerfMetricId",
       "ostra.version.version9", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), "ostra.cluster.QuarnPerfQuerySpec", "QuarnPerfQuerySpec",
       "ostra.version.version9", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnConfigGeneration>(), "ostra.cluster.QuarnConfigGeneration",
       "QuarnConfigGeneration", "quarn.version.version4", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnUnicastAddressInfo>(), "ostra.cluster.QuarnUnicastAddressInfo",
       "QuarnUnicastAddressInfo", "quarn.version.version3", 16},
      {Brask::GetEnumType<Ostra::Cluster::QuarnPerfMetricId::QuarnPerfSummaryType>(),
       "ostra.cluster.QuarnPerfMetricId.QuarnPerfSummaryType", "QuarnPerfMetricIdQuarnPerfSummaryType",
       "ostra.version.version9", 15},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfDiagnoseFeedbackSpec>(), "ostra.cluster.QuarnPerfDiagnoseFeedbackSpec",
       "QuarnPerfDiagnoseFeedbackSpec", "quarn.version.version11", 16},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), "ostra.cluster.QuarnPerformanceManager",
       "QuarnPerformanceManager", "ostra.version.version9", 18},
      {Brask::GetMoType<Ostra::Cluster::QuarnInternalStatsProvider>(), "ostra.cluster.QuarnInternalStatsProvider",
       "QuarnInternalStatsProvider", "ostra.version.version9", 18},
      {Brask::GetDoType<Ostra::Cluster::QuarnIscsiTarget>(), "ostra.cluster.QuarnIscsiTarget", "QuarnIscsiTarget",
       "ostra.version.version11", 16},
      {Brask::GetEnumType<Ostra::Cluster::QuarnIscsiLUNCommonInfo::QuarnIscsiLUNStatus>(),
       "ostra.cluster.QuarnIscsiLUNCommonInfo.QuarnIscsiLUNStatus", "QuarnIscsiLUNCommonInfoQuarnIscsiLUNStatus",
       "ostra.version.version11", 15},
      {Brask::GetMoType<Ostra::Cluster::QuarnIscsiTargetSystem>(), "ostra.cluster.QuarnIscsiTargetSystem",
       "QuarnIscsiTargetSystem", "ostra.version.version11", 18},
      {Brask::GetDoType<Ostra::Cluster::StorageComplianceResult>(), "ostra.cluster.StorageComplianceResult",
       "QuarnStorageComplianceResult", "ostra.version.version9", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnSyncingObjectFilter>(), "ostra.cluster.QuarnSyncingObjectFilter",
       "QuarnSyncingObjectFilter", "quarn.version.version10", 16},
      {Brask::GetDoType<Ostra::Cluster::QUARNWitnessHostInfo>(), "ostra.cluster.QUARNWitnessHostInfo",
       "OstraClusterQUARNWitnessHostInfo", "ostra.version.version10", 16},
      {Brask::GetDoType<Ostra::Cluster::QUARNStretchedClusterHostVirtualApplianceStatus>(),
       "ostra.cluster.QUARNStretchedClusterHostVirtualApplianceStatus",
       "QUARNStretchedClusterHostVirtualApplianceStatus", "ostra.version.version11", 16},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdStretchedClusterSystem>(),
       "ostra.cluster.QuarnMrdStretchedClusterSystem", "OstraClusterQuarnMrdStretchedClusterSystem",
       "ostra.version.version10", 18},
      {Brask::GetDoType<Ostra::Cluster::QuarnBmcSpec>(), "ostra.cluster.QuarnBmcSpec", "OstraClusterQuarnBmcSpec",
       "quarn.version.version13", 16},
      {Brask::GetEnumType<Ostra::Cluster::QuarnCapabilityType>(), "ostra.cluster.QuarnCapabilityType",
       "QuarnCapabilityType", "ostra.version.version10", 15},
      {Brask::GetDoType<Ostra::Cluster::QuarnUpgradeStatusEx>(), "ostra.cluster.QuarnUpgradeStatusEx",
       "QuarnUpgradeStatusEx", "ostra.version.version11", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnSpaceUsage>(), "ostra.cluster.QuarnSpaceUsage", "QuarnSpaceUsage",
       "ostra.version.version9", 16},
      {Brask::GetEnumType<Ostra::Cluster::QuarnDataProtectionTargetSiteType>(),
       "ostra.cluster.QuarnDataProtectionTargetSiteType", "QuarnDataProtectionTargetSiteType",
       "quarn.version.version14", 15},
      {Brask::GetMoType<Ostra::Cluster::QuarnFlrSession>(), "ostra.cluster.QuarnFlrSession", "QuarnFlrSession",
       "quarn.version.version14", 18},
      {Brask::GetMoType<Ostra::Cluster::QuarnRemoteDatastoreSystem>(), "ostra.cluster.QuarnRemoteDatastoreSystem",
       "QuarnRemoteDatastoreSystem", "quarn.version.version13", 18},
      {Brask::GetDoType<Ostra::Cluster::QuarnMrdKmipServersHealth>(), "ostra.cluster.QuarnMrdKmipServersHealth",
       "QuarnMrdKmipServersHealth", "quarn.version.version3", 16},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterPersistedState>(), "ostra.cluster.QuarnClusterPersistedState",
       "QuarnClusterPersistedState", "ostra.version.version9", 16},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterMgmtDebugSystem>(), "ostra.cluster.QuarnClusterMgmtDebugSystem",
       "QuarnClusterMgmtDebugSystem", "ostra.version.version9", 18},
      {Brask::GetDoType<Ostra::Cluster::QuarnRuskSystemConfigSpec>(), "ostra.cluster.QuarnRuskSystemConfigSpec",
       "QuarnRuskSystemConfigSpec", "quarn.version.version13", 16},
      {Brask::GetMoType<Ostra::Cluster::QuarnZentraceManager>(), "ostra.cluster.QuarnZentraceManager",
       "QuarnZentraceManager", "quarn.version.version13", 18},
      {Brask::GetDoType<Ostra::QuarnCompositeConstraint>(), "ostra.QuarnCompositeConstraint",
       "QuarnCompositeConstraint", "quarn.version.version3", 16},
      {Brask::GetEnumType<Ostra::QuarnMassCollectorObjectCollectionEnum>(),
       "ostra.QuarnMassCollectorObjectCollectionEnum", "QuarnMassCollectorObjectCollectionEnum",
       "quarn.version.version3", 15},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), "ostra.QuarnUpgradeSystemEx", "QuarnUpgradeSystemEx",
       "ostra.version.version10", 18},
      {Brask::GetMoType<Ostra::QuarnMrdPrecheckerSystem>(), "ostra.QuarnMrdPrecheckerSystem",
       "QuarnMrdPrecheckerSystem", "quarn.version.version3", 18},
      {Brask::GetDoType<Ostra::Wexo::QUARNFileCreateSpec>(), "ostra.wexo.QUARNFileCreateSpec",
       "WexoQUARNFileCreateSpec", "quarn.version.version12", 16},
      {Brask::GetEnumType<Ostra::Wexo::QuerySelectionNameType>(), "ostra.wexo.QuerySelectionNameType",
       "QuerySelectionNameType", "quarn.version.version11", 15},
      {Brask::GetDoType<Ostra::Wexo::BlockVolumeInfo>(), "ostra.wexo.BlockVolumeInfo", "WexoBlockVolumeInfo",
       "quarn.version.version13", 16},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), "ostra.wexo.VolumeManager", "WexoVolumeManager",
       "quarn.version.version11", 18},
      {Brask::GetDoType<Ostra::Quarn::Upgradesystem::DisallowEvacuateDataIssue>(),
       "ostra.quarn.upgradesystem.DisallowEvacuateDataIssue", "QuarnDisallowEvacuateDataIssue",
       "quarn.version.version13", 16},
      {Brask::GetDoType<Ostra::Quarn::Upgradesystem::BrokenDiskChainIssue>(),
       "ostra.quarn.upgradesystem.BrokenDiskChainIssue", "QuarnBrokenDiskChainIssue", "ostra.version.version11", 16},
      {Brask::GetDoType<Ostra::Fault::QuarnNodeNotMaster>(), "ostra.fault.QuarnNodeNotMaster", "QuarnNodeNotMaster",
       "ostra.version.version9", 17},
      {Brask::GetDoType<Ostra::Fault::WexoAlreadyRegisteredFault>(), "ostra.fault.WexoAlreadyRegisteredFault",
       "WexoAlreadyRegisteredFault", "quarn.version.version13", 17},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.wire);
      // Stops the test before the null pointer would be used below. In a test body a failed ASSERT
      // ends the whole test, so the remaining rows are not checked after that.
      ASSERT_NE(c.type, nullptr);
      EXPECT_STREQ(c.type->GetName(), c.wire);
      EXPECT_STREQ(c.type->GetWsdlName(), c.wsdl);
      EXPECT_STREQ(c.type->GetVersion(), c.version);
      EXPECT_EQ(c.type->GetKind(), c.kind);
      // Ties the two ways to a type together: the lookup by wire name must give the same object as
      // the typed accessor, not merely one with equal contents.
      EXPECT_EQ(Brask::FindType(c.wire), c.type);
   }
}

TEST(ClusterServicesRegistryTest, FieldRecordsCarryTypesFlagsAndVersions) {
   // One expected field record. The index counts the type's own fields from 0 and leaves out
   // inherited ones. For an array the value type is the type of one element, and only the flags
   // tell that it is a list.
   struct Case {
      const Brask::DataObjectType* type;
      std::uint32_t index;
      const char* name;
      const Brask::TypeInfo* valueType;
      std::uint32_t flags;
      const char* version;
   };
   // Flags are sums of 0x1 for an array, 0x2 for optional and 0x200 for secret.
   // QuarnHostDiskMapping shows three of the combinations: host is 0x0, a required single value,
   // cacheDisks is 0x3, an optional array, and capacityDisks is 0x1, a required array. A password
   // that may be absent is 0x202. Versions belong to the field: in QuarnPerfMetricSeriesCSV the
   // threshold and numExceptions fields name quarn versions, while metricId and values keep the
   // ostra version of the type itself.
   const Case cases[] = {
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfEntityMetricCSV>(), 0, "entityRefId", &Brask::gStringTypeInfo, 0x0,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfEntityMetricCSV>(), 1, "sampleInfo", &Brask::gStringTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfEntityMetricCSV>(), 2, "value",
       &gOstraClusterQuarnPerfMetricSeriesCSVTypeInfo, 0x3, "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricSeriesCSV>(), 0, "metricId",
       &gOstraClusterQuarnPerfMetricIdTypeInfo, 0x0, "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricSeriesCSV>(), 1, "threshold",
       &gOstraClusterQuarnPerfThresholdTypeInfo, 0x2, "quarn.version.version3"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricSeriesCSV>(), 2, "numExceptions", &Brask::gStringTypeInfo, 0x2,
       "quarn.version.version7"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricSeriesCSV>(), 3, "values", &Brask::gStringTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), 0, "entityRefId", &Brask::gStringTypeInfo, 0x0,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), 1, "startTime", &Brask::gDateTimeTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), 2, "endTime", &Brask::gDateTimeTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), 3, "group", &Brask::gStringTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), 4, "labels", &Brask::gStringTypeInfo, 0x3,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfQuerySpec>(), 5, "interval", &Brask::gIntTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnConfigGeneration>(), 0, "mrdUuid", &Brask::gStringTypeInfo, 0x0,
       "quarn.version.version4"},
      {Brask::GetDoType<Ostra::Cluster::QuarnConfigGeneration>(), 1, "genNum", &Brask::gLongTypeInfo, 0x0,
       "quarn.version.version4"},
      {Brask::GetDoType<Ostra::Cluster::QuarnConfigGeneration>(), 2, "genTime", &Brask::gLongTypeInfo, 0x0,
       "quarn.version.version4"},
      {Brask::GetDoType<Ostra::Cluster::QuarnUnicastAddressInfo>(), 0, "address", &Brask::gStringTypeInfo, 0x0,
       "quarn.version.version3"},
      {Brask::GetDoType<Ostra::Cluster::QuarnUnicastAddressInfo>(), 1, "port", &Brask::gIntTypeInfo, 0x2,
       "quarn.version.version3"},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterTelemetryProxyConfig>(), 3, "password", &Brask::gStringTypeInfo,
       0x202, "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Cluster::QuarnBmcSpec>(), 0, "host", &gOstraHostSystemTypeInfo, 0x0,
       "quarn.version.version13"},
      {Brask::GetDoType<Ostra::Cluster::QuarnBmcSpec>(), 3, "bmcPassword", &Brask::gStringTypeInfo, 0x202,
       "quarn.version.version13"},
      {Brask::GetDoType<Ostra::Cluster::QuarnIscsiTargetAuthSpec>(), 2, "userSecretAttachToTarget",
       &Brask::gStringTypeInfo, 0x202, "ostra.version.version11"},
      {Brask::GetDoType<Ostra::Cluster::QuarnIscsiTargetAuthSpec>(), 4, "userSecretAttachToInitiator",
       &Brask::gStringTypeInfo, 0x202, "ostra.version.version11"},
      {Brask::GetDoType<Ostra::Cluster::QuarnHostDiskMapping>(), 0, "host", &gOstraHostSystemTypeInfo, 0x0,
       "ostra.version.version10"},
      {Brask::GetDoType<Ostra::Cluster::QuarnHostDiskMapping>(), 1, "cacheDisks", &gOstraHostScsiDiskTypeInfo, 0x3,
       "ostra.version.version10"},
      {Brask::GetDoType<Ostra::Cluster::QuarnHostDiskMapping>(), 2, "capacityDisks", &gOstraHostScsiDiskTypeInfo, 0x1,
       "ostra.version.version10"},
      {Brask::GetDoType<Ostra::Cluster::QuarnHostDiskMapping>(), 3, "type", &Brask::gStringTypeInfo, 0x0,
       "ostra.version.version10"},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterPersistedState>(), 22, "dataProtectionConfig",
       &gOstraQuarnDataProtectionInfoTypeInfo, 0x2, "quarn.version.version14"},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterPersistedState>(), 23, "dataInTransitEncryptionConfig",
       &gOstraQuarnDataInTransitEncryptionConfigTypeInfo, 0x2, "quarn.version.version13"},
      {Brask::GetDoType<Ostra::Cluster::QuarnFlrDpMountSpec>(), 2, "entities", &gOstraManagedEntityTypeInfo, 0x3,
       "quarn.version.version14"},
      {Brask::GetDoType<Ostra::QuarnMassCollectorSpec>(), 0, "objects", &Brask::gTriskManagedObjectTypeInfo, 0x3,
       "quarn.version.version3"},
      {Brask::GetDoType<Ostra::QuarnMassCollectorSpec>(), 1, "objectCollection", &Brask::gStringTypeInfo, 0x2,
       "quarn.version.version3"},
      {Brask::GetDoType<Ostra::QuarnMassCollectorSpec>(), 2, "properties", &Brask::gStringTypeInfo, 0x1,
       "quarn.version.version3"},
      {Brask::GetDoType<Ostra::QuarnMassCollectorSpec>(), 3, "propertiesParams",
       &gOstraQuarnMassCollectorPropertyParamsTypeInfo, 0x3, "quarn.version.version3"},
      {Brask::GetDoType<Ostra::QuarnMassCollectorSpec>(), 4, "constraint", &gOstraQuarnResourceConstraintTypeInfo, 0x2,
       "quarn.version.version3"},
      {Brask::GetDoType<Ostra::QuarnJsonComparator>(), 1, "comparableValue", &gBraskKeyAnyValueTypeInfo, 0x2,
       "quarn.version.version7"},
      {Brask::GetDoType<Ostra::Wexo::QUARNFileCreateSpec>(), 0, "softQuotaInMb", &Brask::gLongTypeInfo, 0x2,
       "quarn.version.version12"},
      {Brask::GetDoType<Ostra::Wexo::QUARNFileCreateSpec>(), 1, "permission",
       &gOstraQuarnFileShareNetPermissionTypeInfo, 0x3, "quarn.version.version12"},
      {Brask::GetDoType<Ostra::Wexo::BlockVolumeInfo>(), 0, "vStorageObject", &gOstraOndraVStorageObjectTypeInfo, 0x0,
       "quarn.version.version13"},
      {Brask::GetDoType<Ostra::Wexo::VolumeOperationResult>(), 0, "volumeId", &gOstraWexoVolumeIdTypeInfo, 0x2,
       "quarn.version.version11"},
      {Brask::GetDoType<Ostra::Wexo::VolumeOperationResult>(), 1, "fault", &gBraskMethodFaultTypeInfo, 0x2,
       "quarn.version.version11"},
      {Brask::GetDoType<Ostra::Wexo::KubernetesEntityMetadata>(), 1, "namespace", &Brask::gStringTypeInfo, 0x2,
       "quarn.version.version11"},
      {Brask::GetDoType<Ostra::Quarn::Upgradesystem::DisallowEvacuateDataIssue>(), 0, "hosts",
       &gOstraHostSystemTypeInfo, 0x1, "quarn.version.version13"},
      {Brask::GetDoType<Ostra::Quarn::Upgradesystem::BrokenDiskChainIssue>(), 0, "uuids", &Brask::gStringTypeInfo, 0x1,
       "ostra.version.version11"},
      {Brask::GetDoType<Ostra::Fault::QuarnNodeNotMaster>(), 0, "quarnMasterUuid", &Brask::gStringTypeInfo, 0x2,
       "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Fault::QuarnNodeNotMaster>(), 1, "norvexMasterButNotStatsMaster", &Brask::gBoolTypeInfo,
       0x2, "ostra.version.version9"},
      {Brask::GetDoType<Ostra::Fault::WexoAlreadyRegisteredFault>(), 0, "volumeId", &gOstraWexoVolumeIdTypeInfo, 0x0,
       "quarn.version.version13"},
      {Brask::GetDoType<Ostra::Fault::WexoFault>(), 0, "reason", &Brask::gStringTypeInfo, 0x0,
       "quarn.version.version11"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type->GetName()) + "." + c.name);
      const Brask::PropertyInfo& f = c.type->GetDescriptor()->fields[c.index];
      // A null name is the end mark of the list, so this catches an index one past the last own
      // field before the comparisons below use the record.
      ASSERT_NE(f.name, nullptr);
      EXPECT_STREQ(f.name, c.name);
      EXPECT_EQ(f.type, c.valueType);
      EXPECT_EQ(f.flags, c.flags);
      EXPECT_STREQ(f.version, c.version);
      // None of the listed data object fields names a privilege. The same kind of record also
      // describes method parameters, where a privilege can occur, as a later test shows.
      EXPECT_EQ(f.privilege, nullptr);
   }
}

TEST(ClusterServicesRegistryTest, FieldListsEndAfterTheOwnFields) {
   // Expected shape of a type's field list: how many own fields it has, and whether a reset
   // function exists, which is the case as soon as one of them is optional.
   struct Case {
      const Brask::DataObjectType* type;
      std::uint32_t ownFields;
      bool hasReset;
   };
   // The three columns vary independently enough to separate the rules. QuarnConfigGeneration has
   // three fields but no reset function, as all three are required; QuarnNodeNotMaster has two
   // fields, both optional, and does have one. Types with no own fields appear with 0 and never
   // with a reset function.
   const Case cases[] = {
      {Brask::GetDoType<Ostra::Cluster::QuarnPerfEntityMetricCSV>(), 3, true},
      {Brask::GetDoType<Ostra::Cluster::QuarnConfigGeneration>(), 3, false},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterPersistedState>(), 24, true},
      {Brask::GetDoType<Ostra::Cluster::QuarnClusterMetroConfig>(), 8, true},
      {Brask::GetDoType<Ostra::Cluster::QuarnFlrMountSpec>(), 0, false},
      {Brask::GetDoType<Ostra::Cluster::QuarnLocalProtectionTargetSiteInfo>(), 0, false},
      {Brask::GetDoType<Ostra::QuarnComparator>(), 0, false},
      {Brask::GetDoType<Ostra::Wexo::VolumeCreateSpec>(), 8, true},
      {Brask::GetDoType<Ostra::Quarn::Upgradesystem::MixedKivoVersionIssue>(), 0, false},
      {Brask::GetDoType<Ostra::Quarn::Upgradesystem::HostWithHybridDiskgroupIssue>(), 1, false},
      {Brask::GetDoType<Ostra::Fault::WexoStoreFault>(), 0, false},
      {Brask::GetDoType<Ostra::Fault::QuarnNodeNotMaster>(), 2, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.type->GetName());
      const Brask::DataTypeInfo* d = c.type->GetDescriptor();
      EXPECT_EQ(c.type->GetOwnFieldCount(), c.ownFields);
      // The end mark sits directly after the own fields, at the index equal to their number: slot
      // 3 for three fields at 0 to 2, slot 0 for a type without any. Loops over the list stop
      // there.
      EXPECT_EQ(d->fields[c.ownFields].name, nullptr);
      EXPECT_EQ(d->resetField != nullptr, c.hasReset);
      // The read function is there exactly when the type has at least one own field, while the
      // reset function above needs an optional one. Code that calls through these pointers has to
      // allow for null in both cases.
      EXPECT_EQ(d->getField != nullptr, c.ownFields > 0);
      if (c.ownFields == 0) {
         // Compared by address: a type without own fields must point at the one shared empty list,
         // not at an empty list of its own.
         EXPECT_EQ(d->fields, Brask::gEmptyPropertyList);
      }
   }
}

TEST(ClusterServicesRegistryTest, MethodRecordsCarryFlagsPrivilegesResultsAndVersions) {
   // One expected method record. The index is the method's position in its type, and params and
   // faults are the lengths of the two lists, not their contents. A null privilege means that the
   // method names none, and a null result type that it returns nothing.
   struct Case {
      const Brask::ManagedObjectType* type;
      int index;
      const char* name;
      const char* wsdl;
      const char* privilege;
      int task;
      int second;
      const char* version;
      const Brask::TypeInfo* resultType;
      std::uint32_t resultFlags;
      const char* resultVersion;
      int params;
      int faults;
   };
   // Some rows are there for cases that are easy to confuse. quarnPerfDiagnoseTask returns a Task
   // but has no task flag, and its WSDL name lacks the "_Task" ending; deleteObjects has all
   // three. queryDecomResourceCheckAsync has both flags at once. The result's version goes with
   // the type returned and not with the method: rows with a string or boolean result carry
   // version0 of trisk, rows with a Task carry version1 of ostra, even where the method itself is
   // from a much later quarn version.
   const Case cases[] = {
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 16, "queryQuarnPerf", "QuarnPerfQueryPerf", nullptr,
       0, 0, "ostra.version.version9", &gOstraClusterQuarnPerfEntityMetricCSVTypeInfo, 1, "ostra.version.version9", 2,
       5},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 10, "login", "QuarnPerfLogin", "System.Anonymous",
       0, 1, "ostra.version.version9", &Brask::gBoolTypeInfo, 0, "trisk.version.version0", 1, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 2, "stopStatsCollector",
       "QuarnPerfStopStatsCollector", "Host.Config.Storage", 0, 1, "ostra.version.version9", &Brask::gBoolTypeInfo, 2,
       "trisk.version.version0", 0, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 5, "quarnPerfDiagnoseTask", "QuarnPerfDiagnoseTask",
       nullptr, 0, 0, "quarn.version.version7", &gOstraTaskTypeInfo, 0, "ostra.version.version1", 2, 5},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 21, "deleteTimeRange", "QuarnPerfDeleteTimeRange",
       "Global.Diagnostics", 0, 0, "quarn.version.version3", nullptr, 0, "trisk.version.version0", 2, 5},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 1, "queryClusterHealth",
       "QuarnPerfQueryClusterHealth", nullptr, 0, 0, "ostra.version.version9", &Brask::gTriskDynamicDataTypeInfo, 1,
       "trisk.version.version0", 1, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 8, "queryHostNetworkConfigInfoVnic",
       "QueryHostNetworkConfigInfoVnic", "System.Read", 0, 1, "ostra.version.version9", &gOstraHostVirtualNicTypeInfo,
       3, "ostra.version.version1", 0, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 22, "queryQuarnHostConfigInfo",
       "QueryQuarnHostConfigInfo", "System.Read", 0, 1, "ostra.version.version9", &gOstraQuarnHostConfigInfoTypeInfo, 0,
       "ostra.version.version1", 0, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnInternalStatsProvider>(), 0, "captureInternalStats",
       "CaptureInternalStats", "System.Read", 0, 1, "ostra.version.version9", &Brask::gStringTypeInfo, 0,
       "trisk.version.version0", 3, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnObjectSystem>(), 2, "deleteObjects", "QuarnDeleteObjects_Task", nullptr, 1,
       0, "quarn.version.version9", &gOstraTaskTypeInfo, 0, "ostra.version.version1", 3, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterConfigSystem>(), 7, "rekeyEncryptedCluster",
       "QuarnEncryptedClusterRekey_Task", "dynamic", 1, 0, "quarn.version.version3", &gOstraTaskTypeInfo, 0,
       "ostra.version.version1", 3, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterConfigSystem>(), 8, "hciSetupBrillUiPlugin",
       "HciSetupBrillUiPlugin", nullptr, 0, 1, "quarn.version.version13", nullptr, 0, "trisk.version.version0", 6, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), 43, "downloadHclFile",
       "QuarnDownloadHclFile_Task", "Global.Settings", 1, 0, "quarn.version.version3", &gOstraTaskTypeInfo, 0,
       "ostra.version.version1", 1, 3},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), 53, "downloadAndInstallVendorTool",
       "QuarnDownloadAndInstallVendorTool_Task", "Global.Settings", 1, 0, "quarn.version.version9", &gOstraTaskTypeInfo,
       0, "ostra.version.version1", 1, 3},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), 20, "queryClusterCreateVmHealthTest",
       "QuarnQueryMrdClusterCreateVmHealthTest", nullptr, 0, 0, "ostra.version.version9",
       &gOstraClusterQuarnClusterCreateVmHealthTestResultTypeInfo, 0, "ostra.version.version9", 2, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), 37, "queryClusterHealthSummary",
       "QuarnQueryMrdClusterHealthSummary", "dynamic", 0, 0, "ostra.version.version9",
       &gOstraClusterQuarnClusterHealthSummaryTypeInfo, 0, "ostra.version.version9", 9, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterHealthSystem>(), 3, "checkClusterArchivalAccessibility",
       "QuarnCheckClusterArchivalAccessibility", "System.Read", 0, 1, "quarn.version.version14",
       &gOstraHostQuarnArchivalAccessibilityResultTypeInfo, 1, "quarn.version.version14", 2, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnRuskSystem>(), 2, "fetchIsoDepotCookie", "FetchIsoDepotCookie",
       "Global.Settings", 0, 0, "quarn.version.version4", nullptr, 0, "trisk.version.version0", 2, 1},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), 28, "quarnNimbrelRunDaemon", "QuarnNimbrelRunDaemon",
       "Global.Settings", 0, 1, "quarn.version.version3", &Brask::gStringTypeInfo, 2, "trisk.version.version0", 0, 3},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), 12, "queryQRXServiceDomainType", "QueryQRXServiceDomainType",
       "Global.Diagnostics", 0, 1, "quarn.version.version12", &Brask::gStringTypeInfo, 0, "trisk.version.version0", 0,
       2},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), 7, "quarnGetCoreDumpPartitionInfo",
       "QuarnGetCoreDumpPartitionInfo", nullptr, 0, 1, "quarn.version.version4", &gOstraHostDiskPartitionInfoTypeInfo,
       0, "ostra.version.version1", 1, 3},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), 8, "queryQuarnNimbrelStatus", "QueryQuarnNimbrelStatus",
       "Global.Diagnostics", 0, 0, "quarn.version.version12", &gOstraQuarnQuarnNimbrelStatusTypeInfo, 2,
       "quarn.version.version12", 0, 3},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 4, "performUpgradePreflightAsyncCheck",
       "PerformQuarnUpgradePreflightAsyncCheck_Task", nullptr, 1, 0, "ostra.version.version11", &gOstraTaskTypeInfo, 0,
       "ostra.version.version1", 3, 1},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, "performUpgrade", "PerformQuarnUpgradeEx", nullptr, 0, 0,
       "ostra.version.version10", &gOstraTaskTypeInfo, 0, "ostra.version.version1", 6, 1},
      {Brask::GetMoType<Ostra::QuarnMrdPrecheckerSystem>(), 0, "queryDecomResourceCheckAsync",
       "QuarnQueryDecomResourceCheckAsync_Task", nullptr, 1, 1, "quarn.version.version13", &gOstraTaskTypeInfo, 0,
       "ostra.version.version1", 3, 1},
      {Brask::GetMoType<Ostra::QuarnMassCollector>(), 1, "quarnRetrieveProperties", "QuarnRetrieveProperties",
       "Global.Settings", 0, 0, "quarn.version.version3", &gBraskCorePropertyCollectorObjectContentTypeInfo, 3,
       "trisk.query.version.version1", 1, 5},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), 5, "getLastFullSyncTime", "WexoGetLastFullSyncTime",
       "Wexo.Searchable", 0, 1, "quarn.version.version11", &Brask::gDateTimeTypeInfo, 0, "trisk.version.version0", 0,
       0},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), 13, "delete", "WexoDeleteVolume", "dynamic", 0, 0,
       "quarn.version.version11", &gOstraTaskTypeInfo, 0, "ostra.version.version1", 2, 3},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), 7, "attach", "WexoAttachVolume", "dynamic", 0, 0,
       "quarn.version.version11", &gOstraTaskTypeInfo, 0, "ostra.version.version1", 1, 4},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), 8, "triggerFullSync", "WexoTriggerFullSync", "Wexo.Searchable",
       0, 1, "quarn.version.version11", nullptr, 0, "trisk.version.version0", 0, 1},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type->GetName()) + "." + c.name);
      // Keeps a wrong index from reading beyond the method records, which are a plain array
      // without bounds checks.
      ASSERT_LT(c.index, c.type->GetMethodCount());
      const Brask::MethodInfo& m = c.type->GetDescriptor()->methods[c.index];
      EXPECT_STREQ(m.name, c.name);
      EXPECT_STREQ(m.wsdlName, c.wsdl);
      // An absent privilege is a null pointer, not an empty text, and the two are kept apart here.
      // The word "dynamic" is an ordinary value to this test and is compared like any other.
      if (c.privilege == nullptr) {
         EXPECT_EQ(m.privilege, nullptr);
      } else {
         EXPECT_STREQ(m.privilege, c.privilege);
      }
      EXPECT_EQ(m.isTask, c.task);
      EXPECT_EQ(m.second, c.second);
      EXPECT_STREQ(m.version, c.version);
      EXPECT_EQ(m.reserved, nullptr);
      EXPECT_EQ(m.result.type, c.resultType);
      EXPECT_EQ(m.result.flags, c.resultFlags);
      EXPECT_STREQ(m.result.name, "result");
      EXPECT_STREQ(m.result.version, c.resultVersion);
      // The record holds no parameter count, so the list is walked up to the record with the null
      // name. A method without parameters has such a record in its first slot and counts 0.
      int params = 0;
      while (m.params[params].name != nullptr) {
         ++params;
      }
      EXPECT_EQ(params, c.params);
      // Faults form a list of pointers and not of records, so here the end is a null pointer and
      // not a null name.
      int faults = 0;
      while (m.faults[faults] != nullptr) {
         ++faults;
      }
      EXPECT_EQ(faults, c.faults);
      // Both names must lead to the very method object that the index gives. This catches a name
      // used twice within one type, where the lookup could return the other method.
      EXPECT_EQ(c.type->FindMethod(c.name), c.type->GetMethod(c.index));
      EXPECT_EQ(c.type->FindMethodByWsdlName(c.wsdl), c.type->GetMethod(c.index));
   }
}

TEST(ClusterServicesRegistryTest, ParameterRecordsCarryFlagsPrivilegesAndVersions) {
   // One expected parameter record, addressed by two positions: the method within its type, then
   // the parameter within the method.
   struct Case {
      const Brask::ManagedObjectType* type;
      int method;
      int index;
      const char* name;
      const Brask::TypeInfo* valueType;
      std::uint32_t flags;
      const char* privilege;
      const char* version;
   };
   // A parameter can name a privilege of its own, and one text can hold several, as the two
   // separated by a space for the create-VM test show. A parameter can also be newer than its
   // method's first ones: in method 7 of the performance manager, memberInfo dates from an ostra
   // version, configGen from quarn version4 and subClusterUuid from version13. Required secrets
   // such as the login token have 0x200, without the 0x2 that an optional one adds.
   const Case cases[] = {
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 16, 0, "querySpecs",
       &gOstraClusterQuarnPerfQuerySpecTypeInfo, 0x1, nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 16, 1, "cluster", &gOstraComputeResourceTypeInfo,
       0x2, "System.Read", "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 10, 0, "token", &Brask::gStringTypeInfo, 0x200,
       nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 7, 0, "memberInfo",
       &gOstraClusterQuarnPerfMemberInfoTypeInfo, 0x1, nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 7, 1, "configGen",
       &gOstraClusterQuarnConfigGenerationTypeInfo, 0x2, nullptr, "quarn.version.version4"},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), 7, 2, "subClusterUuid", &Brask::gStringTypeInfo,
       0x2, nullptr, "quarn.version.version13"},
      {Brask::GetMoType<Ostra::Cluster::QuarnInternalStatsProvider>(), 0, 0, "callerNodeId", &Brask::gStringTypeInfo,
       0x2, nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnInternalStatsProvider>(), 0, 1, "interval", &Brask::gIntTypeInfo, 0x2,
       nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnInternalStatsProvider>(), 0, 2, "verboseMode", &Brask::gBoolTypeInfo, 0x2,
       nullptr, "quarn.version.version3"},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterHealthSystem>(), 2, 0, "hosts", &Brask::gStringTypeInfo, 0x1,
       nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterHealthSystem>(), 2, 1, "kivoRootPassword", &Brask::gStringTypeInfo,
       0x200, nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterHealthSystem>(), 2, 2, "options", &Brask::gStringTypeInfo, 0x3,
       nullptr, "quarn.version.version3"},
      {Brask::GetMoType<Ostra::Cluster::QuarnRuskSystem>(), 2, 0, "username", &Brask::gStringTypeInfo, 0x0, nullptr,
       "quarn.version.version4"},
      {Brask::GetMoType<Ostra::Cluster::QuarnRuskSystem>(), 2, 1, "password", &Brask::gStringTypeInfo, 0x200, nullptr,
       "quarn.version.version4"},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), 20, 0, "cluster",
       &gOstraClusterComputeResourceTypeInfo, 0x0, "VirtualMachine.Inventory.Create VirtualMachine.Inventory.Delete",
       "ostra.version.version9"},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(), 20, 1, "timeout", &Brask::gIntTypeInfo, 0x0,
       nullptr, "ostra.version.version9"},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), 9, 0, "cluster", &gOstraClusterComputeResourceTypeInfo, 0x0,
       "Host.Inventory.EditCluster", "quarn.version.version3"},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), 9, 1, "queryTypes", &Brask::gStringTypeInfo, 0x3, nullptr,
       "quarn.version.version3"},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, 0, "cluster", &gOstraClusterComputeResourceTypeInfo, 0x0,
       "Host.Config.Storage", "ostra.version.version10"},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, 1, "performObjectUpgrade", &Brask::gBoolTypeInfo, 0x2,
       nullptr, "ostra.version.version10"},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, 2, "downgradeFormat", &Brask::gBoolTypeInfo, 0x2, nullptr,
       "ostra.version.version10"},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, 3, "allowReducedRedundancy", &Brask::gBoolTypeInfo, 0x2,
       nullptr, "ostra.version.version10"},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, 4, "excludeHosts", &gOstraHostSystemTypeInfo, 0x3, nullptr,
       "ostra.version.version10"},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), 0, 5, "spec",
       &gOstraClusterQuarnDiskFormatConversionSpecTypeInfo, 0x2, nullptr, "ostra.version.version10"},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), 13, 0, "volumeIds", &gOstraWexoVolumeIdTypeInfo, 0x1, nullptr,
       "quarn.version.version11"},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), 13, 1, "deleteDisk", &Brask::gBoolTypeInfo, 0x0, nullptr,
       "quarn.version.version11"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type->GetName()) + " method " + std::to_string(c.method) + " " + c.name);
      // Both positions are used without a bounds check, so a row must name a method and a
      // parameter that exist. When a method gains a parameter in the middle, the indexes of the
      // rows behind it have to move along.
      const Brask::PropertyInfo& p = c.type->GetDescriptor()->methods[c.method].params[c.index];
      EXPECT_STREQ(p.name, c.name);
      EXPECT_EQ(p.type, c.valueType);
      EXPECT_EQ(p.flags, c.flags);
      if (c.privilege == nullptr) {
         EXPECT_EQ(p.privilege, nullptr);
      } else {
         EXPECT_STREQ(p.privilege, c.privilege);
      }
      EXPECT_STREQ(p.version, c.version);
   }
}

// A name that says it holds a password, a token or a secret.
bool LooksSecret(const char* name) {
   // The name is turned to lower case first, so that bmcPassword and userSecretAttachToTarget are
   // both recognized by the small-letter words below. The words may stand anywhere in the name,
   // which also matches names that only mention one of them; the caller narrows this down to text
   // values.
   std::string lower;
   for (const char* p = name; *p != '\0'; ++p) {
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
   }
   for (const char* word : {"password", "token", "secret"}) {
      if (lower.find(word) != std::string::npos) {
         return true;
      }
   }
   return false;
}

TEST(ClusterServicesRegistryTest, EveryPasswordTokenAndSecretOfTheseUnitsCarriesTheSecretFlag) {
   std::vector<Brask::Type*> all = Registered();
   // Both sets hold full paths of type, method and parameter, or of type and field. The path is
   // what makes the count come out: the same parameter name in thirteen methods gives thirteen
   // entries, where the bare name would give one.
   std::set<std::string> flagged;
   std::set<std::string> unflagged;
   // Walks one list of records up to its null name and files each suspicious text value under
   // flagged or unflagged. It serves fields and parameters alike, since both use the same record
   // type; the caller supplies the path in front of the name.
   auto look = [&](const Brask::PropertyInfo* list, const std::string& where) {
      for (; list->name != nullptr; ++list) {
         // Only text values are considered. A boolean or an object whose name mentions a password
         // does not hold one itself, so the flag is not demanded there.
         if (LooksSecret(list->name) && list->type == &Brask::gStringTypeInfo) {
            ((list->flags & Brask::FLAG_SECRET) ? flagged : unflagged).insert(where + "." + list->name);
         }
      }
   };
   // Covers U1, U3, U4, U8 and U9 only. The count at the end holds for exactly these five; adding
   // a unit here changes it.
   for (const UnitRow* row : {&kUnits[0], &kUnits[2], &kUnits[3], &kUnits[7], &kUnits[8]}) {
      for (const Brask::Type* t : all) {
         if (!InUnit(*row, t->GetName())) {
            continue;
         }
         // Two places can hold a secret: a field of a data object, or a parameter of a managed
         // type's method. Enumerations have neither and fall through both branches.
         if (t->IsDataObject()) {
            look(static_cast<const Brask::DataObjectType*>(t)->GetDescriptor()->fields, t->GetName());
         } else if (t->GetKind() == Brask::KIND_MANAGED_OBJECT) {
            const Brask::ManagedTypeInfo* d = static_cast<const Brask::ManagedObjectType*>(t)->GetDescriptor();
            for (const Brask::MethodInfo* m = d->methods; m->name != nullptr; ++m) {
               look(m->params, std::string(t->GetName()) + "." + m->name);
            }
         }
      }
   }
   // The text after the check is evaluated only when the check fails, and then the set has at
   // least one entry, so taking its first element is valid. It names one path that still lacks the
   // flag.
   EXPECT_TRUE(unflagged.empty()) << *unflagged.begin();
   // 13 root passwords of the host-side health service, the login token, the depot password,
   // the proxy and BMC passwords and the two CHAP secrets.
   EXPECT_EQ(flagged.size(), 19u);
}

TEST(ClusterServicesRegistryTest, OnlyTheDeclaredTaskMethodsCarryTheTaskFlag) {
   std::vector<Brask::Type*> all = Registered();
   // The paths of all methods with the task flag, compared as a whole with the expected set below.
   std::set<std::string> tasks;
   int taskResults = 0;
   // U1, U3 and U4 are the units checked in this test that contain managed types. Walking the
   // whole registry and filtering by name makes the test independent of the position of the units.
   for (const UnitRow* row : {&kUnits[0], &kUnits[2], &kUnits[3]}) {
      for (const Brask::Type* t : all) {
         if (t->GetKind() != Brask::KIND_MANAGED_OBJECT || !InUnit(*row, t->GetName())) {
            continue;
         }
         const Brask::ManagedTypeInfo* d = static_cast<const Brask::ManagedObjectType*>(t)->GetDescriptor();
         for (const Brask::MethodInfo* m = d->methods; m->name != nullptr; ++m) {
            // The length test comes first because subtracting 5 from a shorter length would wrap
            // around and point far outside the name. It also demands at least one character before
            // the ending. QuarnDownloadHclFile_Task matches; QuarnPerfDiagnoseTask does not, as
            // its last five characters are "eTask".
            bool suffix =
               std::strlen(m->wsdlName) > 5 && std::strcmp(m->wsdlName + std::strlen(m->wsdlName) - 5, "_Task") == 0;
            // The rule goes both ways: a flagged method must have the ending, and a method with
            // the ending must be flagged. A new task method therefore needs both its WSDL name and
            // its flag.
            EXPECT_EQ(m->isTask == 1, suffix) << m->wsdlName;
            if (m->isTask) {
               tasks.insert(std::string(t->GetName()) + "." + m->name);
            }
            // Counts every method returning a Task, flagged or not, for the comparison at the end.
            if (m->result.type == &gOstraTaskTypeInfo) {
               ++taskResults;
            }
         }
      }
   }
   const std::set<std::string> expected = {
      "ostra.QuarnMrdPrecheckerSystem.queryComplianceResourceCheckAsync",
      "ostra.QuarnMrdPrecheckerSystem.queryDecomResourceCheckAsync",
      "ostra.QuarnUpgradeSystemEx.performUpgradePreflightAsyncCheck",
      "ostra.cluster.QuarnMrdClusterConfigSystem.rekeyEncryptedCluster",
      "ostra.cluster.QuarnMrdClusterHealthSystem.downloadAndInstallVendorTool",
      "ostra.cluster.QuarnMrdClusterHealthSystem.downloadHclFile",
      "ostra.cluster.QuarnObjectSystem.deleteObjects",
   };
   // Equality of sets reports a missing path as well as an additional one, so a new task method in
   // these three units has to be entered here.
   EXPECT_EQ(tasks, expected);
   // More methods return a Task than the seven with the flag. VolumeManager's attach and delete
   // are examples: they return one, but are not declared as task methods. It shows that the flag
   // cannot be derived from the result type.
   EXPECT_GT(taskResults, static_cast<int>(expected.size()));
}

TEST(ClusterServicesRegistryTest, MethodObjectArraysHoldOneEntryPerMethodAndOneMore) {
   // One managed type with its array of method objects. The array is passed as a pointer, which
   // loses its length, so std::size has to be taken in the row, where the array type is still
   // known.
   struct Case {
      const Brask::ManagedObjectType* type;
      Brask::ManagedMethod* const* objects;
      std::size_t slots;
      int methods;
      int secondFlags;
   };
   // Every managed type of U1, U3 and U4 has a row: 4, 20 and 1. The method and flag columns add
   // up to the totals per unit used in the earlier count test, for example 14 and 8 for the volume
   // manager alone.
   const Case cases[] = {
      {Brask::GetMoType<Ostra::QuarnMassCollector>(), gOstraQuarnMassCollectorMethodObjects,
       std::size(gOstraQuarnMassCollectorMethodObjects), 3, 2},
      {Brask::GetMoType<Ostra::QuarnMrdPrecheckerSystem>(), gOstraQuarnMrdPrecheckerSystemMethodObjects,
       std::size(gOstraQuarnMrdPrecheckerSystemMethodObjects), 4, 4},
      {Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>(), gOstraQuarnPhoneHomeSystemMethodObjects,
       std::size(gOstraQuarnPhoneHomeSystemMethodObjects), 29, 27},
      {Brask::GetMoType<Ostra::QuarnUpgradeSystemEx>(), gOstraQuarnUpgradeSystemExMethodObjects,
       std::size(gOstraQuarnUpgradeSystemExMethodObjects), 5, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterHealthSystem>(),
       gOstraClusterQuarnMrdClusterHealthSystemMethodObjects,
       std::size(gOstraClusterQuarnMrdClusterHealthSystemMethodObjects), 58, 20},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterHealthSystem>(), gOstraClusterQuarnClusterHealthSystemMethodObjects,
       std::size(gOstraClusterQuarnClusterHealthSystemMethodObjects), 13, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>(), gOstraClusterQuarnPerformanceManagerMethodObjects,
       std::size(gOstraClusterQuarnPerformanceManagerMethodObjects), 30, 11},
      {Brask::GetMoType<Ostra::Cluster::QuarnInternalStatsProvider>(),
       gOstraClusterQuarnInternalStatsProviderMethodObjects,
       std::size(gOstraClusterQuarnInternalStatsProviderMethodObjects), 1, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnIscsiTargetSystem>(), gOstraClusterQuarnIscsiTargetSystemMethodObjects,
       std::size(gOstraClusterQuarnIscsiTargetSystemMethodObjects), 28, 6},
      {Brask::GetMoType<Ostra::Cluster::QuarnObjectSystem>(), gOstraClusterQuarnObjectSystemMethodObjects,
       std::size(gOstraClusterQuarnObjectSystemMethodObjects), 10, 3},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdStretchedClusterSystem>(),
       gOstraClusterQuarnMrdStretchedClusterSystemMethodObjects,
       std::size(gOstraClusterQuarnMrdStretchedClusterSystemMethodObjects), 17, 4},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdClusterConfigSystem>(),
       gOstraClusterQuarnMrdClusterConfigSystemMethodObjects,
       std::size(gOstraClusterQuarnMrdClusterConfigSystemMethodObjects), 9, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdDiskManagementSystem>(),
       gOstraClusterQuarnMrdDiskManagementSystemMethodObjects,
       std::size(gOstraClusterQuarnMrdDiskManagementSystemMethodObjects), 9, 1},
      {Brask::GetMoType<Ostra::Cluster::QuarnCapabilitySystem>(), gOstraClusterQuarnCapabilitySystemMethodObjects,
       std::size(gOstraClusterQuarnCapabilitySystemMethodObjects), 1, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnMrdHardwareManagementSystem>(),
       gOstraClusterQuarnMrdHardwareManagementSystemMethodObjects,
       std::size(gOstraClusterQuarnMrdHardwareManagementSystemMethodObjects), 2, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnSpaceReportSystem>(), gOstraClusterQuarnSpaceReportSystemMethodObjects,
       std::size(gOstraClusterQuarnSpaceReportSystemMethodObjects), 3, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnDataProtectionSpaceSystem>(),
       gOstraClusterQuarnDataProtectionSpaceSystemMethodObjects,
       std::size(gOstraClusterQuarnDataProtectionSpaceSystemMethodObjects), 2, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnFlrService>(), gOstraClusterQuarnFlrServiceMethodObjects,
       std::size(gOstraClusterQuarnFlrServiceMethodObjects), 3, 3},
      {Brask::GetMoType<Ostra::Cluster::QuarnFlrSession>(), gOstraClusterQuarnFlrSessionMethodObjects,
       std::size(gOstraClusterQuarnFlrSessionMethodObjects), 3, 3},
      {Brask::GetMoType<Ostra::Cluster::QuarnRemoteDatastoreSystem>(),
       gOstraClusterQuarnRemoteDatastoreSystemMethodObjects,
       std::size(gOstraClusterQuarnRemoteDatastoreSystemMethodObjects), 1, 0},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterMgmtDebugSystem>(),
       gOstraClusterQuarnClusterMgmtDebugSystemMethodObjects,
       std::size(gOstraClusterQuarnClusterMgmtDebugSystemMethodObjects), 7, 7},
      {Brask::GetMoType<Ostra::Cluster::QuarnClusterMgmtInternalSystem>(),
       gOstraClusterQuarnClusterMgmtInternalSystemMethodObjects,
       std::size(gOstraClusterQuarnClusterMgmtInternalSystemMethodObjects), 6, 3},
      {Brask::GetMoType<Ostra::Cluster::QuarnZentraceManager>(), gOstraClusterQuarnZentraceManagerMethodObjects,
       std::size(gOstraClusterQuarnZentraceManagerMethodObjects), 7, 2},
      {Brask::GetMoType<Ostra::Cluster::QuarnRuskSystem>(), gOstraClusterQuarnRuskSystemMethodObjects,
       std::size(gOstraClusterQuarnRuskSystemMethodObjects), 5, 0},
      {Brask::GetMoType<Ostra::Wexo::VolumeManager>(), gOstraWexoVolumeManagerMethodObjects,
       std::size(gOstraWexoVolumeManagerMethodObjects), 14, 8},
   };
   // Fails when a row is dropped or added without a decision about the number of managed types,
   // which is 25 for these three units.
   EXPECT_EQ(std::size(cases), 25u);
   for (const Case& c : cases) {
      SCOPED_TRACE(c.type->GetName());
      // One slot per method and one for the null at the end, as 30 methods take 31 slots. This
      // holds because these types have no properties; a property would take a slot of its own
      // after the methods, as the fixture type in the registration tests shows.
      EXPECT_EQ(c.slots, static_cast<std::size_t>(c.methods) + 1);
      EXPECT_EQ(c.type->GetMethodCount(), c.methods);
      EXPECT_EQ(c.type->GetPropertyCount(), 0);
      // The descriptor must point at this very array, so that the global name and the type's
      // record lead to the same method objects.
      EXPECT_EQ(c.type->GetDescriptor()->methodObjects, c.objects);
      EXPECT_EQ(c.type->GetDescriptor()->parent, &Brask::gTriskManagedObjectTypeInfo);
      EXPECT_EQ(c.type->GetDescriptor()->properties, Brask::gEmptyPropertyList);
      // With no properties there is nothing to look up, so the property list is the shared empty
      // one and the index function is null.
      EXPECT_EQ(c.type->GetDescriptor()->getPropertyIndex, nullptr);
      int second = 0;
      for (int i = 0; i < c.methods; ++i) {
         // Array position and method index are the same number, so code can go from one to the
         // other without a search. The array is static while its entries are objects; this shows
         // that they are filled in after registration.
         EXPECT_EQ(c.objects[i], c.type->GetMethod(i)) << i;
         second += c.type->GetDescriptor()->methods[i].second;
      }
      // The slot behind the last method is null and ends the array for loops that do not know its
      // length.
      EXPECT_EQ(c.objects[c.methods], nullptr);
      EXPECT_EQ(second, c.secondFlags);
   }
}

TEST(ClusterServicesRegistryTest, PerformanceQueryIsFoundByItsWsdlNameWithItsResultDescriptor) {
   Brask::ManagedObjectType* pm = Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>();
   ASSERT_NE(pm, nullptr);
   // Starts from the name used in SOAP messages and checks that everything a caller needs hangs on
   // the result: the position, the wire name and the result record.
   Brask::ManagedMethod* query = pm->FindMethodByWsdlName("QuarnPerfQueryPerf");
   ASSERT_NE(query, nullptr);
   EXPECT_EQ(query->GetIndex(), 16);
   EXPECT_STREQ(query->GetName(), "queryQuarnPerf");
   EXPECT_EQ(query->GetMethodInfo()->result.type, &gOstraClusterQuarnPerfEntityMetricCSVTypeInfo);
   // Array alone, without the optional flag. The result type names a single entity record and only
   // this flag tells that the query returns a list of them.
   EXPECT_EQ(query->GetMethodInfo()->result.flags, Brask::FLAG_ARRAY);
   // The constant holds the full path of the method, which is the type's wire name, a dot and the
   // method's wire name. It does not contain the WSDL name.
   EXPECT_STREQ(Ostra::Cluster::QuarnPerformanceManager::METHOD_QUERYQUARNPERF,
                "ostra.cluster.QuarnPerformanceManager.queryQuarnPerf");
   EXPECT_EQ(std::size(gOstraClusterQuarnPerformanceManagerMethodObjects), 31u);
   EXPECT_EQ(std::size(gOstraClusterQuarnInternalStatsProviderMethodObjects), 2u);
}

TEST(ClusterServicesRegistryTest, PerformanceResultStartsEmptyAndTakesSeries) {
   Brask::DataObjectType* type = Brask::GetDoType<Ostra::Cluster::QuarnPerfEntityMetricCSV>();
   Halvek::Ref<Ostra::Cluster::QuarnPerfEntityMetricCSV> entity = new Ostra::Cluster::QuarnPerfEntityMetricCSV();
   const Brask::DataTypeInfo* d = type->GetDescriptor();
   EXPECT_TRUE(entity->entityRefId.empty());
   EXPECT_FALSE(entity->sampleInfo.IsSet());
   EXPECT_FALSE(entity->value);
   // A required text counts as set although it is still empty, so this answer says nothing about
   // whether entityRefId was filled in. The optional sample text and the array start as unset.
   EXPECT_TRUE(d->isFieldSet(entity.GetPtr(), 0));
   EXPECT_FALSE(d->isFieldSet(entity.GetPtr(), 1));
   EXPECT_FALSE(d->isFieldSet(entity.GetPtr(), 2));
   // The first call creates the array and stores it in the object, and the next call returns the
   // same one. Creating it does not make the field set; only the first entry does, which the later
   // check of index 2 confirms.
   Brask::DataArray<Ostra::Cluster::QuarnPerfMetricSeriesCSV>* series = entity->GetValue();
   ASSERT_NE(series, nullptr);
   EXPECT_EQ(entity->GetValue(), series);
   EXPECT_FALSE(d->isFieldSet(entity.GetPtr(), 2));

   Halvek::Ref<Ostra::Cluster::QuarnPerfMetricSeriesCSV> one = new Ostra::Cluster::QuarnPerfMetricSeriesCSV();
   const Brask::DataTypeInfo* sd = Brask::GetDoType<Ostra::Cluster::QuarnPerfMetricSeriesCSV>()->GetDescriptor();
   // metricId is a required field, yet it is unset on a new object, because it is a reference and
   // starts as null. For required references isFieldSet is therefore a real test, unlike for
   // required texts.
   EXPECT_FALSE(sd->isFieldSet(one.GetPtr(), 0));
   // The object has to be created before its members can be written.
   one->metricId = new Ostra::Cluster::QuarnPerfMetricId();
   one->metricId->label = "iops";
   one->metricId->metricsCollectInterval = 300;
   one->values = std::string("1,2,3");
   EXPECT_TRUE(sd->isFieldSet(one.GetPtr(), 0));
   // The array gets the raw pointer while the local Ref still holds the object; series itself is
   // owned by entity, so it is valid only as long as entity keeps the array.
   series->Append(one.GetPtr());
   entity->entityRefId = "cluster-domclient:*";
   entity->sampleInfo = std::string("2026-01-01 00:00:00");
   EXPECT_TRUE(d->isFieldSet(entity.GetPtr(), 2));
   EXPECT_EQ(entity->_GetType(), type);

   // The clone comes back as a plain pointer to a more general type, hence the cast, and is put
   // into a Ref at once so that it has an owner.
   Halvek::Ref<Ostra::Cluster::QuarnPerfEntityMetricCSV> copy =
      static_cast<Ostra::Cluster::QuarnPerfEntityMetricCSV*>(entity->_Clone());
   EXPECT_TRUE(copy->_IsEqual(entity.GetPtr(), false));
   // Changes a value three levels down in the copy: array, series, metric id. If the clone shared
   // any of these objects, the original would change too and the comparison would still say equal.
   // The last check reads the original to show that it kept its label.
   copy->GetValue()->GetValues()[0]->metricId->label = "latency";
   EXPECT_FALSE(copy->_IsEqual(entity.GetPtr(), false));
   EXPECT_EQ(entity->GetValue()->GetValues()[0]->metricId->label, "iops");
}

// Builds the data for the two SOAP tests below: two entities with two series each and a third one
// without any, so three elements in all. The mix covers nested arrays, required and optional
// texts, an integer and an object reference. The result is returned in a Ref, which keeps the
// whole tree alive for the caller.
Halvek::Ref<Brask::DataArray<Ostra::Cluster::QuarnPerfEntityMetricCSV>> FilledQueryResult() {
   Halvek::Ref<Brask::DataArray<Ostra::Cluster::QuarnPerfEntityMetricCSV>> result =
      new Brask::DataArray<Ostra::Cluster::QuarnPerfEntityMetricCSV>();
   for (const char* entity : {"cache-disk:52b1", "capacity-disk:52b2"}) {
      // The Ref owns the entity while it is being filled. After the array has taken it at the end
      // of the pass, this reference goes away and the array keeps the object.
      Halvek::Ref<Ostra::Cluster::QuarnPerfEntityMetricCSV> e = new Ostra::Cluster::QuarnPerfEntityMetricCSV();
      e->entityRefId = entity;
      e->sampleInfo = std::string("2026-01-01 00:00:00,2026-01-01 00:05:00");
      for (const char* label : {"iopsRead", "latencyRead"}) {
         Halvek::Ref<Ostra::Cluster::QuarnPerfMetricSeriesCSV> series = new Ostra::Cluster::QuarnPerfMetricSeriesCSV();
         // Starts as null on a new series, so it must be created before label, group and interval
         // are written.
         series->metricId = new Ostra::Cluster::QuarnPerfMetricId();
         series->metricId->label = label;
         series->metricId->group = std::string("disk");
         series->metricId->metricsCollectInterval = 300;
         series->values = std::string("12,40");
         // GetValue creates the entity's array on the first label and returns the same one for the
         // second, so both series end up together.
         e->GetValue()->Append(series.GetPtr());
      }
      result->Append(e.GetPtr());
   }
   // An entity without results: an empty but set sample list and no series.
   Halvek::Ref<Ostra::Cluster::QuarnPerfEntityMetricCSV> empty = new Ostra::Cluster::QuarnPerfEntityMetricCSV();
   empty->entityRefId = "host-domclient:52b3";
   // Set, but to an empty text, and the series array is never asked for and stays null. Both are
   // states that a text form can easily lose, which is why this entity is part of the round trip.
   empty->sampleInfo = std::string("");
   result->Append(empty.GetPtr());
   return result;
}

TEST(ClusterServicesRegistryTest, FilledQueryResultReadsBackEqualFromSoapText) {
   Halvek::Ref<Brask::DataArray<Ostra::Cluster::QuarnPerfEntityMetricCSV>> result = FilledQueryResult();
   std::string text = Brask::SerializeObjectToSoap(result.GetPtr());
   // The label lies at the innermost level, so finding it shows that the writer went down through
   // the arrays. Without this, two empty results could compare as equal further on.
   EXPECT_NE(text.find("latencyRead"), std::string::npos);
   Halvek::Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text);
   // Stops here when nothing could be read, because the comparison below calls a method on the
   // result.
   ASSERT_TRUE(back);
   EXPECT_TRUE(back->_IsEqual(result.GetPtr(), false)) << text;
   // Asked in the other direction as well. The comparison is a method of one of the two objects,
   // and the object read from text might have come back as a different class from the one written.
   EXPECT_TRUE(result->_IsEqual(back.GetPtr(), false));
}

TEST(ClusterServicesRegistryTest, PerformanceQueryResponseCarriesTheResultArray) {
   // The method object is needed for both directions: its record says what the response is called
   // and which type its result has. The type from the accessor is used without a null check here;
   // the test before it on the WSDL name covers that.
   Brask::ManagedMethod* query =
      Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>()->FindMethodByWsdlName("QuarnPerfQueryPerf");
   ASSERT_NE(query, nullptr);
   Halvek::Ref<Brask::DataArray<Ostra::Cluster::QuarnPerfEntityMetricCSV>> result = FilledQueryResult();
   std::string response = Brask::SerializeSoapResponse(query, result.GetPtr());
   // The arguments are in a different order from the writing call: first the text, then the
   // method. The method has to be the same one, as the reader takes the expected result from it.
   Halvek::Ref<Brask::Any> back = Brask::DeserializeSoapResponse(response, query);
   ASSERT_TRUE(back);
   EXPECT_TRUE(back->_IsEqual(result.GetPtr(), false)) << response;
}

// Secret values are masked in text forms and still travel on the wire.
TEST(ClusterServicesRegistryTest, SecretFieldIsMaskedInTextButKeptInSoap) {
   Halvek::Ref<Ostra::Cluster::QuarnBmcSpec> bmc = new Ostra::Cluster::QuarnBmcSpec();
   bmc->host = new Brask::MoRef("HostSystem", "host-12");
   bmc->bmcAddress = "10.0.0.9";
   bmc->bmcUserName = "admin";
   bmc->bmcPassword = std::string("s3cr3t-bmc");
   // The secret must not occur anywhere in the printed form. This works through the secret flag in
   // the field's record, so a field that lacks the flag would appear in the text in full.
   EXPECT_EQ(bmc->ToString().find("s3cr3t-bmc"), std::string::npos) << bmc->ToString();
   // Shows that the printed form does contain the ordinary fields; an empty text would pass the
   // check above as well.
   EXPECT_NE(bmc->ToString().find("10.0.0.9"), std::string::npos);
   std::string text = Brask::SerializeObjectToSoap(bmc.GetPtr());
   // The SOAP form has to keep the real value, since the receiver needs it. Such text must not be
   // written where only the masked form is meant to appear, for example in a log.
   EXPECT_NE(text.find("s3cr3t-bmc"), std::string::npos);
   Halvek::Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text);
   ASSERT_TRUE(back);
   // Compared with the original after reading back, so the password has survived the trip along
   // with the reference to the host.
   EXPECT_TRUE(back->_IsEqual(bmc.GetPtr(), false));
}

TEST(ClusterServicesRegistryTest, VolumeFaultThrownThroughItsExceptionIsCaughtAsMethodFaultWithItsFields) {
   Halvek::Ref<Ostra::Fault::WexoStoreFault> store = new Ostra::Fault::WexoStoreFault();
   store->reason = "datastore gone";
   try {
      // Throws an exception object that carries the fault; the fault itself is not the thrown
      // type. Handlers catch the nested Exception class and ask it for the fault.
      store->_Throw();
      FAIL() << "not thrown";
   } catch (const Brask::MethodFault::Exception& e) {
      // The handler names only the general class, so the fault comes back as a general pointer.
      // The dynamic cast recovers the exact class and would give null for any other, which the
      // check below tests before the fields are read.
      auto* caught = dynamic_cast<Ostra::Fault::WexoStoreFault*>(e.GetFault());
      ASSERT_NE(caught, nullptr);
      EXPECT_EQ(caught->reason, "datastore gone");
      EXPECT_EQ(caught->_GetType()->GetKind(), Brask::KIND_FAULT);
   }
   // The exception classes follow the inheritance of the faults: a WexoStoreFault can be caught as
   // itself, as WexoFault and as OstraFault. The same fault object is thrown several times here,
   // so throwing does not use it up.
   EXPECT_THROW(store->_Throw(), Ostra::Fault::WexoFault::Exception);
   EXPECT_THROW(store->_Throw(), Ostra::Fault::WexoStoreFault::Exception);
   EXPECT_THROW(store->_Throw(), Ostra::Fault::OstraFault::Exception);

   Halvek::Ref<Ostra::Fault::WexoAlreadyRegisteredFault> twice = new Ostra::Fault::WexoAlreadyRegisteredFault();
   // This field is declared by WexoFault, the parent, while volumeId below is the type's own.
   // Checking both in the handler shows that neither level is lost.
   twice->reason = "already registered";
   twice->volumeId = new Ostra::Wexo::VolumeId();
   twice->volumeId->id = "vol-7";
   try {
      twice->_Throw();
      FAIL() << "not thrown";
   } catch (const Ostra::Fault::WexoFault::Exception& e) {
      // Caught through the parent's exception class, which knows nothing of volumeId, so the cast
      // is needed to reach it.
      auto* caught = dynamic_cast<Ostra::Fault::WexoAlreadyRegisteredFault*>(e.GetFault());
      ASSERT_NE(caught, nullptr);
      EXPECT_EQ(caught->volumeId->id, "vol-7");
      EXPECT_EQ(caught->reason, "already registered");
   }
}

// A handler finds the very fault that was thrown, not a copy of it.
TEST(ClusterServicesRegistryTest, ThrowingAFaultHandsTheSameObjectToTheHandler) {
   Halvek::Ref<Ostra::Fault::WexoStoreFault> store = new Ostra::Fault::WexoStoreFault();
   store->reason = "datastore gone";
   try {
      store->_Throw();
      FAIL() << "not thrown";
   } catch (const Ostra::Fault::WexoStoreFault::Exception& e) {
      // Compares addresses. Code that catches a fault and changes its fields therefore changes the
      // object the thrower still holds.
      EXPECT_EQ(e.GetFault(), store.GetPtr());
   }
}

TEST(ClusterServicesRegistryTest, NodeNotMasterKeepsItsOptionalFieldsThroughCopiesOfTheException) {
   Halvek::Ref<Ostra::Fault::QuarnNodeNotMaster> fault = new Ostra::Fault::QuarnNodeNotMaster();
   EXPECT_FALSE(fault->quarnMasterUuid.IsSet());
   EXPECT_FALSE(fault->norvexMasterButNotStatsMaster.IsSet());
   fault->quarnMasterUuid = std::string("52a8-master");
   // Set to false, which is different from never set. The checks in the handler ask for the state
   // first and then for the value, because a plain read of false could not tell the two apart.
   fault->norvexMasterButNotStatsMaster = false;
   Ostra::Fault::QuarnNodeNotMaster::Exception wrapper(fault.GetPtr());
   // The clone is returned through the general exception class as a pointer the caller has to
   // delete, so it goes straight into a unique_ptr. It copies the wrapper only; the handler finds
   // the same fault object in it.
   std::unique_ptr<Halvek::Exception> copy(wrapper.CloneException());
   try {
      // The exception throws itself through a virtual step, so the exact class is kept. Writing a
      // throw of the dereferenced pointer would copy only the general part and the handler below
      // would not match.
      copy->Throw();
      FAIL() << "not thrown";
   } catch (const Brask::MethodFault::Exception& e) {
      auto* caught = dynamic_cast<Ostra::Fault::QuarnNodeNotMaster*>(e.GetFault());
      ASSERT_NE(caught, nullptr);
      // Wrapper, clone and caught exception all lead to the one fault, so its optional fields
      // cannot differ between them.
      EXPECT_EQ(caught, fault.GetPtr());
      ASSERT_TRUE(caught->quarnMasterUuid.IsSet());
      EXPECT_EQ(caught->quarnMasterUuid.GetValue(), "52a8-master");
      ASSERT_TRUE(caught->norvexMasterButNotStatsMaster.IsSet());
      EXPECT_FALSE(caught->norvexMasterButNotStatsMaster.GetValue());
      // The handler names the general class but holds a reference, so the object behind it is
      // still the exact one. Catching by value would cut it down and this cast would fail.
      EXPECT_NE(dynamic_cast<const Ostra::Fault::QuarnNodeNotMaster::Exception*>(&e), nullptr);
   }
}

} // namespace
