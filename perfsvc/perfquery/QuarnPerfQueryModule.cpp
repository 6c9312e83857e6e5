#include "ModuleState.h"
#include "PerfQueryInterceptor.h"
#include "PythonFunctions.h"
#include "QueryError.h"

namespace QuarnPerfQuery {

PyObject* Init(PyObject*, PyObject* args, PyObject* keywords) {
   static const char* keywordList[] = {"collectInterval", nullptr};
   int collectInterval = kDefaultCollectInterval;
   if (!PyArg_ParseTupleAndKeywords(args, keywords, "|i", const_cast<char**>(keywordList), &collectInterval)) {
      RaiseQueryError("Invalid parameters", 0);
      return nullptr;
   }
   SetCollectInterval(collectInterval);
   Py_RETURN_NONE;
}

namespace {

PyMethodDef kMethods[] = {
   {"Init", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Init)), METH_VARARGS | METH_KEYWORDS,
    "Initialize perfsvc query module"},
   {"ExecNormalQuery", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ExecNormalQuery)),
    METH_VARARGS | METH_KEYWORDS, "Query normal tables to return string separated with comma"},
   {"ExecEntityQuery", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ExecEntityQuery)),
    METH_VARARGS | METH_KEYWORDS, "Query entities to return soap string or TRISK object"},
   {"ExecStatement", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ExecStatement)),
    METH_VARARGS | METH_KEYWORDS, "Execute statements to perfsvc statsdb"},
   {"RegisterInterceptor", &RegisterInterceptor, METH_VARARGS,
    "Register Interceptor and add callback for QueryQuarnPerf()"},
   {nullptr, nullptr, 0, nullptr},
};

// The registered callback goes with the module object, while the interpreter still runs.
void FreeModule(void*) {
   ReleaseRegisteredCallback();
}

PyModuleDef kModule = {
   PyModuleDef_HEAD_INIT, "QuarnPerfQuery", nullptr, -1, kMethods, nullptr, nullptr, nullptr, &FreeModule,
};

} // namespace

} // namespace QuarnPerfQuery

PyMODINIT_FUNC PyInit_QuarnPerfQuery() {
   return PyModule_Create2(&QuarnPerfQuery::kModule, 1013);
}
