/*
 * Exercises the binding's data objects and its call paths without a daemon. The data object tests
 * go through the runtime type description to check which fields count as set, how copies,
 * comparison and diffs behave, and how an enumeration member is boxed and serialized. The call
 * tests cover both directions: a recording implementation shows which operation a dispatcher index
 * reaches, and an adapter with a canned reply shows what a stub accepts as a result.
 */
#include "brask/Soap.h"
#include "moskapi/MoskPerfCounter.h"
#include "moskapi/MoskServices.h"
#include "ostra/tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// Looks the field up by name and asks the type whether it is set. An unknown name is reported as a
// failure and gives false, so a misspelt field cannot pass unnoticed in an EXPECT_FALSE check.
template <typename T>
bool IsSet(T* object, const char* field) {
   Brask::DataObjectType* type = object->_GetDataType();
   const Brask::Field* f = type->FindField(field);
   EXPECT_NE(f, nullptr) << field;
   return f != nullptr && type->IsFieldSet(object, *f);
}

TEST(MoskDataObjects, NewPortgroupInfoHasOnlyItsRequiredFieldsSet) {
   Halvek::Ref<Mosk::DVPortgroupInfo> info = new Mosk::DVPortgroupInfo();
   for (const char* unset : {"numPorts", "policy", "defaultPortConfig", "keyedOpaqueDataList", "opaqueDataList",
                             "transportZoneUuid", "logicalSwitchUuid", "backingType"}) {
      EXPECT_FALSE(IsSet(info.GetPtr(), unset)) << unset;
   }
   for (const char* set : {"portgroupKey", "morvUuid", "name", "type", "uplinkPortgroup"}) {
      EXPECT_TRUE(IsSet(info.GetPtr(), set)) << set;
   }
   // The flag was reported as set above although it still holds false: a required field counts as
   // set whatever its value, so "set" does not mean "differs from the default".
   EXPECT_FALSE(info->uplinkPortgroup);
   EXPECT_STREQ(info->_GetDataType()->FindField("backingType")->record->version, "ostra.version.v7_0");
}

// The two policy pointers must differ while the objects compare equal. A copy that merely shared
// the policy would pass the equality check too, which is why the pointers are compared first.
TEST(MoskDataObjects, CopyOfPortgroupInfoClonesItsPolicy) {
   Halvek::Ref<Mosk::DVPortgroupInfo> info = new Mosk::DVPortgroupInfo();
   info->policy = new Ostra::Morv::DistributedVirtualPortgroup::PortgroupPolicy();
   info->policy->overridesAllowed = true;
   Halvek::Ref<Mosk::DVPortgroupInfo> copy = new Mosk::DVPortgroupInfo(*info);
   EXPECT_NE(copy->policy.GetPtr(), info->policy.GetPtr());
   EXPECT_TRUE(copy->_IsEqual(info.GetPtr(), false));
}

TEST(MoskDataObjects, LogInfoDifferenceNamesTheLevelPath) {
   Halvek::Ref<Mosk::ScrivelManager::LogInfo> a = new Mosk::ScrivelManager::LogInfo();
   Halvek::Ref<Mosk::ScrivelManager::LogInfo> b = new Mosk::ScrivelManager::LogInfo();
   a->name = b->name = "Mosk";
   a->logLevel = "info";
   b->logLevel = "verbose";
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   // The path handed in is the prefix for what is reported: "loggers[0]" plus the differing field
   // gives "loggers[0].logLevel". The equal names add no entry, hence exactly one change.
   Brask::PropertyDiffSet diffs;
   a->_DiffProperties(b.GetPtr(), "loggers[0]", diffs);
   ASSERT_EQ(diffs.GetChanged().size(), 1u);
   EXPECT_EQ(diffs.GetChanged()[0], "loggers[0].logLevel");
}

// Leniency works in one direction. With the value 5 in a and none in b, a accepts b when the flag
// is true, but b does not accept a, so the object on which _IsEqual is called matters.
TEST(MoskDataObjects, QueryResultWithUnsetValueMatchesOnlyLeniently) {
   Halvek::Ref<Mosk::PerfCounter::QueryResult> a = new Mosk::PerfCounter::QueryResult();
   Halvek::Ref<Mosk::PerfCounter::QueryResult> b = new Mosk::PerfCounter::QueryResult();
   a->metadata = new Mosk::PerfCounter::Metadata();
   b->metadata = new Mosk::PerfCounter::Metadata();
   a->value = 5L;
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   EXPECT_TRUE(a->_IsEqual(b.GetPtr(), true));
   EXPECT_FALSE(b->_IsEqual(a.GetPtr(), true));
}

TEST(MoskDataObjects, NewMetadataReportsItsOptionalBoundsUnset) {
   Halvek::Ref<Mosk::PerfCounter::Metadata> m = new Mosk::PerfCounter::Metadata();
   EXPECT_FALSE(IsSet(m.GetPtr(), "minValue"));
   EXPECT_FALSE(IsSet(m.GetPtr(), "maxValue"));
   EXPECT_TRUE(IsSet(m.GetPtr(), "name"));
   EXPECT_TRUE(IsSet(m.GetPtr(), "type"));
}

TEST(MoskDataObjects, MetadataTypeIsTheCounterTypeEnumeration) {
   using Mosk::PerfCounter::CounterType;
   Halvek::Ref<Mosk::PerfCounter::Metadata> m = new Mosk::PerfCounter::Metadata();
   static_assert(std::is_same<decltype(m->type), CounterType>::value, "the member holds the enumeration value");
   Brask::DataObjectType* type = m->_GetDataType();
   const Brask::Field* field = type->FindField("type");
   ASSERT_NE(field, nullptr);
   // The field record has to point at the enumeration's own type info, since boxing on read and
   // type checking on write are both tested against that type below.
   EXPECT_EQ(field->record->type, Brask::GetEnumType<CounterType>()->GetInfo());
   EXPECT_EQ(field->record->flags, 0u);

   m->name = "cpu.load";
   // Starts from gauge64 so that the later write of counter64 is a visible change.
   m->type = CounterType::gauge64;
   Halvek::Ref<Brask::Any> boxed;
   type->GetField(m.GetPtr(), *field, &boxed);
   ASSERT_TRUE(boxed);
   EXPECT_EQ(boxed->_GetType(), Brask::GetEnumType<CounterType>());
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<CounterType>>(boxed.GetPtr())->GetValue(), CounterType::gauge64);

   // Boxes the value with index 0, which is counter64, through the enumeration's own function
   // table rather than by constructing the primitive directly.
   Halvek::Ref<Brask::Any> counter = Brask::GetEnumType<CounterType>()->GetFuncs().boxEnum(0);
   type->SetField(m.GetPtr(), *field, &counter);
   EXPECT_EQ(m->type, CounterType::counter64);
   // A boxed int is refused even though 1 would be a valid index in this enumeration. The member
   // must still hold counter64 afterwards, so a refused write leaves the object as it was.
   Halvek::Ref<Brask::Any> wrong = new Brask::Primitive<int>(1);
   EXPECT_THROW(type->SetField(m.GetPtr(), *field, &wrong), Halvek::TypeMismatchException);
   EXPECT_EQ(m->type, CounterType::counter64);

   // Puts gauge64 back before copying, because the member holds counter64 at this point and
   // setting the copy to counter64 would otherwise produce no difference.
   m->type = CounterType::gauge64;
   Halvek::Ref<Mosk::PerfCounter::Metadata> copy = new Mosk::PerfCounter::Metadata(*m);
   EXPECT_TRUE(copy->_IsEqual(m.GetPtr(), false));
   copy->type = CounterType::counter64;
   Brask::PropertyDiffSet diffs;
   copy->_DiffProperties(m.GetPtr(), "metadata", diffs);
   ASSERT_EQ(diffs.GetChanged().size(), 1u);
   EXPECT_EQ(diffs.GetChanged()[0], "metadata.type");
}

TEST(MoskDataObjects, MetadataTypeTravelsByItsValueName) {
   Halvek::Ref<Mosk::PerfCounter::Metadata> m = new Mosk::PerfCounter::Metadata();
   m->name = "disk.reads";
   m->type = Mosk::PerfCounter::CounterType::gauge64;
   std::string text = Brask::SerializeObjectToSoap(m.GetPtr(), "ostra.version.version1");
   // Searches for the value's name next to the closing tag; a numeric index in the text would not
   // match.
   EXPECT_NE(text.find(">gauge64</type>"), std::string::npos) << text;
   // The round trip needs no type argument: the expected type is not passed in, so the reader has
   // to work it out from the text.
   Halvek::Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text, Brask::gDefaultDeserializationOptions);
   ASSERT_TRUE(back);
   EXPECT_TRUE(back->_IsEqual(m.GetPtr(), false)) << text;
}

// A served instance that records which operation the dispatcher picked.
class RecordingServiceInstance : public virtual Mosk::ServiceInstance, public Brask::ManagedObjectImpl {
public:
   RecordingServiceInstance() : Brask::ManagedObjectImpl(new Brask::MoRef("mosk.ServiceInstance", "si")) {}
   void GetDebugManager(Halvek::Ref<Brask::MoRef>&) override { last = "debugManager"; }
   void GetNerraManager(Halvek::Ref<Brask::MoRef>&) override { last = "nerraManager"; }
   void GetPerfCounterManager(Halvek::Ref<Brask::MoRef>&) override { last = "perfCounterManager"; }
   void GetScrivelManager(Halvek::Ref<Brask::MoRef>&) override { last = "scrivelManager"; }
   void GetPindleManager(Halvek::Ref<Brask::MoRef>& out) override {
      last = "pindleManager";
      out = new Brask::MoRef("mosk.PindleManager", "pindle");
   }
   // Records the argument as well as the operation: "refresh:-" stands for an unset name, so a
   // test can tell that apart from a given one.
   void Refresh(const Halvek::Optional<std::string>& name) override { last = "refresh:" + (name.IsSet() ? name.GetValue() : "-"); }
   void Shutdown() override { last = "shutdown"; }
   std::string last;
};

// Dispatcher indexes count methods first and properties after them. With refresh at 0 and shutdown
// at 1, the properties start at 2, so index 6 is the fifth one, pindleManager.
TEST(MoskDataObjects, ServiceInstanceDispatcherRoutesByIndex) {
   Halvek::Ref<RecordingServiceInstance> si = new RecordingServiceInstance();
   Brask::ManagedObjectType* type = Brask::GetMoType<Mosk::ServiceInstance>();
   std::vector<Halvek::Ref<Brask::Any>> none;
   Halvek::Ref<Brask::Any> result;
   type->Dispatch(si.GetPtr(), 6, none, result);
   EXPECT_EQ(si->last, "pindleManager");
   // One null reference, not an empty list: the slot for the optional name is present and its null
   // arrives in Refresh as an unset optional.
   std::vector<Halvek::Ref<Brask::Any>> args(1);
   type->Dispatch(si.GetPtr(), 0, args, result);
   EXPECT_EQ(si->last, "refresh:-");
}

// The object does not implement the interface of the type that dispatches. The exception has to
// name the wanted interface, and both the record and the result must stay empty, which shows that
// no operation ran before the check.
TEST(MoskDataObjects, DispatcherRefusesAnObjectOfAnotherInterfaceAsATypeMismatch) {
   Halvek::Ref<RecordingServiceInstance> si = new RecordingServiceInstance();
   std::vector<Halvek::Ref<Brask::Any>> none;
   Halvek::Ref<Brask::Any> result;
   try {
      Brask::GetMoType<Mosk::NerraManager>()->Dispatch(si.GetPtr(), 0, none, result);
      FAIL() << "dispatched to an object of another interface";
   } catch (const Halvek::TypeMismatchException& e) {
      EXPECT_NE(std::string(e.what()).find("Mosk::NerraManager"), std::string::npos) << e.what();
   }
   EXPECT_EQ(si->last, "");
   EXPECT_FALSE(result);
}

// Answers every invocation with one fixed value.
class FixedReplyAdapter : public Brask::StubAdapter {
public:
   explicit FixedReplyAdapter(Brask::Any* value) : reply(value) {}
   void Invoke(Brask::MoRef*, Brask::ManagedMethod*, std::vector<Halvek::Ref<Brask::Any>>&,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext*) override {
      result = reply;
   }
   // Public so that a test can swap the reply between calls on the same stub.
   Halvek::Ref<Brask::Any> reply;
};

// Uses one stub for a bad and a good reply. The boxed int must raise the exception and leave the
// output reference null; after the swap to a real reference the same call succeeds, so the refusal
// does not spoil the stub.
TEST(MoskDataObjects, StubRefusesAReplyOfAnotherTypeAsATypeMismatch) {
   Halvek::Ref<FixedReplyAdapter> adapter = new FixedReplyAdapter(new Brask::Primitive<int>(7));
   Halvek::Ref<Mosk::PerfCounter::RegistryStub> stub = new Mosk::PerfCounter::RegistryStub(
      new Brask::MoRef("mosk.perfCounter.Registry", "registry"), adapter.GetPtr(), new Brask::RequestContext());
   Halvek::Ref<Brask::MoRef> query;
   try {
      stub->CreateRegexQuery("cpu.*", true, query);
      FAIL() << "a boxed int was taken for a query reference";
   } catch (const Halvek::TypeMismatchException& e) {
      EXPECT_NE(std::string(e.what()).find("Brask::MoRef"), std::string::npos) << e.what();
   }
   EXPECT_FALSE(query);
   adapter->reply = new Brask::MoRef("mosk.perfCounter.Query", "q-1");
   stub->CreateRegexQuery("cpu.*", true, query);
   ASSERT_TRUE(query);
   EXPECT_EQ(query->GetId(), "q-1");
}

TEST(MoskDataObjects, QueryInfoGetterAcceptsEitherDescription) {
   Halvek::Ref<Mosk::PerfCounter::Query::RegexInfo> regex = new Mosk::PerfCounter::Query::RegexInfo();
   // The cast to the root type first drops the static knowledge of the derived class, so Narrow
   // has to decide from the object's runtime type.
   Mosk::PerfCounter::Query::Info* asInfo = Brask::Narrow<Mosk::PerfCounter::Query::Info>(
      static_cast<Brask::Any*>(regex.GetPtr()));
   EXPECT_EQ(asInfo, regex.GetPtr());
   EXPECT_TRUE(Brask::GetDoType<Mosk::PerfCounter::Query::RegexInfo>()->IsSubtypeOf(
      Brask::GetDoType<Mosk::PerfCounter::Query::Info>()));
}

} // namespace
