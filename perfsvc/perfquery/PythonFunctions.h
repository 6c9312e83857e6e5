#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// The module's Python functions, in the order of its method table.
namespace QuarnPerfQuery {

PyObject* Init(PyObject* self, PyObject* args, PyObject* keywords);
PyObject* ExecNormalQuery(PyObject* self, PyObject* args, PyObject* keywords);
PyObject* ExecEntityQuery(PyObject* self, PyObject* args, PyObject* keywords);
PyObject* ExecStatement(PyObject* self, PyObject* args, PyObject* keywords);
PyObject* RegisterInterceptor(PyObject* self, PyObject* args);

} // namespace QuarnPerfQuery
