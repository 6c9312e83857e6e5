#include "pynarwen/InterpreterLock.h"

namespace PyNarwen {

namespace {

// The releases of the lock this thread made as the finalizing thread and has not undone.
thread_local int tReleasesWhileFinalizing = 0;

// The state of the thread that holds the lock, read without taking it.
PyThreadState* LockHolder() {
#if PY_VERSION_HEX >= 0x030D0000
   return PyThreadState_GetUnchecked();
#else
   return _PyThreadState_UncheckedGet();
#endif
}

} // namespace

bool InterpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
   return Py_IsFinalizing() != 0;
#else
   return _Py_IsFinalizing() != 0;
#endif
}

bool HoldsInterpreterLock() {
   // Compared, never read: once the interpreter is gone it knows no thread's state.
   PyThreadState* own = PyGILState_GetThisThreadState();
   return own != nullptr && own == LockHolder();
}

bool MayTakeInterpreterLock() {
   return HoldsInterpreterLock() || tReleasesWhileFinalizing > 0 || (Py_IsInitialized() && !InterpreterFinalizing());
}

LockReleaseNote::LockReleaseNote() : _byFinalizingThread(InterpreterFinalizing()) {
   if (_byFinalizingThread) {
      ++tReleasesWhileFinalizing;
   }
}

LockReleaseNote::~LockReleaseNote() {
   if (_byFinalizingThread) {
      --tReleasesWhileFinalizing;
   }
}

} // namespace PyNarwen
