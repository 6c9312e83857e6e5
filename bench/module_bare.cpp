// A function with the calling convention and argument format of QueryDisksForQuarn that does
// nothing else: the cost of a Python call into C alone.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyObject* Bare(PyObject*, PyObject* args) {
   PyObject* names = nullptr;
   if (!PyArg_ParseTuple(args, "O:bare", &names)) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
   {"bare", Bare, METH_VARARGS, "bare(names, /)\n--\n\nParse one argument, return None."},
   {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "quarnbenchbare", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

} // namespace

PyMODINIT_FUNC PyInit_quarnbenchbare(void) { return PyModule_Create(&kModule); }
