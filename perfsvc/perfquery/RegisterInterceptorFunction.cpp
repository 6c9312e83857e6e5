/*
 * Python entry point that stores its one argument, a callable or None, as the callback and then
 * registers the interceptor; a C++ exception from the registration becomes a Python error and a
 * null return.
 */
#include "Environment.h"
#include "PerfQueryInterceptor.h"
#include "PythonFunctions.h"
#include "QueryError.h"

namespace QuarnPerfQuery {

PyObject* RegisterInterceptor(PyObject*, PyObject* args) {
   if (!EnsureEnvironment()) {
      return nullptr;
   }
   PyObject* callback = nullptr;
   if (!PyArg_ParseTuple(args, "O", &callback)) {
      return nullptr;
   }
   if (callback != Py_None && !PyCallable_Check(callback)) {
      PyErr_BadArgument();
      return nullptr;
   }
   SetRegisteredCallback(callback);
   try {
      RegisterPerfQueryInterceptor();
   } catch (...) {
      SetPythonErrorFromException(std::current_exception());
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace QuarnPerfQuery
