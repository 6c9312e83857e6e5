// The interpreter lock around native work, safe for a thread that the finalizing interpreter
// ends: once the interpreter is being finalized it ends every other thread that asks for its lock
// (the thread is unwound as by pthread_exit), and the state of such a thread may be freed already.
// Such a thread must then neither take nor release the lock, nor touch a Python object.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <exception>
#include <utility>

namespace PyNarwen {

// The unwinding of a thread that is being ended. A `catch (...)` on a way that can take the
// interpreter lock must let it pass first (`catch (const ThreadEnd&) { throw; }`), untouched.
using ThreadEnd = abi::__forced_unwind;

// Whether the interpreter is being finalized, or is gone. From then on a thread other than the
// finalizing one holds the lock no more: when such a thread is unwound it is being ended.
bool InterpreterFinalizing();

// Runs `work` with the interpreter lock released and takes the lock back; what `work` throws is
// handed back, to be turned into the Python error once the lock is held again. A thread that is
// ended from within `work` goes on being unwound without the lock.
template <typename Work>
std::exception_ptr RunWithoutInterpreterLock(Work&& work) {
   std::exception_ptr failure;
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
