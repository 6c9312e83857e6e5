#include "pynarwen/CallbackReturn.h"

#include "pynarwen/InterpreterLock.h"

#include <unistd.h>

namespace PyNarwen {

void RefuseCallInForkedChild() {
   if (!Halvek::System::InheritedOtherThreads()) {
      return;
   }
   const ForkedChildRefusal refusal;
   PyErr_SetString(PyExc_RuntimeError, refusal.what());
   throw refusal;
}

void EndPoolCallbackInForkedChild(PyObject* callback) {
   if (!Halvek::System::InheritedOtherThreads()) {
      return;
   }
   PyErr_SetString(PyExc_RuntimeError, Halvek::System::DescribeForkedChildRefusal().c_str());
   PyErr_WriteUnraisable(callback);
   _exit(1);  // no exit handler either: they would end what the parent started
}

} // namespace PyNarwen
