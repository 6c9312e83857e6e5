/*
 * Checks that an optional keeps its set state apart from its stored value: a value can be read
 * while unset, survives Unset, and is ignored when two unset optionals are compared.
 */
#include "halvek/DateTime.h"
#include "halvek/Optional.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HalvekOptionalTest : public ::testing::Test {};

TEST_F(HalvekOptionalTest, DefaultIsUnsetWithDefaultValue) {
   Halvek::Optional<int> number;
   EXPECT_FALSE(number.IsSet());
   EXPECT_EQ(number.GetValue(), 0);
   // The pointer is null while unset, although GetValue still returns a default.
   EXPECT_EQ(number.GetValuePtr(), nullptr);
   Halvek::Optional<Halvek::System::DateTime> when;
   EXPECT_EQ(when.GetValue().ToString(), "1970-01-01T00:00:00Z");
}

TEST_F(HalvekOptionalTest, UnsetKeepsTheValue) {
   Halvek::Optional<std::string> text = std::string("kept");
   ASSERT_TRUE(text.IsSet());
   text.Unset();
   EXPECT_FALSE(text.IsSet());
   EXPECT_EQ(text.GetValue(), "kept");
}

TEST_F(HalvekOptionalTest, BooleanTakesOneByteAndKeepsValueWhenUnset) {
   // State and value share the single byte, so Unset must leave the value's part alone.
   static_assert(sizeof(Halvek::Optional<bool>) == 1, "optional boolean is one byte");
   Halvek::Optional<bool> flag;
   EXPECT_FALSE(flag.IsSet());
   flag = true;
   EXPECT_TRUE(flag.IsSet());
   EXPECT_TRUE(flag.GetValue());
   flag.Unset();
   EXPECT_FALSE(flag.IsSet());
   EXPECT_TRUE(flag.GetValue());
}

TEST_F(HalvekOptionalTest, EqualityFollowsState) {
   Halvek::Optional<long> unsetA, unsetB, five = 5L, alsoFive = 5L, six = 6L;
   // Leaves a 9 stored behind the unset state, against 0 in unsetA; they still compare equal.
   unsetB.SetValue(9);
   unsetB.Unset();
   EXPECT_TRUE(unsetA == unsetB);
   EXPECT_TRUE(five == alsoFive);
   EXPECT_FALSE(five == six);
   EXPECT_FALSE(five == unsetA);
   // Swap exchanges the state as well as the value.
   five.Swap(unsetA);
   EXPECT_FALSE(five.IsSet());
   EXPECT_EQ(unsetA.GetValue(), 5);
}

} // namespace
