#include "pynarwen/CallbackReturn.h"

#include "pynarwen/InterpreterLock.h"
#include "pynarwen/ModuleCall.h"

#include <unistd.h>

namespace PyNarwen {

void RefuseCallInForkedChild() {
   if (!Halvek::System::InheritedOtherThreads()) {
      return;
   }
   RaiseForkedChildRefusal();
   throw ForkedChildRefusal();
}

void EndPoolCallbackInForkedChild(PyObject* callback) {
   if (!Halvek::System::InheritedOtherThreads()) {
      return;
   }
   RaiseForkedChildRefusal();
   PyErr_WriteUnraisable(callback);
   _exit(1);  // no exit handler either: they would end what the parent started
}

} // namespace PyNarwen
