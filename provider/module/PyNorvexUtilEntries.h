// The Python-facing functions of the object services: VM metadata, namespace directories and
// the what-if decommission. The module's forwarders hand them their calls unchanged.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace Quarn {
namespace PyNorvexUtil {

PyObject* UpdateVmMetadata(PyObject* module, PyObject* args);
PyObject* QueryVmMetadata(PyObject* module, PyObject* args);
PyObject* ClearVmMetadata(PyObject* module, PyObject* args);
PyObject* GetTopLevelDirectories(PyObject* module, PyObject* args);
PyObject* QueryWhatIfDecommission(PyObject* module, PyObject* args);

} // namespace PyNorvexUtil
} // namespace Quarn
