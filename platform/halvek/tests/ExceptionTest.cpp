/*
 * Tests what exceptions carry (message, type name, backtrace), that copies keep their real type,
 * how type names are made readable, and how functors behave when empty or copied.
 */
#include "halvek/Exception.h"
#include "halvek/Functor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace HalvekTypes {
// In a named namespace because the test compares the readable names; in the unnamed one they would
// contain the compiler's text for it.
struct Expected {};
struct Actual {};
} // namespace HalvekTypes

namespace {

class HalvekExceptionTest : public ::testing::Test {};

TEST_F(HalvekExceptionTest, CarriesMessageTypeNameAndBacktrace) {
   try {
      throw Halvek::FileIONotFoundException("no such file");
   } catch (const Halvek::Exception& e) {
      EXPECT_EQ(e.GetMessage(), "no such file");
      EXPECT_STREQ(e.what(), "no such file");
      // The type name is the raw one from typeid, while the dump below shows the readable form.
      EXPECT_STREQ(e.GetTypeName(), typeid(Halvek::FileIONotFoundException).name());
      ASSERT_NE(e.GetBacktrace(), nullptr);
      EXPECT_FALSE(e.GetBacktrace()->GetFrames().empty());
      std::ostringstream dump;
      e.Dump(dump);
      // rfind with position 0 tests for a prefix. Only the first line is compared, since the
      // backtrace differs between builds.
      EXPECT_EQ(dump.str().rfind("Halvek::FileIONotFoundException: no such file\n", 0), 0u);
   }
}

TEST_F(HalvekExceptionTest, CloneAndThrowKeepTheDynamicType) {
   Halvek::TypeMismatchException original("x");
   // Cloned through the base class, so only a virtual call can yield the derived type. The caller
   // owns the clone; Throw must then throw the derived type, not a copy cut down to the base.
   std::unique_ptr<Halvek::Exception> clone(static_cast<const Halvek::Exception&>(original).CloneException());
   EXPECT_THROW(clone->Throw(), Halvek::TypeMismatchException);
}

TEST_F(HalvekExceptionTest, TypeMismatchNamesBothTypes) {
   try {
      Halvek::ThrowTypeMismatchException(typeid(HalvekTypes::Expected), typeid(HalvekTypes::Actual));
      FAIL() << "no exception";
   } catch (const Halvek::TypeMismatchException& e) {
      EXPECT_EQ(e.GetMessage(), "Type mismatch: expected HalvekTypes::Expected, actual HalvekTypes::Actual");
   }
   EXPECT_THROW(Halvek::ThrowTypeMismatchException("A", "B"), Halvek::Exception);
}

TEST_F(HalvekExceptionTest, TypeNamesShowTheStandardStringShort) {
   // The standard string is really a basic_string with traits and an allocator; the short name is
   // expected both as the element and inside the vector's allocator.
   EXPECT_EQ(Halvek::DemangleTypeName(typeid(std::vector<std::string>).name()),
             "std::vector<std::string, std::allocator<std::string > >");
}

TEST_F(HalvekExceptionTest, EmptyFunctorThrowsBadFunctionCall) {
   Halvek::Functor<void> empty;
   EXPECT_TRUE(empty.IsEmpty());
   EXPECT_THROW(empty(), std::bad_function_call);
   int seen = 0;
   Halvek::Functor<int, int> twice = [&seen](int v) { seen = v; return v * 2; };
   Halvek::Functor<int, int> copy = twice;
   // The copy still refers to the same local, so calling it sets seen to 4 and returns 8.
   EXPECT_EQ(copy(4), 8);
   EXPECT_EQ(seen, 4);
}

} // namespace
