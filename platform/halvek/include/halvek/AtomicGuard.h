#pragma once

#include <mutex>

namespace Halvek {

// Guards one variable for a scope, keyed by its address: every guard on the same address
// excludes the others, so a shared member needs no lock of its own.
class AtomicGuard {
public:
   explicit AtomicGuard(const void* address);
   ~AtomicGuard();
   AtomicGuard(const AtomicGuard&) = delete;
   AtomicGuard& operator=(const AtomicGuard&) = delete;

private:
   std::mutex& _mutex;
};

} // namespace Halvek
