/*
 * Checks that the forms of an enumeration agree: the string constants, the C++ enumerators and the
 * runtime EnumType. An enumerator's number is its index in the descriptor's list of names, and the
 * conversions rest on that. The functions from GetFuncs box single values and convert whole arrays
 * between numbers and names. They report an object of the wrong class as a type mismatch, and
 * null, an unknown name or an unknown number as an invalid argument.
 */
#include "quarnmgmt-types/quarn/cluster/cluster.h"
#include "trisk-fixture/fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Ostra::Quarn::Cluster::ComplianceResourceCheckStatusType;
using Ostra::Quarn::Cluster::ResourceQueryType;
using Trisk::Fixture::WipeState;

// A constant's name is the type name and the value name in upper case, so a value that repeats its
// type name gives a doubled prefix. The text keeps the exact case, as in "inProgress".
TEST(EnumTest, U6ConstantsHoldTheValueNamesExactly) {
   namespace C = Ostra::Quarn::Cluster;
   EXPECT_STREQ(C::COMPLIANCERESOURCECHECKSTATUSTYPE_UNINITIALIZED, "uninitialized");
   EXPECT_STREQ(C::COMPLIANCERESOURCECHECKSTATUSTYPE_INPROGRESS, "inProgress");
   EXPECT_STREQ(C::COMPLIANCERESOURCECHECKSTATUSTYPE_COMPLIANCERESOURCECHECKSTATUSTYPE_UNKNOWN,
                "ComplianceResourceCheckStatusType_Unknown");
   EXPECT_STREQ(C::COMPLIANCERESOURCECHECKSTATUSTYPE_COMPLETED, "completed");
   EXPECT_STREQ(C::COMPLIANCERESOURCECHECKSTATUSTYPE_ABORTED, "aborted");
   EXPECT_STREQ(C::RESOURCEQUERYTYPE_RESOURCEQUERYTYPE_UNKNOWN, "ResourceQueryType_Unknown");
   EXPECT_STREQ(C::RESOURCEQUERYTYPE_COMPLIANCE, "compliance");
   EXPECT_STREQ(C::RESOURCEQUERYTYPE_DECOMMISSION, "decommission");
}

TEST(EnumTest, ValueListPointsToTheConstantsInOrder) {
   Brask::EnumType* type = Brask::GetEnumType<ComplianceResourceCheckStatusType>();
   ASSERT_EQ(type->GetValueCount(), 5u);
   const char* const* values = type->GetDescriptor()->values;
   // EXPECT_EQ on two char pointers compares addresses, so the list must point to the constants
   // themselves; equal text elsewhere would fail.
   EXPECT_EQ(values[0], Ostra::Quarn::Cluster::COMPLIANCERESOURCECHECKSTATUSTYPE_UNINITIALIZED);
   EXPECT_EQ(values[2], Ostra::Quarn::Cluster::COMPLIANCERESOURCECHECKSTATUSTYPE_COMPLIANCERESOURCECHECKSTATUSTYPE_UNKNOWN);
   // The list ends with a null pointer that the count of 5 does not include.
   EXPECT_EQ(values[5], nullptr);
   EXPECT_EQ(static_cast<std::uint32_t>(ComplianceResourceCheckStatusType::completed), 3u);
   EXPECT_EQ(type->GetValue("aborted"), 4u);
   EXPECT_STREQ(type->GetValueName(1), "inProgress");
   EXPECT_EQ(Brask::GetEnumType<ResourceQueryType>()->GetValue("decommission"), 2u);
}

TEST(EnumTest, NestedEnumerationConstantsLiveInTheClass) {
   EXPECT_STREQ(Trisk::Fixture::Sample::TRAFFICTYPE_QUARN, "quarn");
   EXPECT_STREQ(Trisk::Fixture::Sample::TRAFFICTYPE_DELETE, "delete");
   // The enumerator has a trailing underscore because delete is a C++ keyword; the text of the
   // value remains "delete".
   EXPECT_EQ(static_cast<int>(Trisk::Fixture::Sample::TrafficType::delete_), 2);
   EXPECT_STREQ(Brask::GetEnumType<Trisk::Fixture::Sample::TrafficType>()->GetName(),
                "trisk.fixture.Sample.TrafficType");
}

TEST(EnumTest, BoxAndUnbox) {
   // These functions take plain numbers, so a caller can handle an enumeration without knowing its
   // C++ type.
   const Brask::EnumFuncs& f = Brask::GetEnumType<WipeState>()->GetFuncs();
   Halvek::Ref<Brask::Any> boxed = f.boxEnum(2);
   EXPECT_EQ(boxed->GetRefCount(), 1);
   EXPECT_EQ(f.unboxEnum(boxed.GetPtr()), 2u);
   EXPECT_STREQ(Brask::GetEnumType<WipeState>()->GetValueName(f.unboxEnum(boxed.GetPtr())), "WipeState_Unknown");
   // The number is the same, but an integer box is not an enumeration box, so it is refused. Null
   // is reported differently, as an invalid argument.
   Halvek::Ref<Brask::Any> other = new Brask::Primitive<int>(2);
   EXPECT_THROW(f.unboxEnum(other.GetPtr()), Halvek::TypeMismatchException);
   EXPECT_THROW(f.unboxEnum(nullptr), Brask::Fault::InvalidArgument::Exception);
   Halvek::Ref<Brask::Any> same = f.boxEnum(2);
   EXPECT_TRUE(boxed->_IsEqual(same.GetPtr(), false));
   Brask::PropertyDiffSet diffs;
   Halvek::Ref<Brask::Any> three = f.boxEnum(3);
   // A boxed value has no fields to enter, so the given path is reported unchanged.
   boxed->_DiffProperties(three.GetPtr(), "p", diffs);
   EXPECT_EQ(diffs.GetChanged(), std::vector<std::string>{"p"});
}

// Converts four names to enumerators and back. Order and spelling must survive, and
// "WipeState_Unknown" must become 2 on the way.
TEST(EnumTest, NamesRoundTripThroughIntegers) {
   Brask::EnumType* type = Brask::GetEnumType<WipeState>();
   const Brask::EnumFuncs& f = type->GetFuncs();
   Halvek::Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>();
   for (const char* n : {"Success", "Failure", "WipeState_Unknown", "Wiping"}) {
      names->Append(n);
   }
   Halvek::Ref<Brask::Any> ints = f.stringsToEnumArray(names.GetPtr(), type);
   auto* values = dynamic_cast<Brask::Array<WipeState>*>(ints.GetPtr());
   ASSERT_NE(values, nullptr);
   EXPECT_EQ((*values)[0], WipeState::Success);
   EXPECT_EQ(static_cast<int>((*values)[2]), 2);
   Halvek::Ref<Brask::Any> back;
   f.enumArrayToStrings(ints.GetPtr(), type, back);
   auto* strings = dynamic_cast<Brask::Array<std::string>*>(back.GetPtr());
   ASSERT_NE(strings, nullptr);
   EXPECT_EQ(strings->GetValues(), names->GetValues());
}

// No elements must give an empty array and not null, in both directions, so callers can read the
// length without a null check.
TEST(EnumTest, EmptyArraysConvertToEmptyArrays) {
   Brask::EnumType* type = Brask::GetEnumType<WipeState>();
   const Brask::EnumFuncs& f = type->GetFuncs();
   Halvek::Ref<Brask::Any> empty = f.createEnumArray();
   Halvek::Ref<Brask::Any> out;
   f.enumArrayToStrings(empty.GetPtr(), type, out);
   ASSERT_NE(out, nullptr);
   EXPECT_EQ(dynamic_cast<Brask::Array<std::string>*>(out.GetPtr())->GetLength(), 0u);
   Halvek::Ref<Brask::Array<std::string>> none = new Brask::Array<std::string>();
   Halvek::Ref<Brask::Any> ints = f.stringsToEnumArray(none.GetPtr(), type);
   EXPECT_EQ(dynamic_cast<Brask::Array<WipeState>*>(ints.GetPtr())->GetLength(), 0u);
}

TEST(EnumTest, EnumArrayToStringsPublishesOnlyACompleteResult) {
   Brask::EnumType* type = Brask::GetEnumType<WipeState>();
   const Brask::EnumFuncs& f = type->GetFuncs();
   Halvek::Ref<Brask::Array<WipeState>> bad = new Brask::Array<WipeState>();
   bad->Append(WipeState::Wiping);
   // An enum class can hold a number that has no enumerator, so the converter has to check the
   // range itself. The valid first element makes the failure come after part of the work is done.
   bad->Append(static_cast<WipeState>(17));
   // A recognisable earlier value shows whether a failed conversion touched the output. The result
   // must be built aside and assigned last.
   Halvek::Ref<Brask::Any> out = new Brask::Primitive<int>(5);
   Brask::Any* before = out.GetPtr();
   EXPECT_THROW(f.enumArrayToStrings(bad.GetPtr(), type, out), Brask::Fault::InvalidArgument::Exception);
   EXPECT_EQ(out.GetPtr(), before);
   Halvek::Ref<Brask::Array<int>> wrong = new Brask::Array<int>();
   EXPECT_THROW(f.enumArrayToStrings(wrong.GetPtr(), type, out), Halvek::TypeMismatchException);
   EXPECT_EQ(out.GetPtr(), before);
   Halvek::Ref<Brask::Array<std::string>> unknown = new Brask::Array<std::string>();
   // In the other direction, a name that is not in the list is refused.
   unknown->Append("Exploded");
   EXPECT_THROW(f.stringsToEnumArray(unknown.GetPtr(), type), Brask::Fault::InvalidArgument::Exception);
}

} // namespace
