/*
 * Builds a Python dict that maps the uuid of each invalid component to its state text. The tree is
 * read into a plain C++ vector with the interpreter lock released, and Python objects are made
 * only once the lock is held again.
 */
#include "HealthModule.h"
#include "TarskComponentHealth.h"

namespace QuarnHealth {

PyObject* GetQuarnComponentsHealth(PyObject*, PyObject*) {
  PyObject* result = PyDict_New();
  if (!result) return nullptr;
  std::vector<ComponentHealthEntry> entries;
  ZEPH_Status status;
  Py_BEGIN_ALLOW_THREADS
  status = CollectInvalidTarskComponents(entries);
  Py_END_ALLOW_THREADS
  if (status != 0) {
    Py_DECREF(result);
    PyErr_SetString(PyExc_RuntimeError, "Failed to get TARSK components health status");
    return nullptr;
  }
  for (const ComponentHealthEntry& entry : entries) {
    // The tree's texts are not ours to trust as UTF-8.
    PyObject* key = PyUnicode_DecodeUTF8(entry.uuid.data(), static_cast<Py_ssize_t>(entry.uuid.size()), "replace");
    PyObject* value = key ? PyUnicode_FromString(entry.state.c_str()) : nullptr;
    // PyDict_SetItem takes references of its own, so both local ones are dropped whatever the
    // outcome.
    int failed = value ? PyDict_SetItem(result, key, value) : -1;
    Py_XDECREF(key);
    Py_XDECREF(value);
    if (failed) {
      Py_DECREF(result);
      return nullptr;
    }
  }
  return result;
}

}  // namespace QuarnHealth
