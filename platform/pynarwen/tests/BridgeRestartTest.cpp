#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

#include <gtest/gtest.h>

// The interpreter keeps its own allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

namespace {

// Raises a fault through the bridge and tells whether the raised exception is an instance of
// the MethodFault class of the pynarwen module the running interpreter lists.
bool RaisesAFaultOfTheRunningInterpreter() {
   PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), "pynarwen");
   if (module == nullptr) {
      ADD_FAILURE() << "pynarwen is not in sys.modules";
      return false;
   }
   PyObject* methodFault = PyObject_GetAttrString(module, "MethodFault");
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   fault->invalidProperty = std::string("disk");
   PyNarwen_SetFault(fault.GetPtr());
   PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
   PyErr_Fetch(&type, &value, &traceback);
   PyErr_NormalizeException(&type, &value, &traceback);
   const bool ours = methodFault != nullptr && value != nullptr && PyObject_IsInstance(value, methodFault) == 1;
   PyErr_Clear();
   Py_XDECREF(methodFault);
   Py_XDECREF(type);
   Py_XDECREF(value);
   Py_XDECREF(traceback);
   return ours;
}

TEST(BridgeRestart, EachInterpreterGetsTheBridgeMadeInIt) {
   for (int round = 0; round < 3; ++round) {
      Py_InitializeEx(0);
      ASSERT_TRUE(PyNarwenLib_Init()) << round;
      ASSERT_TRUE(PyNarwenLib_Init()) << round;  // a second start in one interpreter changes nothing
      EXPECT_TRUE(RaisesAFaultOfTheRunningInterpreter()) << round;
      ASSERT_EQ(Py_FinalizeEx(), 0) << round;
   }
}

} // namespace
