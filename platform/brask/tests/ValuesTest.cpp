/*
 * Checks boxed values, arrays, stubs, adapters and text forms in memory, with no transport
 * involved. The stub tests send a call from a small StubImpl subclass into an adapter and watch
 * what comes back as a result, a completion or an exception. The array tests cover comparison,
 * diffing and the change between plain and boxed elements. The last tests pin exact text, so a
 * changed field order or spacing makes them fail.
 */
#include "brask/Brask.h"

#include <gtest/gtest.h>

namespace {

TEST(ValuesTest, SharedBooleansAreNeverFreed) {
   Brask::Primitive<bool>* t = Brask::Primitive<bool>::Factory::Get(true);
   EXPECT_EQ(t, Brask::Primitive<bool>::Factory::sTrue);
   EXPECT_TRUE(t->GetValue());
   EXPECT_FALSE(Brask::Primitive<bool>::Factory::sFalse->GetValue());
   { Halvek::Ref<Brask::Any> held = t; }
   // The Ref in the inner block adds a reference and drops it at the closing brace. A count of at
   // least 1 afterwards shows that another hold remains; without one, that release would have
   // destroyed the object that later callers of Get(true) receive.
   EXPECT_GE(t->GetRefCount(), 1);
}

// Null equals an empty array in both argument orders, while a filled array differs from null
// unless the lenient flag, the last argument, is set.
TEST(ValuesTest, NullAndEmptyArraysCompareAlikeAndLenientExcusesOther) {
   Halvek::Ref<Brask::Array<std::string>> empty = new Brask::Array<std::string>();
   Halvek::Ref<Brask::Array<std::string>> one = new Brask::Array<std::string>();
   one->Append("a");
   EXPECT_TRUE(Brask::AreEqualAnysInt(nullptr, empty.GetPtr(), 0x3, false));
   EXPECT_TRUE(Brask::AreEqualAnysInt(empty.GetPtr(), nullptr, 0x3, false));
   EXPECT_FALSE(Brask::AreEqualAnysInt(one.GetPtr(), nullptr, 0x3, false));
   // Leniency works in one direction: a null second argument is excused, but a null first argument
   // against a filled second one still counts as a difference, as the next check shows.
   EXPECT_TRUE(Brask::AreEqualAnysInt(one.GetPtr(), nullptr, 0x3, true));
   EXPECT_FALSE(Brask::AreEqualAnysInt(nullptr, one.GetPtr(), 0x3, true));
   Halvek::Ref<Brask::Array<long>> longs = new Brask::Array<long>();
   longs->Append(1);
   // Both arrays hold one element, so the differing element type is what makes them unequal.
   EXPECT_FALSE(Brask::AreEqualAnysInt(one.GetPtr(), longs.GetPtr(), 0x1, false));
   Brask::PropertyDiffSet diffs;
   Brask::DiffAnyPropertiesInt(one.GetPtr(), empty.GetPtr(), "p", ".names", 0x3, diffs);
   // The reported path is the prefix "p" and the suffix ".names" joined as they are, so the dot
   // has to come with the suffix.
   EXPECT_EQ(diffs.GetChanged(), std::vector<std::string>{"p.names"});
}

TEST(ValuesTest, ArraysOfValuesGiveAndTakeBoxedElements) {
   Halvek::Ref<Brask::Array<int>> ints = new Brask::Array<int>();
   Halvek::Ref<Brask::Any> seven = new Brask::Primitive<int>(7);
   // The array stores a plain int: AppendAny takes the 7 out of its box, and GetAnyAt below puts
   // it into a box again.
   ints->AppendAny(seven.GetPtr());
   EXPECT_EQ((*ints)[0], 7);
   EXPECT_EQ(dynamic_cast<Brask::Primitive<int>*>(ints->GetAnyAt(0).GetPtr())->GetValue(), 7);
   Halvek::Ref<Brask::Any> text = new Brask::Primitive<std::string>("x");
   // A box of the wrong type and a null box raise different exceptions, so a caller can tell them
   // apart.
   EXPECT_THROW(ints->AppendAny(text.GetPtr()), Halvek::TypeMismatchException);
   EXPECT_THROW(ints->AppendAny(nullptr), Halvek::InvalidArgumentException);
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> refs = new Brask::DataArray<Brask::MoRef>();
   // An array of references applies the same type check to objects, and the refused element is not
   // added: the text below shows just the one appended afterwards.
   EXPECT_THROW(refs->AppendAny(text.GetPtr()), Halvek::TypeMismatchException);
   refs->AppendAny(new Brask::MoRef("ostra.Task", "t"));
   EXPECT_EQ(Brask::ToString(refs.GetPtr()), "['ostra.Task:t']");
}

TEST(ValuesTest, StubWithoutMethodObjectRaisesNotSupported) {
   class Probe : public Brask::StubImpl {
   public:
      Probe() : Brask::StubImpl(new Brask::MoRef("t", "1"), nullptr, nullptr) {}
      Brask::ManagedObjectType* _GetType() const override { return nullptr; }
   };
   Halvek::Ref<Probe> probe = new Probe();
   std::vector<Halvek::Ref<Brask::Any>> args;
   // With neither a method nor an adapter there is nothing to call, and the stub answers with a
   // fault instead of following a null pointer.
   EXPECT_THROW(probe->_Invoke_Task(nullptr, args), Brask::Fault::NotSupported::Exception);
}

// Answers every call with its first argument, or raises when it has none.
class EchoAdapter : public Brask::StubAdapter {
public:
   void Invoke(Brask::MoRef*, Brask::ManagedMethod*, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext*) override {
      // Counted before the argument check, so a call that raises is counted too.
      ++calls;
      if (args.empty()) {
         Brask::ThrowInvalidArgument("args");
      }
      // The result shares the argument's object; no copy is made.
      result = args[0];
   }
   int calls = 0;
};

// A started call reports success and failure through the completion. A null method is the
// exception to this: it raises straight to the caller.
TEST(ValuesTest, StartedCallHandsItsOutcomeToTheCompletionAndNeverThrowsIt) {
   class Probe : public Brask::StubImpl {
   public:
      explicit Probe(Brask::StubAdapter* adapter) : Brask::StubImpl(new Brask::MoRef("t", "1"), adapter, nullptr) {}
      Brask::ManagedObjectType* _GetType() const override { return nullptr; }
   };
   Halvek::Ref<EchoAdapter> adapter = new EchoAdapter();
   Halvek::Ref<Probe> probe = new Probe(adapter.GetPtr());
   Brask::ManagedMethod method(nullptr, 0, nullptr, nullptr);
   std::vector<std::string> seen;
   Halvek::System::ScheduledItem* seenItem = nullptr;
   Brask::InvokeCompletion done = [&](Halvek::System::ScheduledItem* item, Halvek::Exception* e, Brask::Any* result) {
      seenItem = item;
      // The exception pointer is null on success, so it is tested first; the result is turned into
      // text only when no exception came.
      seen.push_back(e != nullptr ? std::string("raised") : Brask::ToString(result));
   };
   Halvek::Ref<Halvek::System::ScheduledItem> item;
   std::vector<Halvek::Ref<Brask::Any>> args{new Brask::Primitive<int>(7)};
   probe->_StartInvoke_Task(&method, args, done, item);
   ASSERT_TRUE(item);
   // The adapter answers within the call, so the item has already run when _StartInvoke_Task
   // returns and Cancel has nothing left to stop.
   EXPECT_TRUE(item->HasRun());
   EXPECT_FALSE(item->Cancel());
   EXPECT_EQ(seenItem, item.GetPtr());
   std::vector<Halvek::Ref<Brask::Any>> none;
   EXPECT_NO_THROW(probe->_StartInvoke_Task(&method, none, done, item));
   // With an empty completion the failure has nowhere to go and is dropped, still without reaching
   // the caller.
   EXPECT_NO_THROW(probe->_StartInvoke_Task(&method, none, Brask::InvokeCompletion(), item));
   // Three calls leave two entries: "7" from the first, "raised" from the second, and nothing from
   // the one with an empty completion.
   EXPECT_EQ(seen, (std::vector<std::string>{"7", "raised"}));
   EXPECT_EQ(adapter->calls, 3);
   EXPECT_THROW(probe->_StartInvoke_Task(nullptr, args, done, item), Brask::Fault::NotSupported::Exception);
   // The count stays at 3, so the null method was refused before the adapter was reached.
   EXPECT_EQ(adapter->calls, 3);
}

TEST(ValuesTest, AdapterRefusesNullReferenceAndMethod) {
   Halvek::Ref<Brask::LocalStubAdapter> adapter = new Brask::LocalStubAdapter();
   std::vector<Halvek::Ref<Brask::Any>> args;
   Halvek::Ref<Brask::Any> result;
   Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef("t", "1");
   EXPECT_THROW(adapter->Invoke(nullptr, nullptr, args, result, nullptr), Brask::Fault::InvalidArgument::Exception);
   // The reference is valid here, which leaves the null method as the reason for the fault.
   EXPECT_THROW(adapter->Invoke(ref.GetPtr(), nullptr, args, result, nullptr), Brask::Fault::InvalidArgument::Exception);
   EXPECT_THROW(adapter->RegisterObject(nullptr), Brask::Fault::InvalidArgument::Exception);
}

TEST(ValuesTest, FaultTextMasksNothingButSecrets) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = "disk offline";
   // The plain formatter prints unset optional fields as "unset", inherited fields before the
   // type's own, and puts string values in quotes.
   EXPECT_EQ(Brask::ToString(fault.GetPtr()), "(trisk.fault.SystemError) { faultCause = unset, faultMessage = unset, "
                                               "reason = \"disk offline\" }");
}

TEST(ValuesTest, SkipUnsetTextLeavesUnsetFieldsOutAtEveryDepth) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   // A required field always counts as set.
   EXPECT_EQ(Brask::SkipUnsetFormatter(fault.GetPtr()).ToString(), "(trisk.fault.SystemError) { reason = \"\" }");
   fault->reason = "disk offline";
   Halvek::Ref<Brask::Fault::SystemError> cause = new Brask::Fault::SystemError();
   // The cause has unset fields of its own, so the expected text shows them being left out inside
   // a nested object and inside an array element as well.
   fault->faultCause = cause;
   Halvek::Ref<Brask::DataArray<Brask::Fault::SystemError>> faults = new Brask::DataArray<Brask::Fault::SystemError>();
   faults->Append(fault.GetPtr());
   EXPECT_EQ(Brask::SkipUnsetFormatter(faults.GetPtr()).ToString(),
             "[(trisk.fault.SystemError) { faultCause = (trisk.fault.SystemError) { reason = \"\" }, "
             "reason = \"disk offline\" }]");
   EXPECT_EQ(Brask::SkipUnsetFormatter(nullptr).ToString(), "null");
}

TEST(ValuesTest, ObjectContentHoldsNamedPropertyValues) {
   Halvek::Ref<Brask::Core::PropertyCollector::ObjectContent> content = new Brask::Core::PropertyCollector::ObjectContent();
   content->object = new Brask::MoRef("ostra.HostSystem", "host-1");
   Halvek::Ref<Brask::PropertyValue> value = new Brask::PropertyValue();
   value->name = "name";
   value->value = new Brask::Primitive<std::string>("node-1");
   // GetProperties gives an array to append to even though none was assigned to the new object.
   content->GetProperties()->Append(value.GetPtr());
   EXPECT_EQ(Brask::ToString(content.GetPtr()),
             "(trisk.query.PropertyCollector.ObjectContent) { object = 'ostra.HostSystem:host-1', properties = "
             "[(trisk.PropertyValue) { name = \"name\", value = \"node-1\" }] }");
   Halvek::Ref<Brask::Any> copy = content->_Clone();
   // The copy is a separate object, so this equality comes from comparing contents, including the
   // nested reference and the boxed string.
   EXPECT_TRUE(content->_IsEqual(copy.GetPtr(), false));
}

} // namespace
