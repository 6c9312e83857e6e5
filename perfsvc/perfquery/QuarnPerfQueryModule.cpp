/*
 * Defines the Python extension module: its method table, its creation and its teardown, plus the
 * function that sets the default sampling interval. Calls from Python pass through the counting
 * wrapper named in the table before they reach the query functions. The callback and the interval
 * live in C++ globals, not in the module object.
 */
#include "ModuleState.h"
#include "PerfQueryInterceptor.h"
#include "PythonFunctions.h"
#include "QueryError.h"

#include "pynarwen/ModuleCall.h"

namespace QuarnPerfQuery {

// Without an argument the interval goes back to 300, even if an earlier call had set another
// value.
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

// A function that takes keywords, counted while it runs, as the method table holds it.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyCFunction KeywordsEntry() {
   // METH_KEYWORDS makes the interpreter call the entry with three arguments although PyCFunction
   // declares two. The step through void (*)() keeps compilers from warning about the mismatched
   // cast.
   return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&PyNarwen::Counted<Function>::Call));
}

PyMethodDef kMethods[] = {
   {"Init", KeywordsEntry<&Init>(), METH_VARARGS | METH_KEYWORDS, "Initialize perfsvc query module"},
   {"ExecNormalQuery", KeywordsEntry<&ExecNormalQuery>(), METH_VARARGS | METH_KEYWORDS,
    "Query normal tables to return string separated with comma"},
   {"ExecEntityQuery", KeywordsEntry<&ExecEntityQuery>(), METH_VARARGS | METH_KEYWORDS,
    "Query entities to return soap string or TRISK object"},
   {"ExecStatement", KeywordsEntry<&ExecStatement>(), METH_VARARGS | METH_KEYWORDS,
    "Execute statements to perfsvc statsdb"},
   {"RegisterInterceptor", PyNarwen::Counted<&RegisterInterceptor>::Call, METH_VARARGS,
    "Register Interceptor and add callback for QueryQuarnPerf()"},
   {nullptr, nullptr, 0, nullptr},
};

// The registered callback goes with the module object, while the interpreter still runs.
void FreeModule(void*) {
   ReleaseRegisteredCallback();
}

// A state size of -1 says that the module keeps global state and does not support
// sub-interpreters.
PyModuleDef kModule = {
   PyModuleDef_HEAD_INIT, "QuarnPerfQuery", nullptr, -1, kMethods, nullptr, nullptr, nullptr, &FreeModule,
};

} // namespace

} // namespace QuarnPerfQuery

PyMODINIT_FUNC PyInit_QuarnPerfQuery() {
   return PyModule_Create2(&QuarnPerfQuery::kModule, 1013);
}
