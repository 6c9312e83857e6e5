#pragma once

#include "halvek/ObjectImpl.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace Halvek {
namespace System {

// A non-recursive mutex that knows which thread holds it.
class Mutex : public ObjectImpl {
public:
   void Lock();
   void Unlock();
   bool TryLock();
   // Whether the calling thread holds the mutex.
   bool IsLockHeld() const noexcept { return _owner.load(std::memory_order_acquire) == std::this_thread::get_id(); }

   // So that std::lock_guard and std::unique_lock work too.
   void lock() { Lock(); }
   void unlock() { Unlock(); }
   bool try_lock() { return TryLock(); }

private:
   std::mutex _mutex;
   std::atomic<std::thread::id> _owner{std::thread::id()};
};

// Holds any object with Lock()/Unlock() for one scope.
template <typename Lockable>
class AutoLock {
public:
   explicit AutoLock(Lockable& lockable) : _lockable(&lockable) { _lockable->Lock(); }
   explicit AutoLock(Lockable* lockable) : _lockable(lockable) { _lockable->Lock(); }
   ~AutoLock() { _lockable->Unlock(); }
   AutoLock(const AutoLock&) = delete;
   AutoLock& operator=(const AutoLock&) = delete;

private:
   Lockable* _lockable;
};

} // namespace System
} // namespace Halvek
