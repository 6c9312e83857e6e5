/*
 * Checks what the type registry holds once the libraries are loaded: lookup by wire name, WSDL
 * name and info record, the order of registration, and the static records behind data objects and
 * managed types. Most tests fetch a type through its accessor and compare its descriptor with
 * literal expectations, using pointer equality where a shared object is meant. Registration order
 * is read as a position in the list of registered types. One test loads a module while
 * registration is held and then releases it; its types stay in the process-wide registry
 * afterwards, so tests that scan the whole list may meet them too.
 */
#include "quarnmgmt-types/quarn/cluster/cluster.h"
#include "ostra/host-storage.h"
#include "trisk-fixture/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace {

using Ostra::Quarn::Cluster::ComplianceResourceCheckStatusType;
using Ostra::Quarn::Cluster::ResourceQueryType;

const Brask::DataTypeInfo* DescriptorOf(const Brask::DataObjectType* type) { return type->GetDescriptor(); }

// Takes a new snapshot of the registry on each call, so positions reflect the moment of asking. A
// type that is not registered gets the size of the list, which is larger than the position of any
// registered type.
std::size_t RegistrationIndex(const Brask::Type* type) {
   std::vector<Brask::Type*> all = Brask::GetRegisteredTypes();
   return static_cast<std::size_t>(std::find(all.begin(), all.end(), type) - all.begin());
}

TEST(RegistrationTest, UnitU6RegistersItsTwoEnumerationsInOrder) {
   Brask::EnumType* status = Brask::GetEnumType<ComplianceResourceCheckStatusType>();
   Brask::EnumType* query = Brask::GetEnumType<ResourceQueryType>();
   ASSERT_NE(status, nullptr);
   ASSERT_NE(query, nullptr);
   EXPECT_STREQ(status->GetName(), "ostra.quarn.cluster.ComplianceResourceCheckStatusType");
   EXPECT_STREQ(status->GetWsdlName(), "OstraQuarnClusterComplianceResourceCheckStatusType");
   EXPECT_STREQ(status->GetVersion(), "quarn.version.version7");
   // Kinds are numbers: 15 is an enumeration here, and the cluster services tests show 16 for data
   // objects, 17 for faults and 18 for managed types.
   EXPECT_EQ(status->GetKind(), 15u);
   EXPECT_STREQ(query->GetName(), "ostra.quarn.cluster.ResourceQueryType");
   EXPECT_STREQ(query->GetVersion(), "quarn.version.version13");
   // Exactly one apart: the second enumeration follows the first with nothing registered in
   // between.
   EXPECT_EQ(RegistrationIndex(status) + 1, RegistrationIndex(query));
   EXPECT_EQ(&gOstraQuarnClusterComplianceResourceCheckStatusTypeTypeInfo, status->GetInfo());
   EXPECT_EQ(&gOstraQuarnClusterResourceQueryTypeTypeInfo, query->GetInfo());
}

TEST(RegistrationTest, AccessorsAnswerTheSamePointerOnEveryCall) {
   EXPECT_EQ(Brask::GetEnumType<ResourceQueryType>(), Brask::GetEnumType<ResourceQueryType>());
   EXPECT_EQ(Brask::GetDoType<Trisk::Fixture::Sample>(), Brask::GetDoType<Trisk::Fixture::Sample>());
   EXPECT_EQ(Brask::GetMoType<Trisk::Fixture::SampleSystem>(), Brask::GetMoType<Trisk::Fixture::SampleSystem>());
   EXPECT_EQ(Brask::GetDoType<Trisk::Fixture::Sample>(), Brask::FindType("trisk.fixture.Sample"));
}

TEST(RegistrationTest, TypesAreFoundByWireAndWsdlName) {
   EXPECT_EQ(Brask::FindType("ostra.quarn.cluster.ResourceQueryType"), Brask::GetEnumType<ResourceQueryType>());
   EXPECT_EQ(Brask::FindTypeByWsdlName("OstraQuarnClusterResourceQueryType"), Brask::GetEnumType<ResourceQueryType>());
   EXPECT_EQ(Brask::FindTypeByWsdlName("FixtureSampleSystem"), Brask::GetMoType<Trisk::Fixture::SampleSystem>());
   // An unknown name gives null, so callers must test the result before using it.
   EXPECT_EQ(Brask::FindType("no.such.Type"), nullptr);
   EXPECT_EQ(Brask::FindTypeByInfo(&gTriskFixtureSampleTypeInfo), Brask::GetDoType<Trisk::Fixture::Sample>());
}

TEST(RegistrationTest, TypeWithoutOwnFieldsHasTheSharedEmptyListAndNullAccessors) {
   for (const Brask::DataObjectType* type :
        {Brask::GetDoType<Trisk::Fixture::Empty>(), Brask::GetDoType<Trisk::Fixture::EmptyChild>()}) {
      const Brask::DataTypeInfo* d = DescriptorOf(type);
      // Compared by address: types without own fields share one list object instead of each having
      // an empty one.
      EXPECT_EQ(d->fields, Brask::gEmptyPropertyList);
      EXPECT_EQ(d->getField, nullptr);
      EXPECT_EQ(d->getFieldPtr, nullptr);
      EXPECT_EQ(d->setField, nullptr);
      EXPECT_EQ(d->swapField, nullptr);
      EXPECT_EQ(d->resetField, nullptr);
      // The only field function that is still filled for such a type. It answers true for any of
      // the sampled indexes, just as other types do for an index past their last field. The others
      // are null and must be tested before a call.
      ASSERT_NE(d->isFieldSet, nullptr);
      Halvek::Ref<Brask::DynamicData> object = type->CreateInstance();
      for (std::uint32_t i : {0u, 1u, 7u, 1000u}) {
         EXPECT_TRUE(d->isFieldSet(object.GetPtr(), i));
      }
      EXPECT_NE(d->createInstance, nullptr);
      EXPECT_NE(d->createArray, nullptr);
      EXPECT_EQ(d->reserved, nullptr);
   }
   // The shared list consists of its end mark alone, a record with a null name, so a loop that
   // stops at a null name runs zero times.
   EXPECT_EQ(Brask::gEmptyPropertyList[0].name, nullptr);
   EXPECT_EQ(Brask::gEmptyPropertyList[0].type, nullptr);
   EXPECT_EQ(Brask::gEmptyFaultList[0], nullptr);
}

TEST(RegistrationTest, TypeWithOnlyRequiredFieldsHasNoResetField) {
   const Brask::DataTypeInfo* d = DescriptorOf(Brask::GetDoType<Trisk::Fixture::AllRequired>());
   // Resetting makes sense only for optional fields. With none, the slot stays null while getField
   // is still filled.
   EXPECT_EQ(d->resetField, nullptr);
   EXPECT_NE(d->getField, nullptr);
   const Brask::DataTypeInfo* sample = DescriptorOf(Brask::GetDoType<Trisk::Fixture::Sample>());
   EXPECT_NE(sample->resetField, nullptr);
   EXPECT_NE(sample->getField, nullptr);
   EXPECT_NE(sample->swapField, nullptr);
}

TEST(RegistrationTest, ParentsAreCreatedBeforeChildrenAndLateChildrenComeLast) {
   // By name alone AChild would come before ZParent, so this pair shows that the parent rule wins
   // over alphabetical order.
   const Brask::Type* child = Brask::GetDoType<Trisk::Fixture::AChild>();
   const Brask::Type* parent = Brask::GetDoType<Trisk::Fixture::ZParent>();
   EXPECT_LT(RegistrationIndex(parent), RegistrationIndex(child));
   // Every other data object of the unit comes before the late child.
   for (const Brask::Type* t : std::vector<const Brask::Type*>{Brask::GetDoType<Trisk::Fixture::Sample>(),
                                                               Brask::GetDoType<Trisk::Fixture::Base>(),
                                                               Brask::GetDoType<Trisk::Fixture::Holder>()}) {
      EXPECT_LT(RegistrationIndex(t), RegistrationIndex(child));
   }
   // Data objects first, then enumerations, then managed types.
   EXPECT_LT(RegistrationIndex(child), RegistrationIndex(Brask::GetEnumType<Trisk::Fixture::WipeState>()));
   EXPECT_LT(RegistrationIndex(Brask::GetEnumType<Trisk::Fixture::WipeState>()),
             RegistrationIndex(Brask::GetMoType<Trisk::Fixture::OtherSystem>()));
   EXPECT_EQ(Brask::GetDoType<Trisk::Fixture::AChild>()->GetParent(), parent);
   EXPECT_EQ(Brask::GetDoType<Trisk::Fixture::ZParent>()->GetParent(), Brask::FindTypeByInfo(&Brask::gTriskDynamicDataTypeInfo));
}

TEST(RegistrationTest, FieldRecordsCarryFlagsNamesAndVersions) {
   const Brask::DataTypeInfo* d = DescriptorOf(Brask::GetDoType<Trisk::Fixture::Sample>());
   // In the flags 0x1 marks an array, 0x2 an optional field and 0x200 a secret one, and they add
   // up: password is optional and secret, 0x202, while cacheDisks is an optional array, 0x3. For
   // an array the type is that of the element.
   struct Case {
      std::uint32_t index;
      const char* name;
      std::uint32_t flags;
      const Brask::TypeInfo* type;
   };
   const Case cases[] = {
      {0, "disk", 0x0, &Brask::gStringTypeInfo},       {1, "eligible", 0x0, &Brask::gBoolTypeInfo},
      {2, "message", 0x2, &gBraskLocalizableMessageTypeInfo}, {4, "percent", 0x2, &Brask::gIntTypeInfo},
      {13, "blob", 0x0, &Brask::gBinaryTypeInfo},      {14, "host", 0x0, &gOstraHostSystemTypeInfo},
      {15, "cacheDisks", 0x3, &gOstraHostScsiDiskTypeInfo}, {18, "hosts", 0x3, &gOstraHostSystemTypeInfo},
      {19, "password", 0x202, &Brask::gStringTypeInfo}, {20, "token", 0x200, &Brask::gStringTypeInfo},
      {21, "namespace", 0x2, &Brask::gStringTypeInfo},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_STREQ(d->fields[c.index].name, c.name);
      EXPECT_EQ(d->fields[c.index].flags, c.flags);
      EXPECT_EQ(d->fields[c.index].type, c.type);
      EXPECT_EQ(d->fields[c.index].privilege, nullptr);
   }
   EXPECT_STREQ(d->fields[0].version, "quarn.version.version3");
   EXPECT_STREQ(d->fields[21].version, "quarn.version.version12");
   // Sample has 23 own fields at 0 to 22, so slot 23 is the end mark.
   EXPECT_EQ(d->fields[23].name, nullptr);
   EXPECT_EQ(d->parent, &gTriskFixtureBaseTypeInfo);
   EXPECT_EQ(DescriptorOf(Brask::GetDoType<Trisk::Fixture::Base>())->parent, &Brask::gTriskDynamicDataTypeInfo);
}

TEST(RegistrationTest, MethodRecordsCarryTaskSecondFlagsResultsAndFaults) {
   const Brask::ManagedTypeInfo* d = Brask::GetMoType<Trisk::Fixture::SampleSystem>()->GetDescriptor();
   EXPECT_EQ(d->parent, &Brask::gTriskManagedObjectTypeInfo);
   EXPECT_EQ(d->properties[0].flags, 0x5u);
   EXPECT_STREQ(d->properties[0].privilege, "System.Read");
   EXPECT_EQ(d->methodObjects, gTriskFixtureSampleSystemMethodObjects);
   const Brask::MethodInfo* m = d->methods;
   EXPECT_STREQ(m[0].name, "querySample");
   // The second flag is independent of isTask: querySample has the one and not the other.
   EXPECT_EQ(m[0].second, 1);
   EXPECT_EQ(m[0].isTask, 0);
   EXPECT_STREQ(m[0].result.name, "result");
   EXPECT_STREQ(m[0].result.version, "quarn.version.version3");
   EXPECT_EQ(m[0].reserved, nullptr);
   // A result carries its own version, which can differ from the method's: version0 of trisk here
   // against version9 of quarn for the method itself.
   EXPECT_STREQ(m[1].result.version, "trisk.version.version0");
   EXPECT_STREQ(m[1].version, "quarn.version.version9");
   // A method that returns nothing has a null result type but still a result record with a
   // version, and it points at the shared empty parameter and fault lists, not at null.
   EXPECT_EQ(m[2].result.type, nullptr);
   EXPECT_EQ(m[2].params, Brask::gEmptyPropertyList);
   EXPECT_EQ(m[2].faults, Brask::gEmptyFaultList);
   EXPECT_STREQ(m[2].result.version, "trisk.version.version0");
   EXPECT_STREQ(m[5].params[2].privilege, "Host.Inventory.EditCluster");
   EXPECT_STREQ(m[5].params[2].version, "quarn.version.version13");
   EXPECT_STREQ(m[5].params[0].version, "quarn.version.version3");
   EXPECT_EQ(m[6].isTask, 1);
   EXPECT_STREQ(m[6].wsdlName, "FixtureStartWipe_Task");
   EXPECT_STREQ(m[6].result.version, "ostra.version.version1");
   EXPECT_EQ(m[7].isTask, 0);   // a Task result without the flag
   // Faults are a list of pointers ended by null: two entries here, then the end.
   EXPECT_EQ(m[9].faults[0], &gTriskFixtureFixtureFaultTypeInfo);
   EXPECT_EQ(m[9].faults[1], &gBraskFaultInvalidArgumentTypeInfo);
   EXPECT_EQ(m[9].faults[2], nullptr);
   EXPECT_EQ(m[11].result.flags, 0x3u);
   // Twelve methods fill slots 0 to 11; the record with the null name ends the list.
   EXPECT_EQ(m[12].name, nullptr);
}

TEST(RegistrationTest, MethodsAreFoundByWireAndWsdlName) {
   Brask::ManagedObjectType* type = Brask::GetMoType<Trisk::Fixture::SampleSystem>();
   ASSERT_NE(type->FindMethod("getName"), nullptr);
   EXPECT_EQ(type->FindMethod("getName")->GetIndex(), 1);
   EXPECT_EQ(type->FindMethodByWsdlName("FixtureStartWipe_Task"), type->GetMethod(6));
   // FindMethod knows wire names only; a name in the WSDL style finds nothing there.
   EXPECT_EQ(type->FindMethod("FixtureGetName"), nullptr);
   // Properties are numbered on from the methods. With 12 methods at 0 to 11 the one property gets
   // 12, the same slot it has in the object array, and null follows at 13.
   EXPECT_EQ(type->FindProperty("entity")->GetIndex(), 12);
   EXPECT_EQ(type->GetMethodCount(), 12);
   EXPECT_EQ(type->GetPropertyCount(), 1);
   EXPECT_EQ(gTriskFixtureSampleSystemMethodObjects[12], type->FindProperty("entity"));
   EXPECT_EQ(gTriskFixtureSampleSystemMethodObjects[13], nullptr);
   EXPECT_EQ(gTriskFixtureOtherSystemMethodObjects[1], nullptr);
}

TEST(RegistrationTest, HeldLoadersRegisterOnlyWhenReleased) {
   // Has to come before dlopen, because the module's static loaders run while it is being loaded.
   Brask::TypeInfoLoader::HoldRegistration();
   // RTLD_LOCAL keeps the module's symbols out of the global scope, so the probes below are looked
   // up through the handle.
   void* module = dlopen(TRISK_HELD_MODULE, RTLD_NOW | RTLD_LOCAL);
   ASSERT_NE(module, nullptr) << dlerror();
   using Probe = const void* (*)();
   auto thing = reinterpret_cast<Probe>(dlsym(module, "TriskHeldThingType"));
   auto color = reinterpret_cast<Probe>(dlsym(module, "TriskHeldColorType"));
   ASSERT_NE(thing, nullptr);
   ASSERT_NE(color, nullptr);
   EXPECT_EQ(thing(), nullptr);
   EXPECT_EQ(color(), nullptr);
   EXPECT_EQ(Brask::FindType("trisk.held.Thing"), nullptr);
   // Counts loaders, not types: the single loader brings in both Thing and Color. The probes
   // answered null until this call.
   EXPECT_EQ(Brask::TypeInfoLoader::RegisterHeld(), 1u);
   EXPECT_NE(thing(), nullptr);
   EXPECT_EQ(thing(), Brask::FindType("trisk.held.Thing"));
   EXPECT_EQ(color(), Brask::FindType("trisk.held.Color"));
   EXPECT_EQ(thing(), thing());
   // The module stays loaded: registered types are never removed.
}

} // namespace

namespace {

TEST(RegistrationTest, EveryRegisteredDataTypeFindsItsParentRegisteredBeforeIt) {
   std::vector<Brask::Type*> all = Brask::GetRegisteredTypes();
   std::size_t checked = 0;
   for (std::size_t i = 0; i < all.size(); ++i) {
      // The root of all data objects is left out, since the checks below need a parent.
      if (!all[i]->IsDataObject() || all[i]->GetInfo() == &Brask::gTriskDynamicDataTypeInfo) {
         continue;
      }
      auto* type = static_cast<Brask::DataObjectType*>(all[i]);
      const Brask::DataObjectType* parent = type->GetParent();
      ASSERT_NE(parent, nullptr) << type->GetName();
      EXPECT_LT(RegistrationIndex(parent), i) << type->GetName();
      // The full field list is the parent's full list plus the own fields, so a field lost at any
      // level of the inheritance shows up here.
      EXPECT_EQ(type->GetFields().size(), parent->GetFields().size() + type->GetOwnFieldCount()) << type->GetName();
      ++checked;
   }
   // Guards against passing with nothing checked, for instance when the list came back almost
   // empty.
   EXPECT_GT(checked, 20u);
}

} // namespace
