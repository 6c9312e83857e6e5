/*
 * Gives objects a lock of their own, either a mutex or a shared/exclusive lock, and forwards the
 * locking calls to it. The locks come from SystemFactory, so its instance must be available
 * whenever such an object is built or copied.
 */
#include "halvek/LockableObject.h"

#include "halvek/SystemFactory.h"

namespace Halvek {
namespace System {

LockableObjectImpl::LockableObjectImpl() : _lock(SystemFactory::GetInstance()->CreateMutex()) {}

// A copy gets a new mutex, so locking the original does not lock the copy.
LockableObjectImpl::LockableObjectImpl(const LockableObjectImpl& other)
   : ObjectImpl(other), LockableObject(other), _lock(SystemFactory::GetInstance()->CreateMutex()) {}

void LockableObjectImpl::Lock() {
   _lock->Lock();
}

void LockableObjectImpl::Unlock() {
   _lock->Unlock();
}

bool LockableObjectImpl::IsLockHeld() const {
   return _lock->IsLockHeld();
}

RWLockableObjectImpl::RWLockableObjectImpl() : _lock(SystemFactory::GetInstance()->CreateRWLock()) {}

// As with the mutex version, the copy shares no lock with its source.
RWLockableObjectImpl::RWLockableObjectImpl(const RWLockableObjectImpl& other)
   : ObjectImpl(other), _lock(SystemFactory::GetInstance()->CreateRWLock()) {}

void RWLockableObjectImpl::LockShared() {
   _lock->LockShared();
}

void RWLockableObjectImpl::UnlockShared() {
   _lock->UnlockShared();
}

void RWLockableObjectImpl::LockExclusive() {
   _lock->LockExclusive();
}

void RWLockableObjectImpl::UnlockExclusive() {
   _lock->UnlockExclusive();
}

} // namespace System
} // namespace Halvek
