// The bound of a wait that a stand-in's Python control makes for other threads.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace Sim {

// From 0 to 600 seconds (else a Python error is set and false returned), so that no call can
// hang its caller.
inline bool CheckWaitBound(double seconds) {
   if (!(seconds >= 0 && seconds <= 600)) {
      PyErr_SetString(PyExc_ValueError, "the bound of a wait must lie from 0 to 600 seconds");
      return false;
   }
   return true;
}

} // namespace Sim
