#include "pynarwen/ModuleCall.h"

#include "BridgeState.h"

#include "brask/Brask.h"
#include "halvek/ForkedChild.h"
#include "halvek/Logger.h"
#include "halvek/ProcessFork.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/PyNarwen.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace PyNarwen {

namespace {

const char kShuttingDown[] = "The service is shutting down";

struct CallsInFlight {
   std::mutex mutex;
   std::condition_variable left;
   int count = 0;
   bool ended = false;
   // The running interpreter ends the calls at its exit.
   bool exitArmed = false;
   bool armingFailureLogged = false;
};

// The calls this thread is inside: after a fork they are the child's only ones.
thread_local int tCallsOfThisThread = 0;

// Used until the last exit handler has run.
CallsInFlight& Calls() {
   static CallsInFlight* calls = new CallsInFlight();
   return *calls;
}

// A forked child has none of the parent's other threads, so none of their calls: its exit waits
// for its own calls only, those the forking thread is inside among them. The lock is held across
// the fork, so the count is whole in the child.
class CallsAcrossFork final : public Halvek::System::ForkParticipant {
public:
   void LockForFork() override { Calls().mutex.lock(); }
   void ResetInForkedChild() override {
      Calls().count = tCallsOfThisThread;
      Halvek::System::RenewInForkedChild(Calls().left);  // its waiters were the parent's threads
   }
   void UnlockAfterFork() override { Calls().mutex.unlock(); }
};

const bool kCallsJoinForks = (Halvek::System::JoinForks(new CallsAcrossFork()), true);  // for the process

// Runs once the interpreter has finished, after every module's cleanup (the pool's shutdown lets a
// call held behind its work go on), and before the exit handlers registered earlier, among them
// those of the statics that the calls made.
void WaitAtProcessExit() { WaitForModuleCalls(kModuleCallExitBound); }

// Run as the finalizing interpreter clears its own state, once no Python thread can start a call.
void EndCallsAtInterpreterExit(PyObject*) {
   EndModuleCalls();
   {
      std::lock_guard<std::mutex> lock(Calls().mutex);
      Calls().exitArmed = false;
   }
   std::atexit(WaitAtProcessExit);
}

const char kExitStepKey[] = "pynarwen.module-calls-at-exit";

// The end of the calls rides on an object that only the running interpreter's own dict holds: it
// goes as the interpreter is cleared, after every module's Python code, whether or not the
// interpreter's table of exit functions has room left. With the interpreter lock held.
bool ArmInterpreterExit() {
   PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
   if (dict == nullptr) {
      return false;
   }
   if (PyDict_GetItemString(dict, kExitStepKey) != nullptr) {
      return true;  // by a call that the garbage collection of this arming ran
   }
   PyObject* step = PyCapsule_New(&Calls(), kExitStepKey, nullptr);
   const bool armed = step != nullptr && PyDict_SetItemString(dict, kExitStepKey, step) == 0;
   if (armed) {
      PyCapsule_SetDestructor(step, EndCallsAtInterpreterExit);
   } else {
      PyErr_Clear();
   }
   Py_XDECREF(step);
   return armed;
}

} // namespace

ModuleCall::ModuleCall() : _admitted(false), _refusedInForkedChild(false) {
   if (Halvek::System::InheritedOtherThreads()) {
      _refusedInForkedChild = true;  // not counted: the child's exit waits for none of its calls
      return;
   }
   CallsInFlight& calls = Calls();
   std::unique_lock<std::mutex> lock(calls.mutex);
   // A new interpreter starts with calls admitted; one whose exit began admits none.
   if (!calls.exitArmed && Py_IsInitialized() && !InterpreterFinalizing()) {
      lock.unlock();  // arming allocates, which can collect garbage and so make calls
      const bool armed = ArmInterpreterExit();
      lock.lock();
      if (armed) {
         calls.exitArmed = true;
         calls.ended = false;
      } else if (!calls.armingFailureLogged) {
         calls.armingFailureLogged = true;
         Halvek::Service::Logger::sDefaultLogger->Log(
            3, "Cannot arm the interpreter's exit for module calls: calls in flight at exit are not waited for");
      }
   }
   if (calls.ended) {
      return;
   }
   ++calls.count;
   ++tCallsOfThisThread;
   _admitted = true;
}

ModuleCall::~ModuleCall() {
   if (!_admitted) {
      return;
   }
   CallsInFlight& calls = Calls();
   std::lock_guard<std::mutex> lock(calls.mutex);
   --tCallsOfThisThread;
   if (--calls.count == 0) {
      calls.left.notify_all();
   }
}

void ModuleCall::RaiseRefusal() const {
   if (_refusedInForkedChild) {
      RaiseForkedChildRefusal();
   } else {
      RaiseShuttingDown();
   }
}

void RaiseForkedChildRefusal() {
   PyErr_SetString(PyExc_RuntimeError, Halvek::System::DescribeForkedChildRefusal().c_str());
}

void RaiseShuttingDown() {
   if (!BridgeStarted()) {
      PyErr_SetString(PyExc_RuntimeError, kShuttingDown);
      return;
   }
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = kShuttingDown;
   PyNarwen_SetFault(fault.GetPtr(), nullptr, kShuttingDown);
}

void EndModuleCalls() {
   std::lock_guard<std::mutex> lock(Calls().mutex);
   Calls().ended = true;
}

bool WaitForModuleCalls(std::chrono::milliseconds bound) {
   CallsInFlight& calls = Calls();
   std::unique_lock<std::mutex> lock(calls.mutex);
   return calls.left.wait_for(lock, bound, [&] { return calls.count == 0; });
}

void ResetModuleCallsForTest() {
   std::lock_guard<std::mutex> lock(Calls().mutex);
   Calls().ended = false;
}

} // namespace PyNarwen
