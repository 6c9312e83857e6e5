#pragma once

#include "EntityQuery.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

namespace QuarnPerfQuery {

// Reads a query-spec dictionary into entries. False when it is malformed; the level-4 warning
// that says where has then been logged. Call with the interpreter lock held.
bool ReadQuerySpecs(PyObject* querySpecDict, std::vector<QuerySpecEntry>& entries);

} // namespace QuarnPerfQuery
