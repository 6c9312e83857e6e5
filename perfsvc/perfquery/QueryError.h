#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>

namespace QuarnPerfQuery {

// Sets the module's RuntimeError for a failed query: with a non-zero code the text names the
// database error code. Call with the interpreter lock held; the caller then returns null.
void RaiseQueryError(const char* message, int code);

// Makes a failure caught around native work the pending Python error: a management-API fault
// as it is, a platform or standard exception as a runtime fault "<type name>: <text>" (only when
// no Python error is pending yet). Call with the interpreter lock held.
void SetPythonErrorFromException(std::exception_ptr failure);

} // namespace QuarnPerfQuery
