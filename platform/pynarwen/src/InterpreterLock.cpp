#include "pynarwen/InterpreterLock.h"

namespace PyNarwen {

bool InterpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
   return Py_IsFinalizing() != 0;
#else
   return _Py_IsFinalizing() != 0;
#endif
}

} // namespace PyNarwen
