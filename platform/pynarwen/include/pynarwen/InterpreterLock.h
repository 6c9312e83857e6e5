// The interpreter lock around native work, safe for a thread that the finalizing interpreter
// ends: once the interpreter is being finalized it ends every other thread that asks for its lock
// (the thread is unwound as by pthread_exit), and the state of such a thread may be freed already.
// Such a thread must then neither take nor release the lock, nor touch a Python object.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "halvek/ForkedChild.h"

#include <cxxabi.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace PyNarwen {

// The unwinding of a thread that is being ended. A `catch (...)` on a way that can take the
// interpreter lock must let it pass first (`catch (const ThreadEnd&) { throw; }`), untouched.
using ThreadEnd = abi::__forced_unwind;

// Whether the interpreter is being finalized, or is gone. From then on a thread other than the
// finalizing one holds the lock no more: when such a thread is unwound it is being ended.
bool InterpreterFinalizing();

// What a thread may do with the interpreter depends on that thread, not on whether the
// interpreter is finalizing: the finalizing thread is served as any other.
// Whether this thread holds the interpreter lock; false on a thread being ended, whose own state
// may be freed already.
bool HoldsInterpreterLock();
// Whether this thread may take the interpreter lock: it holds it already, or the interpreter runs,
// or this thread finalizes it and released the lock in RunWithoutInterpreterLock.
bool MayTakeInterpreterLock();

// Notes, while it lives, that this thread released the lock as the finalizing thread: made with
// the lock held, which only that thread holds once the interpreter is finalizing.
class LockReleaseNote {
public:
   LockReleaseNote();
   ~LockReleaseNote();
   LockReleaseNote(const LockReleaseNote&) = delete;
   LockReleaseNote& operator=(const LockReleaseNote&) = delete;

private:
   bool _byFinalizingThread;
};

// The native work of a call that was admitted and then forked, from Python code it ran, into a
// child that cannot use the modules (halvek/ForkedChild.h).
class ForkedChildRefusal : public std::runtime_error {
public:
   ForkedChildRefusal() : std::runtime_error(Halvek::System::DescribeForkedChildRefusal()) {}
};

// Runs `work` with the interpreter lock released and takes the lock back; what `work` throws is
// handed back, to be turned into the Python error once the lock is held again. A thread that is
// ended from within `work` goes on being unwound without the lock. In a forked child that cannot
// use the modules the work does not run: the failure is a ForkedChildRefusal, whose RuntimeError
// is set already.
template <typename Work>
std::exception_ptr RunWithoutInterpreterLock(Work&& work) {
   if (Halvek::System::InheritedOtherThreads()) {
      const ForkedChildRefusal refusal;
      PyErr_SetString(PyExc_RuntimeError, refusal.what());
      return std::make_exception_ptr(refusal);
   }
   std::exception_ptr failure;
   const LockReleaseNote note;
   PyThreadState* saved = PyEval_SaveThread();
   try {
      std::forward<Work>(work)();
   } catch (const ThreadEnd&) {
      throw;
   } catch (...) {
      failure = std::current_exception();
   }
   PyEval_RestoreThread(saved);
   return failure;
}

} // namespace PyNarwen
