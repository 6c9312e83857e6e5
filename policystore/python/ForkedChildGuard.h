// The store's functions are refused in a forked child of a process that had other threads at the
// fork: a thread of the parent may have held the store's locks then, and they stay held.
#pragma once

#include "halvek/ForkedChild.h"

#include <stdexcept>

namespace KivoBrimo {

// The function wrapped for py::def; what it raises becomes a RuntimeError with the refusal.
template <auto Function>
struct RefusedInForkedChild;

template <typename Result, typename... Args, Result (*Function)(Args...)>
struct RefusedInForkedChild<Function> {
  static Result Call(Args... args) {
    if (Halvek::System::InheritedOtherThreads()) {
      throw std::runtime_error(Halvek::System::DescribeForkedChildRefusal());
    }
    return Function(args...);
  }
};

}  // namespace KivoBrimo
