// The method table's functions for the object services: each hands its call on unchanged.
#include "ApiWrappers.h"

#include "PyNorvexUtilEntries.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

PyObject* PyQueryVmMetadata(PyObject* module, PyObject* args) {
   return PyNorvexUtil::QueryVmMetadata(module, args);
}

PyObject* PyUpdateVmMetadata(PyObject* module, PyObject* args) {
   return PyNorvexUtil::UpdateVmMetadata(module, args);
}

PyObject* PyClearVmMetadata(PyObject* module, PyObject* args) {
   return PyNorvexUtil::ClearVmMetadata(module, args);
}

PyObject* PyGetTopLevelDirectories(PyObject* module, PyObject* args) {
   return PyNorvexUtil::GetTopLevelDirectories(module, args);
}

PyObject* PyQueryWhatIfDecommission(PyObject* module, PyObject* args) {
   return PyNorvexUtil::QueryWhatIfDecommission(module, args);
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
