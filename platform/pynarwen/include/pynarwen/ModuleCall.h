// The calls of the modules' Python functions, counted while they run. A Python thread can be in
// native code when the interpreter ends; the process's exit handlers then destroy what that code
// uses (function-local statics among them). So the interpreter's exit waits, after every module's
// exit cleanup and for at most kModuleCallExitBound, until the calls in flight have left native
// code, and a call that starts after the exit began is refused. So is every call in a forked
// child of a process that had other threads at the fork (halvek/ForkedChild.h): what the modules
// started there belongs to the parent, and the locks its threads held stay held in the child.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>

namespace PyNarwen {

// How long the exit waits for the calls in flight, as for the exit's other waits.
constexpr std::chrono::seconds kModuleCallExitBound{5};

// One call, from the entry of the function (with the interpreter lock held) until it returns or
// its thread is ended.
class ModuleCall {
public:
   ModuleCall();
   ~ModuleCall();
   ModuleCall(const ModuleCall&) = delete;
   ModuleCall& operator=(const ModuleCall&) = delete;

   // False once the exit began, or in a forked child that cannot use the modules: the function
   // returns at once with RaiseRefusal's error.
   bool Admitted() const { return _admitted; }
   bool RefusedInForkedChild() const { return _refusedInForkedChild; }
   // The error of a call that was not admitted, with the interpreter lock held.
   void RaiseRefusal() const;

private:
   bool _admitted;
   bool _refusedInForkedChild;
};

// The shutting-down fault of a refused call: the bridge's SystemError fault (a RuntimeError while
// the bridge has not started), with the interpreter lock held.
void RaiseShuttingDown();
// The RuntimeError of a call in a forked child that cannot use the modules.
void RaiseForkedChildRefusal();

// A module function counted as a ModuleCall, for the method tables:
// {"Name", PyNarwen::Counted<&Function>::Call, ...}.
template <auto Function>
struct Counted;

template <typename... Args, PyObject* (*Function)(Args...)>
struct Counted<Function> {
   static PyObject* Call(Args... args) {
      ModuleCall call;
      if (!call.Admitted()) {
         call.RaiseRefusal();
         return nullptr;
      }
      return Function(args...);
   }
};

// The exit's steps, which the interpreter's exit runs on its own: from now on calls are refused;
// then the wait, true once no call is in flight, false when `bound` passed first.
void EndModuleCalls();
bool WaitForModuleCalls(std::chrono::milliseconds bound);
// Calls are admitted again (for tests that ran the exit's steps).
void ResetModuleCallsForTest();

} // namespace PyNarwen
