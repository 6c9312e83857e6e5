#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kRecursionLimit = 100;

// An interpreter of its own with a small recursion limit, ended after the test.
class ConversionDepth : public ::testing::Test {
protected:
   void SetUp() override {
      Py_InitializeEx(0);
      ASSERT_TRUE(PyNarwenLib_Init());
      Py_SetRecursionLimit(kRecursionLimit);
   }
   void TearDown() override {
      PyErr_Clear();
      ASSERT_EQ(Py_FinalizeEx(), 0);
   }
};

// A key/value pair whose value is a pair, `levels` deep, around a text.
Halvek::Ref<Brask::Any> NestedPairs(int levels) {
   Halvek::Ref<Brask::Any> value = new Brask::Primitive<std::string>("leaf");
   for (int i = 0; i < levels; ++i) {
      Halvek::Ref<Brask::KeyAnyValue> pair = new Brask::KeyAnyValue();
      pair->key = "k";
      pair->value = value;
      value = pair;
   }
   return value;
}

bool RecursionErrorPending() {
   const bool pending = PyErr_ExceptionMatches(PyExc_RecursionError) != 0;
   PyErr_Clear();
   return pending;
}

TEST_F(ConversionDepth, ANativeValueNestedPastTheRecursionLimitRaisesRecursionErrorAndLaterOnesConvert) {
   for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(PyObject_FromBraskAny(NestedPairs(2 * kRecursionLimit).GetPtr()), nullptr) << round;
      EXPECT_TRUE(RecursionErrorPending()) << round;
      // Every level left again: a value nearly as deep as the limit still converts.
      PyObject* converted = PyObject_FromBraskAny(NestedPairs(kRecursionLimit / 2).GetPtr());
      EXPECT_NE(converted, nullptr) << round;
      EXPECT_FALSE(PyErr_Occurred()) << round;
      Py_XDECREF(converted);
   }
}

TEST_F(ConversionDepth, APythonValueNestedPastTheRecursionLimitThrowsWithRecursionErrorPending) {
   PyObject* deep = PyObject_FromBraskAny(NestedPairs(kRecursionLimit / 2).GetPtr());
   ASSERT_NE(deep, nullptr);
   Py_SetRecursionLimit(kRecursionLimit / 4);
   EXPECT_THROW(PyObject_AsBraskAny(deep), PyNarwen::ConversionException);
   EXPECT_TRUE(RecursionErrorPending());
   Py_SetRecursionLimit(kRecursionLimit);
   Halvek::Ref<Brask::Any> back = PyObject_AsBraskAny(deep);
   EXPECT_NE(dynamic_cast<Brask::KeyAnyValue*>(back.GetPtr()), nullptr);
   EXPECT_FALSE(PyErr_Occurred());
   Py_DECREF(deep);
}

} // namespace
