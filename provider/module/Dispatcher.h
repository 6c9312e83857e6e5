// Every module function enters through DispatchApiCall, which puts the request's operation id
// on the log context, refuses calls once the module is going down or the interpreter's exit
// began, and counts calls in progress (also for the exit's wait).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

using ApiWrapper = PyObject* (*)(PyObject* module, PyObject* args);

PyObject* DispatchApiCall(const char* name, ApiWrapper wrapper, PyObject* module, PyObject* args);

// The accounting a counted wrapper does once it has released the interpreter lock.
void AccountApiCall(const char* wrapperName, int slot, bool countedWhileQuarnDisabled);

// The fault every call gets once the module is going down.
extern const char* const kGoingDownReason;  // "TOLV is going down"

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
