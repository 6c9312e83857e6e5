/*
 * Wraps a std::shared_mutex in a class derived from ObjectImpl, with two guards that lock in their
 * constructor and unlock in their destructor. The mutex is not recursive and cannot be upgraded: a
 * thread holding it in either mode must release it before locking again.
 */
#pragma once

#include "halvek/ObjectImpl.h"

#include <shared_mutex>

namespace Halvek {
namespace System {

// Many readers or one writer.
class RWLock : public ObjectImpl {
public:
   void LockShared() { _mutex.lock_shared(); }
   void UnlockShared() { _mutex.unlock_shared(); }
   void LockExclusive() { _mutex.lock(); }
   void UnlockExclusive() { _mutex.unlock(); }

private:
   std::shared_mutex _mutex;
};

class ReadLocker {
public:
   explicit ReadLocker(RWLock& lock) : _lock(lock) { _lock.LockShared(); }
   ~ReadLocker() { _lock.UnlockShared(); }
   ReadLocker(const ReadLocker&) = delete;
   ReadLocker& operator=(const ReadLocker&) = delete;

private:
   // A plain reference, so the lock must outlive the guard.
   RWLock& _lock;
};

class WriteLocker {
public:
   explicit WriteLocker(RWLock& lock) : _lock(lock) { _lock.LockExclusive(); }
   ~WriteLocker() { _lock.UnlockExclusive(); }
   WriteLocker(const WriteLocker&) = delete;
   WriteLocker& operator=(const WriteLocker&) = delete;

private:
   RWLock& _lock;
};

} // namespace System
} // namespace Halvek
