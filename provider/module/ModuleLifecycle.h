// Import and interpreter exit of PyQuarnMOProvider.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// What importing the module runs: the new module object, or null with a Python error set.
PyObject* StartProviderModule();

// Registered with Py_AtExit by the start-up.
void ProviderModuleCleanup();
