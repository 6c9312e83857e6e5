#pragma once

#include "brask/Values.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

namespace QuarnPerfQuery {

// Keeps a new reference to the callback (a callable or None) and releases the previous one.
// Call with the interpreter lock held.
void SetRegisteredCallback(PyObject* callback);
// Releases the callback; for the module's teardown while the interpreter still runs.
void ReleaseRegisteredCallback();

// Registers PerfQueryInterceptor for "QuarnPerfQueryPerf" of "quarn-performance-manager".
void RegisterPerfQueryInterceptor();

// Answers the performance manager's query when one spec asks for every entity of a type
// ("<type>:*"): the Python callback names result files, whose arrays are joined into the answer.
// False leaves the call to the bridge.
bool PerfQueryInterceptor(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
                          Halvek::Ref<Brask::Any>& result);

} // namespace QuarnPerfQuery
