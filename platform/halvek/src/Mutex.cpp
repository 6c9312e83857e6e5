/*
 * Locks and unlocks a mutex while recording the holder's thread id in an atomic beside it.
 */
#include "halvek/Mutex.h"

namespace Halvek {
namespace System {

void Mutex::Lock() {
   _mutex.lock();
   _owner.store(std::this_thread::get_id(), std::memory_order_release);
}

void Mutex::Unlock() {
   // Cleared while still locked; after the release it could wipe the next holder's id.
   _owner.store(std::thread::id(), std::memory_order_release);
   _mutex.unlock();
}

bool Mutex::TryLock() {
   if (!_mutex.try_lock()) {
      return false;
   }
   _owner.store(std::this_thread::get_id(), std::memory_order_release);
   return true;
}

} // namespace System
} // namespace Halvek
