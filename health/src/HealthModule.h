// The pieces that make up the pyQuarnHealth module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace QuarnHealth {

extern PyTypeObject QuarnConfigurationPolicyType;

PyObject* GetQuarnComponentsHealth(PyObject* module, PyObject* args);
PyObject* BrimoToQuarnExpressionString(PyObject* module, PyObject* args);
PyObject* GetSmartStats(PyObject* module, PyObject* args);

// Stores value under key and drops the reference to value; false with the error set (also
// when value is null, so a failed conversion can be passed straight in).
inline bool SetItem(PyObject* dict, const char* key, PyObject* value) {
  if (!value) return false;
  int failed = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return failed == 0;
}

}  // namespace QuarnHealth
