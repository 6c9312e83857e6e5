#pragma once

#include "pynarwen/InterpreterLock.h"
#include "pynarwen/PyConvert.h"

namespace PyNarwen {

// One level of a value that the conversion walks into, counted as Python's own recursive code
// counts it, so that the interpreter's recursion limit bounds the native stack too. Past the
// limit RecursionError is pending and Entered() is false.
class NestingLevel {
public:
   explicit NestingLevel(const char* where) : _entered(Py_EnterRecursiveCall(where) == 0) {}
   ~NestingLevel() {
      // A thread that the finalizing interpreter ends holds no lock while it is unwound here.
      if (_entered && HoldsInterpreterLock()) {
         Py_LeaveRecursiveCall();
      }
   }
   NestingLevel(const NestingLevel&) = delete;
   NestingLevel& operator=(const NestingLevel&) = delete;

   bool Entered() const { return _entered; }

private:
   bool _entered;
};

} // namespace PyNarwen
