#pragma once

#include "ConnectionCache.h"

#include "pynarwen/InterpreterLock.h"

#include <exception>
#include <utility>

namespace QuarnPerfQuery {

// Runs a call's database work once with the interpreter lock released, closes the call's
// connections on every way out, and takes the lock back. What the work threw is returned,
// to be converted for Python once the lock is held again.
template <typename Work>
std::exception_ptr RunWithoutInterpreterLock(ConnectionCache& cache, Work&& work) {
   return PyNarwen::RunWithoutInterpreterLock([&] {
      try {
         std::forward<Work>(work)();
      } catch (...) {
         cache.CloseAll();
         throw;
      }
      cache.CloseAll();
   });
}

} // namespace QuarnPerfQuery
