// The pieces that make up the pyQuarnHealth module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace QuarnHealth {

extern PyTypeObject QuarnConfigurationPolicyType;

PyObject* GetQuarnComponentsHealth(PyObject* module, PyObject* args);
PyObject* BrimoToQuarnExpressionString(PyObject* module, PyObject* args);
PyObject* GetSmartStats(PyObject* module, PyObject* args);

}  // namespace QuarnHealth
