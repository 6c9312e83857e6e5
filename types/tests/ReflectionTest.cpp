/*
 * Exercises the descriptor functions that reach a data object's fields by numeric index: testing,
 * reading, writing, swapping and resetting, plus the two factories. The fixture pairs the
 * descriptor of Sample with a fresh instance; tests write through the descriptor or the member and
 * read back through the other. Values cross as untyped pointers, so the pointee must match the
 * field's kind: a plain value for optional ints, strings and times, Halvek::Optional for an
 * optional boolean, a Ref to Any for objects and arrays. The last two tests repeat the rules on
 * library types with literal indexes.
 */
#include "trisk-fixture/fixture.h"
#include "ostra/host-storage.h"
#include "quarnmgmt-types/quarn/host/host.h"

#include <gtest/gtest.h>

namespace {

using Trisk::Fixture::Sample;
using Halvek::System::DateTime;

// Field indexes of Sample.
enum : std::uint32_t {
   // The indexes follow the order of Sample's own field records and leave out its two inherited
   // fields, so DISK is 0 here but sits at position 2 in the type's full field walk. FIELD_COUNT
   // is one past the last own field.
   DISK = 0, ELIGIBLE = 1, MESSAGE = 2, STATE = 3, PERCENT = 4, ESTIMATE = 5, STARTED = 6, RATIO = 7, COUNT = 8,
   SIZE = 9, WHEN = 10, FLAG = 11, RATIO_OPT = 12, BLOB = 13, HOST = 14, CACHE_DISKS = 15, NAMES = 16, SIZES = 17,
   HOSTS = 18, PASSWORD = 19, TOKEN = 20, NAMESPACE = 21, CHILD = 22, FIELD_COUNT = 23,
};

class ReflectionTest : public ::testing::Test {
protected:
   const Brask::DataTypeInfo* d = Brask::GetDoType<Sample>()->GetDescriptor();
   // Google Test builds a new fixture for each test, so a value written by one test is not seen by
   // the next.
   Halvek::Ref<Sample> s = new Sample();
};

TEST_F(ReflectionTest, IsFieldSetAfterDefaultConstruction) {
   for (std::uint32_t i = 0; i < FIELD_COUNT + 3; ++i) {
      // HOST is missing from this list although its record has no optional flag: a reference
      // counts as set only once it is non-null. Required values such as DISK are set from the
      // start, even when empty. Indexes 23 to 25 lie past the last field and answer true.
      bool required = i == DISK || i == ELIGIBLE || i == RATIO || i == COUNT || i == SIZE || i == WHEN ||
                      i == BLOB || i == TOKEN || i >= FIELD_COUNT;
      EXPECT_EQ(d->isFieldSet(s.GetPtr(), i), required) << i;
   }
}

TEST_F(ReflectionTest, GetFieldPtrNeverCreates) {
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), DISK), &s->disk);
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), ELIGIBLE), &s->eligible);
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), BLOB), &s->blob);
   // Unset optionals, null references and absent arrays all answer null here. The check on
   // cacheDisks below shows that asking this way leaves the member null, unlike getField, which
   // creates the array.
   for (std::uint32_t i : {MESSAGE, STATE, PERCENT, ESTIMATE, STARTED, FLAG, HOST, CACHE_DISKS, NAMES, CHILD}) {
      EXPECT_EQ(d->getFieldPtr(s.GetPtr(), i), nullptr) << i;
   }
   EXPECT_EQ(s->cacheDisks, nullptr);
   s->GetNames();
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), NAMES), nullptr);   // empty array
   s->names->Append("x");
   // The returned pointer is untyped, so it is compared with the Any part of the array; a base
   // part need not share the address of the whole object.
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), NAMES), static_cast<Brask::Any*>(s->names.GetPtr()));
   s->host = new Brask::MoRef("ostra.HostSystem", "h");
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), HOST), static_cast<Brask::Any*>(s->host.GetPtr()));
}

TEST_F(ReflectionTest, SetThenResetOptionalInt) {
   int value = 42;
   d->setField(s.GetPtr(), PERCENT, &value);
   EXPECT_TRUE(d->isFieldSet(s.GetPtr(), PERCENT));
   EXPECT_EQ(*static_cast<int*>(d->getFieldPtr(s.GetPtr(), PERCENT)), 42);
   d->resetField(s.GetPtr(), PERCENT);
   EXPECT_FALSE(d->isFieldSet(s.GetPtr(), PERCENT));
   // Reset clears only the set flag and leaves 42 in storage, and getField copies the value
   // without reporting the flag. A caller has to ask isFieldSet first to tell a stale value from a
   // real one.
   int out = 0;
   d->getField(s.GetPtr(), PERCENT, &out);
   EXPECT_EQ(out, 42);
}

TEST_F(ReflectionTest, ScalarKindsRoundTrip) {
   std::string text = "dev.5";
   d->setField(s.GetPtr(), DISK, &text);
   bool yes = true;
   d->setField(s.GetPtr(), ELIGIBLE, &yes);
   long size = 99;
   d->setField(s.GetPtr(), SIZE, &size);
   DateTime when = DateTime::FromUtcSeconds(5);
   d->setField(s.GetPtr(), STARTED, &when);
   Brask::Binary blob = {9, 8};
   d->setField(s.GetPtr(), BLOB, &blob);
   // The state field takes and returns plain text through the descriptor, and an optional field
   // such as STARTED takes the bare value and becomes set by the write.
   std::string state = "Wiping";
   d->setField(s.GetPtr(), STATE, &state);
   EXPECT_EQ(s->disk, "dev.5");
   EXPECT_TRUE(s->eligible);
   EXPECT_EQ(s->size, 99);
   EXPECT_TRUE(s->started.IsSet());
   EXPECT_EQ(s->started.GetValue().GetUtcTime(), when.GetUtcTime());
   EXPECT_EQ(s->blob, blob);
   EXPECT_EQ(s->state.GetValue(), "Wiping");
   std::string outText;
   d->getField(s.GetPtr(), STATE, &outText);
   EXPECT_EQ(outText, "Wiping");
   DateTime outWhen;
   d->getField(s.GetPtr(), STARTED, &outWhen);
   EXPECT_EQ(outWhen, when);
}

TEST_F(ReflectionTest, OptionalBooleanTravelsWithItsState) {
   // Starts out as set and true, so the read has to overwrite the state too and not just skip an
   // unset field.
   Halvek::Optional<bool> out(true);
   d->getField(s.GetPtr(), FLAG, &out);
   EXPECT_FALSE(out.IsSet());
   Halvek::Optional<bool> no(false);
   d->setField(s.GetPtr(), FLAG, &no);
   EXPECT_TRUE(s->flag.IsSet());
   EXPECT_FALSE(s->flag.GetValue());
   EXPECT_TRUE(d->isFieldSet(s.GetPtr(), FLAG));
   // For an optional boolean the pointer leads to the Optional itself, while for the optional int
   // PERCENT it leads to the bare int. Casting one like the other would misread memory.
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), FLAG), &s->flag);
}

TEST_F(ReflectionTest, SetFieldOnAnObjectMemberNarrows) {
   Halvek::Ref<Brask::Any> message = new Brask::LocalizableMessage();
   d->setField(s.GetPtr(), MESSAGE, &message);
   EXPECT_EQ(s->message.GetPtr(), message.GetPtr());
   // Two owners: the local reference and the member. The write shares the object and does not copy
   // it.
   EXPECT_EQ(message->GetRefCount(), 2);
   Halvek::Ref<Brask::Any> wrong = new Brask::KeyAnyValue();
   EXPECT_THROW(d->setField(s.GetPtr(), MESSAGE, &wrong), Halvek::TypeMismatchException);
   // The type check comes before the assignment, so a refused write leaves the old message in
   // place.
   EXPECT_EQ(s->message.GetPtr(), message.GetPtr());
   Halvek::Ref<Brask::Any> none;
   d->setField(s.GetPtr(), MESSAGE, &none);
   EXPECT_EQ(s->message, nullptr);
   // Arrays are told apart by element type: an array of strings is refused for SIZES, an array of
   // longs is taken as it is.
   Halvek::Ref<Brask::Any> strings = new Brask::Array<std::string>();
   EXPECT_THROW(d->setField(s.GetPtr(), SIZES, &strings), Halvek::TypeMismatchException);
   Halvek::Ref<Brask::Any> longs = new Brask::Array<long>();
   d->setField(s.GetPtr(), SIZES, &longs);
   EXPECT_EQ(s->sizes.GetPtr(), longs.GetPtr());
}

TEST_F(ReflectionTest, GetFieldOfAnArrayCreatesAnEmptyOne) {
   Halvek::Ref<Brask::Any> out;
   d->getField(s.GetPtr(), CACHE_DISKS, &out);
   ASSERT_NE(out, nullptr);
   EXPECT_EQ(out.GetPtr(), static_cast<Brask::Any*>(s->cacheDisks.GetPtr()));
   // Reading created the array, yet an empty array still counts as unset, so the read does not
   // change what isFieldSet answers. The host read below shows that a single object is not created
   // the same way.
   EXPECT_FALSE(d->isFieldSet(s.GetPtr(), CACHE_DISKS));
   EXPECT_EQ(d->getFieldPtr(s.GetPtr(), CACHE_DISKS), nullptr);
   Halvek::Ref<Brask::Any> host;
   d->getField(s.GetPtr(), HOST, &host);
   EXPECT_EQ(host, nullptr);
}

TEST_F(ReflectionTest, SwapOptionalIntExchangesState) {
   Halvek::Optional<int> partner(7);
   d->swapField(s.GetPtr(), PERCENT, &partner);
   EXPECT_TRUE(s->percent.IsSet());
   EXPECT_EQ(s->percent.GetValue(), 7);
   EXPECT_FALSE(partner.IsSet());
   Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef("ostra.HostSystem", "h");
   Brask::MoRef* raw = ref.GetPtr();
   d->swapField(s.GetPtr(), HOST, &ref);
   EXPECT_EQ(s->host.GetPtr(), raw);
   EXPECT_EQ(ref, nullptr);
   // A count of 1 shows that the pointers changed places; a copy would have left a second
   // reference behind.
   EXPECT_EQ(raw->GetRefCount(), 1);
   std::string text = "swapped";
   d->swapField(s.GetPtr(), DISK, &text);
   EXPECT_EQ(s->disk, "swapped");
   EXPECT_EQ(text, "");
}

TEST_F(ReflectionTest, ResetFieldReleasesReferences) {
   s->message = new Brask::LocalizableMessage();
   s->GetNames()->Append("x");
   d->resetField(s.GetPtr(), MESSAGE);
   d->resetField(s.GetPtr(), NAMES);
   EXPECT_EQ(s->message, nullptr);
   EXPECT_EQ(s->names, nullptr);
   // A required index is left alone.
   s->disk = "kept";
   d->resetField(s.GetPtr(), DISK);
   EXPECT_EQ(s->disk, "kept");
}

TEST_F(ReflectionTest, FactoriesReturnUnownedObjects) {
   // A new instance has a count of 0 and no owner. The short-lived Ref in the braces below takes
   // it over and releases it at the end of the block; without that the object would leak.
   Brask::DynamicData* raw = d->createInstance();
   EXPECT_EQ(raw->GetRefCount(), 0);
   EXPECT_NE(dynamic_cast<Sample*>(raw), nullptr);
   { Halvek::Ref<Brask::DynamicData> take(raw); }
   Brask::ArrayBase* array = d->createArray();
   EXPECT_EQ(array->GetRefCount(), 0);
   EXPECT_NE(dynamic_cast<Brask::DataArray<Sample>*>(array), nullptr);
   { Halvek::Ref<Brask::ArrayBase> take(array); }
}

TEST_F(ReflectionTest, TypeWalksInheritedFieldsFirst) {
   const Brask::DataObjectType* type = Brask::GetDoType<Sample>();
   const std::vector<Brask::Field>& fields = type->GetFields();
   // Two inherited fields plus 23 own ones give 25, inherited first.
   ASSERT_EQ(fields.size(), 2u + FIELD_COUNT);
   EXPECT_STREQ(fields[0].GetName(), "baseName");
   EXPECT_EQ(fields[0].owner, Brask::GetDoType<Trisk::Fixture::Base>());
   EXPECT_STREQ(fields[2].GetName(), "disk");
   const Brask::Field* baseCount = type->FindField("baseCount");
   ASSERT_NE(baseCount, nullptr);
   int n = 12;
   // A Field record carries its owner, so the type can write a field of the base, which Sample's
   // own index-based descriptor does not cover.
   type->SetField(s.GetPtr(), *baseCount, &n);
   EXPECT_EQ(s->baseCount.GetValue(), 12);
   EXPECT_TRUE(type->IsFieldSet(s.GetPtr(), *baseCount));
   EXPECT_EQ(type->FindField("namespace")->GetKind(), Brask::ValueKind::String);
   EXPECT_EQ(type->FindField("host")->GetKind(), Brask::ValueKind::MoRef);
   EXPECT_TRUE(type->FindField("password")->IsSecret());
   Halvek::Ref<Brask::DynamicData> made = type->CreateInstance();
   EXPECT_EQ(made->_GetDataType(), type);
}

TEST_F(ReflectionTest, TypeMismatchNamesTheExpectedAndTheActualClass) {
   Halvek::Ref<Brask::Any> wrong = new Brask::KeyAnyValue();
   try {
      d->setField(s.GetPtr(), MESSAGE, &wrong);
      // Reached only when setField returns normally, so a missing exception fails the test instead
      // of passing unnoticed.
      FAIL() << "no mismatch";
   } catch (const Halvek::TypeMismatchException& e) {
      EXPECT_STREQ(e.what(), "Type mismatch: expected Brask::LocalizableMessage, actual Brask::KeyAnyValue");
   }
}

TEST(ReflectionWorkedValues, WipeDiskStatusAfterDefaultConstruction) {
   using Ostra::Quarn::Host::WipeDiskStatus;
   const Brask::DataTypeInfo* d = Brask::GetDoType<WipeDiskStatus>()->GetDescriptor();
   Halvek::Ref<WipeDiskStatus> w = new WipeDiskStatus();
   for (std::uint32_t i = 0; i < 12; ++i) {
      // The type has eight fields: 0 and 1 are required, 2 to 7 optional. Indexes 8 to 11 are out
      // of range and count as set.
      EXPECT_EQ(d->isFieldSet(w.GetPtr(), i), i < 2 || i >= 8) << i;
   }
   EXPECT_EQ(d->getFieldPtr(w.GetPtr(), 0), &w->disk);
   EXPECT_EQ(d->getFieldPtr(w.GetPtr(), 1), &w->eligible);
   for (std::uint32_t i = 2; i < 8; ++i) {
      EXPECT_EQ(d->getFieldPtr(w.GetPtr(), i), nullptr) << i;
   }
   int value = 42;
   d->setField(w.GetPtr(), 4, &value);
   EXPECT_TRUE(d->isFieldSet(w.GetPtr(), 4));
   EXPECT_EQ(*static_cast<int*>(d->getFieldPtr(w.GetPtr(), 4)), 42);
   d->resetField(w.GetPtr(), 4);
   EXPECT_FALSE(d->isFieldSet(w.GetPtr(), 4));
   int out = 0;
   d->getField(w.GetPtr(), 4, &out);
   EXPECT_EQ(out, 42);
   // All eight slots are filled: the type has own and optional fields.
   EXPECT_NE(d->getField, nullptr);
   EXPECT_NE(d->swapField, nullptr);
   EXPECT_NE(d->resetField, nullptr);
}

TEST(ReflectionWorkedValues, DiskMappingCreationSpecArraysStayUnsetWhenEmpty) {
   using Ostra::Quarn::Host::DiskMappingCreationSpec;
   const Brask::DataTypeInfo* d = Brask::GetDoType<DiskMappingCreationSpec>()->GetDescriptor();
   Halvek::Ref<DiskMappingCreationSpec> spec = new DiskMappingCreationSpec();
   EXPECT_FALSE(d->isFieldSet(spec.GetPtr(), 0));
   EXPECT_FALSE(d->isFieldSet(spec.GetPtr(), 1));
   EXPECT_FALSE(d->isFieldSet(spec.GetPtr(), 2));
   // Index 3 is the only one of the four that is set right after construction.
   EXPECT_TRUE(d->isFieldSet(spec.GetPtr(), 3));
   Halvek::Ref<Brask::Any> out;
   d->getField(spec.GetPtr(), 1, &out);
   ASSERT_NE(spec->cacheDisks, nullptr);
   EXPECT_EQ(out.GetPtr(), static_cast<Brask::Any*>(spec->cacheDisks.GetPtr()));
   EXPECT_FALSE(d->isFieldSet(spec.GetPtr(), 1));
   EXPECT_EQ(d->getFieldPtr(spec.GetPtr(), 1), nullptr);
}

} // namespace
