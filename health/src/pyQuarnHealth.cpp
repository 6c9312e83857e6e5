// The module pyQuarnHealth: component health, policy expression strings, SMART statistics,
// the kernel status constants and the configuration-policy type.
#include "HealthModule.h"
#include "pynarwen/ModuleCall.h"

namespace {

using namespace QuarnHealth;

PyMethodDef kMethods[] = {
    {"GetQuarnComponentsHealth", PyNarwen::Counted<&GetQuarnComponentsHealth>::Call, METH_VARARGS,
     "GetQuarnComponentsHealth"},
    {"BrimoToQuarnExpressionString", PyNarwen::Counted<&BrimoToQuarnExpressionString>::Call, METH_VARARGS,
     "BrimoToQuarnExpressionString"},
    {"GetSmartStats", PyNarwen::Counted<&GetSmartStats>::Call, METH_VARARGS, "Get SMART Stats on device"},
    {nullptr, nullptr, 0, nullptr}};

// The -1 says the module keeps its state in globals, so it does not support sub-interpreters.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "pyQuarnHealth", "python QUARN Health bindings", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

// PyModule_Create2 compares this with the interpreter's own API version; a mismatch only raises a
// warning.
constexpr int kExtensionApiVersion = 1013;

struct IntConstant {
  const char* name;
  long value;
};

// ULK_NOT_FOUND has the same value as kStatusNotFound in the tree reader. All the values fit a
// signed 32-bit long, so they reach Python as positive numbers.
const IntConstant kIntConstants[] = {{"ULK_OK", 0},
                                     {"ULK_IS_DISABLED", 0xbad0030},
                                     {"ULK_IS_ENABLED", 0xbad002f},
                                     {"ULK_NOT_FOUND", 0xbad0003},
                                     {"ULK_EOVERFLOW", 0xbad0113}};

}  // namespace

PyMODINIT_FUNC PyInit_pyQuarnHealth() {
#if PY_VERSION_HEX < 0x03070000
  PyEval_InitThreads();  // from 3.7 on the interpreter always has it
#endif
  // A static type based directly on object does not inherit tp_new, so without this line Python
  // code could not create instances. It has to come before PyType_Ready.
  QuarnConfigurationPolicyType.tp_new = PyType_GenericNew;
  if (PyType_Ready(&QuarnConfigurationPolicyType) < 0) return nullptr;
  PyObject* module = PyModule_Create2(&kModule, kExtensionApiVersion);
  if (!module) return nullptr;
  PyObject* type = reinterpret_cast<PyObject*>(&QuarnConfigurationPolicyType);
  Py_INCREF(type);
  // PyModule_AddObject takes over the reference only when it succeeds, so the failure path must
  // drop the type's reference as well as the module.
  if (PyModule_AddObject(module, "QuarnConfigurationPolicy", type) < 0) {
    Py_DECREF(type);
    Py_DECREF(module);
    return nullptr;
  }
  // Nothing is handed over here, so on failure the module is all there is to release, and it drops
  // the type it already holds.
  if (PyModule_AddStringConstant(module, "QUARN_UUID_SELF", "00000002-0000-0000-0000-000000000000") < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  for (const IntConstant& constant : kIntConstants) {
    if (PyModule_AddIntConstant(module, constant.name, constant.value) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  return module;
}
