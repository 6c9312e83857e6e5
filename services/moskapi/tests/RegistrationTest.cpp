/*
 * Pins down what the binding puts into the global type registry and into its version record. Some
 * tests compare single types with literal names, kinds and versions; others walk the whole
 * registry, keep the types with the binding's prefix and check rules and totals over them. The
 * last tests compare the version record with the base API's, because both describe one namespace
 * and share its id and lists. A change to the binding's types or methods therefore usually needs
 * matching numbers here.
 */
#include "moskapi/MoskPerfCounter.h"
#include "moskapi/MoskServices.h"
#include "moskapi/Versions.h"
#include "ostra/Versions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Keeps the registry's own order, which the caller compares. The five compared characters include
// the dot, so a name that merely starts with "mosk" is left out.
std::vector<std::string> RegisteredMoskTypes() {
   std::vector<std::string> names;
   for (Brask::Type* type : Brask::GetRegisteredTypes()) {
      if (std::strncmp(type->GetName(), "mosk.", 5) == 0) {
         names.push_back(type->GetName());
      }
   }
   return names;
}

TEST(MoskTypesRegistration, BothUnitsRegisterTheirTypesInCreationOrder) {
   // The vectors are compared element by element, so a missing, additional or moved type fails the
   // test. The first nine names form one group and the eight from the perfCounter names on form
   // the other.
   const std::vector<std::string> expected = {
      "mosk.DVPortgroupInfo", "mosk.ScrivelManager.LogInfo", "mosk.DebugManager", "mosk.KopraInternalSystem",
      "mosk.NerraManager", "mosk.ScrivelManager", "mosk.PerfCounterManager", "mosk.ServiceInstance",
      "mosk.PindleManager",
      "mosk.perfCounter.Metadata", "mosk.perfCounter.Query.Info", "mosk.perfCounter.Query.NamesInfo",
      "mosk.perfCounter.Query.RegexInfo", "mosk.perfCounter.QueryResult", "mosk.perfCounter.CounterType",
      "mosk.perfCounter.Query", "mosk.perfCounter.Registry",
   };
   EXPECT_EQ(RegisteredMoskTypes(), expected);
}

// One expected registry row. A null parent means that the parent is not checked, which is the case
// for the rows that are not data objects.
struct NameCase {
   const char* wire;
   const char* wsdl;
   std::uint32_t kind;
   const char* parent;
   const char* version;
};

TEST(MoskTypesRegistration, WireNamesWsdlNamesKindsParentsAndVersions) {
   const NameCase cases[] = {
      {"mosk.DVPortgroupInfo", "MoskDVPortgroupInfo", 16, "trisk.DynamicData", "ostra.version.version8"},
      {"mosk.ScrivelManager.LogInfo", "MoskScrivelManagerLogInfo", 16, "trisk.DynamicData", "ostra.version.version1"},
      {"mosk.NerraManager", "MoskNerraManager", 18, nullptr, "ostra.version.version1"},
      {"mosk.KopraInternalSystem", "MoskKopraInternalSystem", 18, nullptr, "ostra.version.version7"},
      {"mosk.perfCounter.Query.NamesInfo", "MoskPerfCounterQueryNamesInfo", 16, "mosk.perfCounter.Query.Info",
       "ostra.version.version1"},
      {"mosk.perfCounter.Query.RegexInfo", "MoskPerfCounterQueryRegexInfo", 16, "mosk.perfCounter.Query.Info",
       "ostra.version.version1"},
      {"mosk.perfCounter.Query.Info", "MoskPerfCounterQueryInfo", 16, "trisk.DynamicData", "ostra.version.version1"},
      {"mosk.perfCounter.CounterType", "MoskPerfCounterCounterType", 15, nullptr, "ostra.version.version1"},
      {"mosk.perfCounter.Registry", "MoskPerfCounterRegistry", 18, nullptr, "ostra.version.version1"},
   };
   for (const NameCase& c : cases) {
      // Adds the wire name to any failure below, as the loop would otherwise not show which row
      // failed.
      SCOPED_TRACE(c.wire);
      Brask::Type* type = Brask::FindType(c.wire);
      ASSERT_NE(type, nullptr);
      EXPECT_STREQ(type->GetWsdlName(), c.wsdl);
      EXPECT_EQ(type->GetKind(), c.kind);
      EXPECT_STREQ(type->GetVersion(), c.version);
      // Both lookups must lead to the same type object, not merely to two with equal names.
      EXPECT_EQ(Brask::FindTypeByWsdlName(c.wsdl), type);
      if (c.parent != nullptr) {
         // The downcast is valid because only rows of kind 16, the data objects, carry a parent; a
         // parent given for another kind would make it undefined.
         EXPECT_STREQ(static_cast<Brask::DataObjectType*>(type)->GetParent()->GetName(), c.parent);
      }
   }
}

TEST(MoskTypesRegistration, AccessorsReturnTheRegisteredTypes) {
   Brask::ManagedObjectType* nerra = Brask::GetMoType<Mosk::NerraManager>();
   ASSERT_NE(nerra, nullptr);
   EXPECT_STREQ(nerra->GetName(), "mosk.NerraManager");
   EXPECT_STREQ(nerra->GetWsdlName(), "MoskNerraManager");
   // Compares pointers, so the parent link has to reach the very type object that the accessor
   // returns.
   EXPECT_EQ(Brask::GetDoType<Mosk::PerfCounter::Query::NamesInfo>()->GetParent(),
             Brask::GetDoType<Mosk::PerfCounter::Query::Info>());
   EXPECT_TRUE(Brask::GetDoType<Mosk::PerfCounter::Query::Info>()->GetFields().empty());
   EXPECT_STREQ(Brask::GetEnumType<Mosk::PerfCounter::CounterType>()->GetName(), "mosk.perfCounter.CounterType");
}

TEST(MoskTypesRegistration, CounterTypeHasExactlyItsTwoValues) {
   Brask::EnumType* type = Brask::GetEnumType<Mosk::PerfCounter::CounterType>();
   // An assertion rather than an expectation, since the name lookups below rely on both indexes
   // being present. The order matters too, because values are boxed by index.
   ASSERT_EQ(type->GetValueCount(), 2u);
   EXPECT_STREQ(type->GetValueName(0), "counter64");
   EXPECT_STREQ(type->GetValueName(1), "gauge64");
}

TEST(MoskTypesRegistration, NerraManagerMethodsInOrderWithoutFlagsOrPrivileges) {
   const char* const names[] = {"refreshDatastores", "refreshQuarnDatastore", "refreshPhysicalNic",
                                "refreshDefaultGateway", "refreshServiceConsoleNic", "refreshNetworkConfig",
                                "updateQuarnProperty"};
   Brask::ManagedObjectType* type = Brask::GetMoType<Mosk::NerraManager>();
   // Stops the test on another count, so that the loop does not ask for a method that is absent.
   ASSERT_EQ(type->GetMethodCount(), 7);
   EXPECT_EQ(type->GetPropertyCount(), 0);
   for (int i = 0; i < 7; ++i) {
      const Brask::MethodInfo* m = type->GetMethod(i)->GetMethodInfo();
      EXPECT_STREQ(m->name, names[i]);
      EXPECT_EQ(m->privilege, nullptr);
      EXPECT_EQ(m->isTask, 0);
      EXPECT_EQ(m->second, 0);
      EXPECT_STREQ(m->version, "ostra.version.version1");
      // A method without a result has a null type, and its result record then carries the version0
      // name rather than the method's own version.
      EXPECT_EQ(m->result.type, nullptr);
      EXPECT_STREQ(m->result.version, "trisk.version.version0");
   }
   // The WSDL name begins with a capital where the wire name does not, so this lookup also shows
   // that the two names are kept apart.
   const Brask::MethodInfo* update = type->FindMethodByWsdlName("UpdateQuarnProperty")->GetMethodInfo();
   EXPECT_STREQ(update->params[0].name, "propertyPath");
   EXPECT_EQ(update->params[0].flags, 0u);
   EXPECT_STREQ(update->params[1].name, "property");
   EXPECT_EQ(update->params[1].flags, 0x2u);
   EXPECT_EQ(update->params[1].type, &Brask::gAnyTypeInfo);
   // The constants join the type's wire name and the method's wire name with a dot.
   EXPECT_STREQ(Mosk::NerraManager::METHOD_UPDATEQUARNPROPERTY, "mosk.NerraManager.updateQuarnProperty");
   EXPECT_STREQ(Mosk::PerfCounter::Registry::METHOD_CREATEREGEXQUERY, "mosk.perfCounter.Registry.createRegexQuery");
}

// Walks the managed objects of the binding once, checks a rule on each method and property, and
// sums up counters that are compared after the loop. The totals catch a method or property that
// was added or lost even when it obeys the rules.
TEST(MoskTypesRegistration, TaskSecondFlagsPrivilegesAndPropertyFlagsAcrossTheBinding) {
   int tasks = 0;
   int seconds = 0;
   int methods = 0;
   int managedProperties = 0;
   for (Brask::Type* type : Brask::GetRegisteredTypes()) {
      if (std::strncmp(type->GetName(), "mosk.", 5) != 0 || type->GetKind() != Brask::KIND_MANAGED_OBJECT) {
         continue;
      }
      auto* managed = static_cast<Brask::ManagedObjectType*>(type);
      const Brask::ManagedTypeInfo* d = managed->GetDescriptor();
      // A type has an index function exactly when it has properties; a pointer without properties
      // fails just as a missing one does.
      EXPECT_EQ(d->getPropertyIndex != nullptr, managed->GetPropertyCount() > 0) << type->GetName();
      for (int i = 0; i < managed->GetPropertyCount(); ++i) {
         EXPECT_EQ(d->properties[i].flags & 0x4u, 0x4u);
         ++managedProperties;
      }
      for (int i = 0; i < managed->GetMethodCount(); ++i) {
         const Brask::MethodInfo& m = d->methods[i];
         ++methods;
         // The flags are added as numbers, so the totals come out as counts only while each flag
         // is 0 or 1.
         tasks += m.isTask;
         seconds += m.second;
         // Privileges are expected on the methods of these two types and must be null on the
         // others, so a new type with privileges has to be added here.
         bool wantsPrivilege = std::strcmp(type->GetName(), "mosk.KopraInternalSystem") == 0 ||
                               std::strcmp(type->GetName(), "mosk.PindleManager") == 0;
         EXPECT_EQ(m.privilege != nullptr, wantsPrivilege) << m.name;
         std::string wsdl = m.wsdlName;
         // The flag and the "_Task" ending must agree in both directions. The size test comes
         // first because the subtraction would wrap around for a shorter name; for a name of 12
         // characters the comparison starts at 7.
         EXPECT_EQ(m.isTask != 0, wsdl.size() > 5 && wsdl.compare(wsdl.size() - 5, 5, "_Task") == 0) << m.name;
      }
   }
   EXPECT_EQ(methods, 44);
   EXPECT_EQ(tasks, 6);
   EXPECT_EQ(seconds, 2);
   EXPECT_EQ(managedProperties, 8);
   // A parameter can carry a privilege of its own, different from that of its method, so both are
   // checked.
   const Brask::MethodInfo* abort = Brask::GetMoType<Mosk::KopraInternalSystem>()->GetMethod(0)->GetMethodInfo();
   EXPECT_STREQ(abort->privilege, "Host.Kopra.KopraManagement");
   EXPECT_STREQ(abort->params[0].privilege, "VirtualMachine.Kopra.ReplicaManagement");
   EXPECT_STREQ(abort->params[0].version, "ostra.version.version7");
   EXPECT_STREQ(abort->faults[0]->name, "ostra.fault.ReplicationVmFault");
}

// The version in a result record depends on the result's type: a type of this binding passes on
// its own version, while a base type or no result gives the version0 name.
TEST(MoskTypesRegistration, ResultRecordsCarryTheVersionOfABindingResultType) {
   int bindingResults = 0;
   for (Brask::Type* type : Brask::GetRegisteredTypes()) {
      if (std::strncmp(type->GetName(), "mosk.", 5) != 0 || type->GetKind() != Brask::KIND_MANAGED_OBJECT) {
         continue;
      }
      auto* managed = static_cast<Brask::ManagedObjectType*>(type);
      for (int i = 0; i < managed->GetMethodCount(); ++i) {
         const Brask::MethodInfo& m = managed->GetDescriptor()->methods[i];
         // The null check must come first, since methods without a result have no type name to
         // compare.
         bool binding = m.result.type != nullptr && std::strncmp(m.result.type->name, "mosk.", 5) == 0;
         bindingResults += binding;
         EXPECT_STREQ(m.result.version, binding ? m.result.type->version : "trisk.version.version0")
            << type->GetName() << "." << m.name;
      }
   }
   // Without this count the loop would also pass if no method returned a type of the binding,
   // leaving half of the rule untested.
   EXPECT_EQ(bindingResults, 4);
   const Brask::MethodInfo* names =
      Brask::GetMoType<Mosk::PerfCounter::Registry>()->FindMethodByWsdlName("CreateNamesQuery")->GetMethodInfo();
   EXPECT_STREQ(names->result.version, "ostra.version.version1");
}

// Two numberings are in play. The descriptor's function counts properties alone, while the
// dispatcher index adds the number of methods: pindleManager is property 4, and with two methods
// before the properties it becomes 6.
TEST(MoskTypesRegistration, PropertyIndexLookupAndDispatcherIndexPutPropertiesAfterMethods) {
   Brask::ManagedObjectType* si = Brask::GetMoType<Mosk::ServiceInstance>();
   const Brask::ManagedTypeInfo* d = si->GetDescriptor();
   // The second argument is the length of the name, 13 characters here.
   EXPECT_EQ(d->getPropertyIndex("pindleManager", 13), 4);
   // A mere prefix of a property name must not match; -1 reports that nothing was found.
   EXPECT_EQ(d->getPropertyIndex("pindle", 6), -1);
   EXPECT_EQ(si->FindProperty("pindleManager")->GetIndex(), 6);
   EXPECT_STREQ(d->properties[4].version, "ostra.version.version7");
   EXPECT_EQ(Brask::GetMoType<Mosk::PerfCounter::Query>()->FindProperty("info")->GetIndex(), 2);
   EXPECT_EQ(Brask::GetMoType<Mosk::PerfCounter::Registry>()->FindProperty("query")->GetIndex(), 3);
}

TEST(MoskTypesRegistration, VersionRecordRegistersIntoTheBaseNamespace) {
   const Brask::TriskVersions& v = Mosk::triskVersions;
   EXPECT_STREQ(v.nameSpace, "ostra");
   EXPECT_EQ(v.importedCount, 2u);
   EXPECT_STREQ(v.importedNameSpaces[0], "trisk.reflect");
   EXPECT_STREQ(v.importedNameSpaces[1], "trisk.query");
   EXPECT_EQ(v.versionCount, 70u);
   EXPECT_EQ(v.pairCount, 124u);
   int kinds[5] = {};
   for (std::uint32_t i = 0; i < v.versionCount; ++i) {
      // The low byte of the word selects the counter, so the five slots suffice only while each
      // kind lies between 0 and 4.
      ++kinds[v.versions[i].word & 0xff];
      EXPECT_STREQ(v.versions[i].taskType, "ostra.Task");
      EXPECT_STREQ(v.versions[i].secondNameSpace, "ostra25");
   }
   // The five counts add up to the 70 rows: 18 + 1 + 49 + 1 + 1.
   EXPECT_EQ(kinds[Mosk::kRelease], 18);
   EXPECT_EQ(kinds[Mosk::kStable], 1);
   EXPECT_EQ(kinds[Mosk::kFeature], 49);
   EXPECT_EQ(kinds[Mosk::kUnstable], 1);
   EXPECT_EQ(kinds[Mosk::kDisabled], 1);
   EXPECT_STREQ(v.versions[0].nameSpace, "ostra2");
   // These names appear as versions in the type records, so each has to be known to the registry.
   for (const char* used : {"ostra.version.version1", "ostra.version.version7", "ostra.version.version8",
                            "ostra.version.v7_0"}) {
      EXPECT_TRUE(Brask::IsKnownVersion(used)) << used;
   }
}

// Compares addresses, not contents: two records with equal but separate lists would fail here.
TEST(MoskTypesRegistration, VersionRecordSharesTheBaseNamespaceIdAndLists) {
   const Brask::TriskVersions& v = Mosk::triskVersions;
   EXPECT_EQ(v.nameSpaceId, &Ostra::triskNamespaceId);
   EXPECT_EQ(v.nameSpaceId, Ostra::triskVersions.nameSpaceId);
   EXPECT_EQ(v.publicVersions, &Ostra::triskNsPublicVersions);
   EXPECT_EQ(v.internalVersions, &Ostra::triskNsInternalVersions);
}

// Counts the base record's rows by label and expects the shared lists to have exactly these sizes.
// Since the binding's record points at the same lists, filling them a second time would show as a
// larger count or as repeated names.
TEST(MoskTypesRegistration, SharedVersionListsAreFilledOnceByTheBaseRecord) {
   std::uint32_t publicRows = 0;
   std::uint32_t internalRows = 0;
   for (std::uint32_t i = 0; i < Ostra::triskVersions.versionCount; ++i) {
      const char* label = Ostra::triskVersions.versions[i].releaseLabel;
      // The conditional picks which counter to increment. A row without a label counts as public,
      // and the null test protects strcmp.
      ++(label != nullptr && std::strcmp(label, Brask::kReservedReleaseLabel) == 0 ? internalRows : publicRows);
   }
   const Brask::VersionList& pub = Ostra::triskNsPublicVersions;
   ASSERT_EQ(pub.count, publicRows);
   EXPECT_EQ(Ostra::triskNsInternalVersions.count, internalRows);
   // A set drops duplicates, so equal sizes mean that no name occurs twice.
   std::set<std::string> distinct(pub.names, pub.names + pub.count);
   EXPECT_EQ(distinct.size(), pub.count);
   EXPECT_STREQ(pub.names[0], Ostra::triskVersions.versions[0].name);
}

} // namespace
