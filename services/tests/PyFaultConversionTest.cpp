/*
 * Checks how C++ exceptions turn into pending Python errors. A global test environment starts the
 * interpreter before the tests run; a test then throws or builds an exception, passes it to a
 * converter, and drains the resulting error through one helper that copies its texts into C++
 * strings. Python's error indicator is shared by the tests, and the converters leave an error
 * alone that is already pending, so a test that did not drain its own would change the result of
 * the next.
 */
#include "PyFaultConversion.h"

#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// The interpreter keeps its own allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

namespace {

class PythonEnvironment : public ::testing::Environment {
public:
   void SetUp() override {
      // Zero keeps Python from installing its signal handlers in the test process.
      Py_InitializeEx(0);
      ASSERT_TRUE(PyNarwenLib_Init());
   }
};
::testing::Environment* const gPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment());

// Takes the pending error: its class name, str() and one attribute (None when absent).
struct Pending {
   std::string className;
   std::string text;
   std::string attribute;
   // True when the exception has the attribute at all, whatever its value.
   bool hasBacktrace = false;
};

Pending TakePending(const char* attributeName) {
   Pending p;
   PyObject* type = nullptr;
   PyObject* value = nullptr;
   PyObject* tb = nullptr;
   PyErr_Fetch(&type, &value, &tb);
   // The fetch cleared the indicator and handed over three references. Normalising makes the value
   // a real exception instance, which the attribute reads below depend on.
   PyErr_NormalizeException(&type, &value, &tb);
   if (type == nullptr) {
      return p;
   }
   p.className = reinterpret_cast<PyTypeObject*>(type)->tp_name;
   PyObject* str = PyObject_Str(value);
   p.text = PyUnicode_AsUTF8(str);
   Py_DECREF(str);
   PyObject* attr = PyObject_GetAttrString(value, attributeName);
   if (attr != nullptr && PyUnicode_Check(attr)) {
      p.attribute = PyUnicode_AsUTF8(attr);
   }
   Py_XDECREF(attr);
   // A missing attribute leaves an AttributeError pending, which has to go before the next Python
   // call and the next test.
   PyErr_Clear();
   p.hasBacktrace = PyObject_HasAttrString(value, "nativeBacktrace") == 1;
   Py_XDECREF(type);
   Py_XDECREF(value);
   Py_XDECREF(tb);
   return p;
}

class KernelControlFailure : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

TEST(PyFaultConversion, AManagementFaultBecomesItsOwnExceptionClassWithItsFields) {
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   fault->invalidProperty = std::string("trafficType");
   try {
      throw Brask::Fault::InvalidArgument::Exception(fault.GetPtr());
   } catch (const Brask::MethodFault::Exception& e) {
      SetPyFaultFromMethodFault(e);
   }
   Pending p = TakePending("invalidProperty");
   EXPECT_EQ(p.className, "InvalidArgument");
   EXPECT_EQ(p.attribute, "trafficType");
   EXPECT_TRUE(p.hasBacktrace);
}

TEST(PyFaultConversion, APlatformExceptionBecomesARuntimeFaultNamingItsType) {
   try {
      throw Halvek::TypeMismatchException("wrong kind");
   } catch (const Halvek::Exception& e) {
      SetPyFaultFromException(e);
   }
   Pending p = TakePending("msg");
   EXPECT_EQ(p.className, "RuntimeFault");
   // The expected text uses typeid as well, because the spelling of type names differs between
   // compilers.
   EXPECT_EQ(p.text, std::string(typeid(Halvek::TypeMismatchException).name()) + ": wrong kind");
   EXPECT_EQ(p.attribute, p.text);
   EXPECT_TRUE(p.hasBacktrace);
}

TEST(PyFaultConversion, AKernelControlExceptionCarriesNoBacktrace) {
   try {
      throw KernelControlFailure("disk busy");
   } catch (const std::exception& e) {
      SetPyFaultFromCtlException(e);
   }
   Pending p = TakePending("msg");
   EXPECT_EQ(p.className, "RuntimeFault");
   EXPECT_EQ(p.text, std::string(typeid(KernelControlFailure).name()) + ": disk busy");
   EXPECT_FALSE(p.hasBacktrace);
}

TEST(PyFaultConversion, APendingPythonErrorIsLeftAlone) {
   PyErr_SetString(PyExc_TypeError, "expected str, got int");
   // Both converters run against the same TypeError, so neither may replace it.
   SetPyFaultFromException(Halvek::Exception("conversion failed"));
   SetPyFaultFromCtlException(std::runtime_error("later"));
   Pending p = TakePending("msg");
   EXPECT_EQ(p.className, "TypeError");
   EXPECT_EQ(p.text, "expected str, got int");
}

TEST(PyFaultConversion, OneLeadingStarOfTheTypeNameIsDropped) {
   EXPECT_EQ(FormatExceptionFault("*N3Foo3BarE", "m"), "N3Foo3BarE: m");
   // Only the first star goes, so two stars leave one.
   EXPECT_EQ(FormatExceptionFault("**X", "m"), "*X: m");
   EXPECT_EQ(FormatExceptionFault("Y", ""), "Y: ");
}

} // namespace
