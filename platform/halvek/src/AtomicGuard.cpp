/*
 * Serialises work on an address through one of 64 mutexes chosen by its hash; different addresses
 * may share one, so a thread must not nest guards.
 */
#include "halvek/AtomicGuard.h"

#include <cstdint>
#include <functional>

namespace Halvek {

namespace {

constexpr std::size_t kStripes = 64;

std::mutex& StripeFor(const void* address) {
   static std::mutex stripes[kStripes];
   return stripes[std::hash<const void*>()(address) % kStripes];
}

} // namespace

AtomicGuard::AtomicGuard(const void* address) : _mutex(StripeFor(address)) {
   _mutex.lock();
}

AtomicGuard::~AtomicGuard() {
   _mutex.unlock();
}

} // namespace Halvek
