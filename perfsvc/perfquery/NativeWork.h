#pragma once

#include "ConnectionCache.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <utility>

namespace QuarnPerfQuery {

// Runs a call's database work once with the interpreter lock released, closes the call's
// connections on every way out, and takes the lock back. What the work threw is returned,
// to be converted for Python once the lock is held again.
template <typename Work>
std::exception_ptr RunWithoutInterpreterLock(ConnectionCache& cache, Work&& work) {
   std::exception_ptr failure;
   PyThreadState* saved = PyEval_SaveThread();
   try {
      std::forward<Work>(work)();
   } catch (...) {
      failure = std::current_exception();
   }
   cache.CloseAll();
   PyEval_RestoreThread(saved);
   return failure;
}

} // namespace QuarnPerfQuery
