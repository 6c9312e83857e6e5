/*
 * Checks how SoapReturnField derives the type, name, flags and version of a result element from a
 * method's record. A declared type is passed through, a generic one is replaced by the runtime's
 * shared record, and a method without a result yields no type. A property in place of a method
 * ends the process.
 */
#include "serializeresult.h"

#include "brask/Type.h"
#include "brask/TypeInfo.h"

#include <gtest/gtest.h>

namespace QuarnPerfQuery {
namespace {

// A unit's own record of the generic type, as a generated unit may carry one.
const Brask::TypeInfo kUnitAnyType = {Brask::KIND_ANY, "anyType", "anyType", "trisk.version.version0"};

// The result always carries a version, even with a null type, so the test for a method that
// returns nothing can show that the field drops it.
Brask::MethodInfo MethodReturning(const Brask::TypeInfo* type, std::uint32_t flags) {
   Brask::MethodInfo info{};
   info.name = "probe";
   info.wsdlName = "Probe";
   info.result = {type, flags, nullptr, nullptr, "trisk.version.version0"};
   return info;
}

TEST(SoapReturnFieldTest, TheQueryResultIsWrittenAsItsDeclaredArray) {
   const Brask::ManagedMethod* method = GetQueryPerfMethod();
   const SoapReturnField field(method);
   EXPECT_EQ(field.GetType(), method->GetMethodInfo()->result.type);
   EXPECT_STREQ(field.GetName(), "returnval");
   EXPECT_EQ(field.GetFlags(), method->GetMethodInfo()->result.flags);
}

TEST(SoapReturnFieldTest, AResultOfNoParticularTypeIsTheGenericType) {
   const Brask::MethodInfo info = MethodReturning(&kUnitAnyType, Brask::FLAG_ARRAY);
   const Brask::ManagedMethod method(nullptr, 0, &info, nullptr);
   const SoapReturnField field(&method);
   // The addresses are compared: kUnitAnyType is a separate object of the same kind, so the field
   // must recognise it by content and not by pointer.
   EXPECT_EQ(field.GetType(), &Brask::gAnyTypeInfo);
   EXPECT_EQ(field.GetFlags(), static_cast<std::uint32_t>(Brask::FLAG_ARRAY));
   EXPECT_STREQ(field.GetVersion(), "trisk.version.version0");
}

TEST(SoapReturnFieldTest, AMethodThatReturnsNothingHasNoType) {
   const Brask::MethodInfo info = MethodReturning(nullptr, 0);
   const Brask::ManagedMethod method(nullptr, 0, &info, nullptr);
   const SoapReturnField field(&method);
   EXPECT_EQ(field.GetType(), nullptr);
   EXPECT_EQ(field.GetFlags(), 0u);
   EXPECT_EQ(field.GetVersion(), nullptr);
}

TEST(SoapReturnFieldDeathTest, IsNeverMadeForAProperty) {
   ::testing::FLAGS_gtest_death_test_style = "threadsafe";
   const Brask::PropertyInfo property = {&Brask::gStringTypeInfo, 0, "name", nullptr, nullptr};
   // This method object has a property record and no method record, so there is no result to
   // describe.
   const Brask::ManagedMethod method(nullptr, 0, nullptr, &property);
   EXPECT_DEATH(SoapReturnField{&method}, "^NOT_REACHED perfsvc/perfquery/serializeresult:[0-9]+\n$");
}

} // namespace
} // namespace QuarnPerfQuery
