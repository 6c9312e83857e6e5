// SetObjStatusCallback: Python's callable that the object-state monitor triggers after each
// publication of object status changes, through the native hook InvokeObjStatusCallback.
#include "ApiWrappers.h"

#include "ModuleState.h"
#include "ObjectStatusCallback.h"
#include "pynarwen/CallbackReturn.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/PyErrFormatter.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

void InvokeObjStatusCallback(QuarnObjectStateMonitor::ChangeList*) {
   // A module going down must not be entered any more, nor an interpreter that would end this thread.
   if (goingDown.load() || !PyNarwen::MayTakeInterpreterLock()) {
      return;
   }
   PyGILState_STATE state = PyGILState_Ensure();
   if (objStatusCallback != nullptr && objStatusCallback != Py_None) {
      // Our own reference: the callable may replace its registration during the call.
      PyObject* callback = objStatusCallback;
      Py_INCREF(callback);
      PyObject* result = PyObject_CallObject(callback, nullptr);
      PyNarwen::EndPoolCallbackInForkedChild(callback);
      if (result == nullptr) {
         Halvek::Service::Logger::sDefaultLogger->Log(4, "Failed to invoke object status change callback: %1",
                                                      PyNarwen::PyErrFormatter::Format());
         PyErr_Clear();
      }
      Py_XDECREF(result);
      Py_DECREF(callback);
   }
   PyGILState_Release(state);
}

// With the interpreter lock held throughout; neither released nor counted.
PyObject* PySetObjStatusCallback(PyObject*, PyObject* args) {
   PyObject* callback = nullptr;
   if (!PyArg_ParseTuple(args, "O:SetObjStatusCallback", &callback)) {
      return nullptr;
   }
   if (callback != Py_None && !PyCallable_Check(callback)) {
      PyErr_SetString(PyExc_RuntimeError, "Callback should be None or a callable object.");
      return nullptr;
   }
   if (objStatusCallback == nullptr) {
      QuarnObjectStateMonitor::GetInstance()->SetStatusChangeHook(InvokeObjStatusCallback);
   }
   Py_INCREF(callback);
   PyObject* previous = objStatusCallback;
   objStatusCallback = callback;
   Py_XDECREF(previous);
   Py_RETURN_TRUE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
