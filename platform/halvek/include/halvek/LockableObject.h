#pragma once

#include "halvek/Mutex.h"
#include "halvek/RWLock.h"
#include "halvek/Ref.h"

namespace Halvek {
namespace System {

// A reference-counted object with a lock of its own. Interfaces derive virtually from it;
// an implementation adds LockableObjectImpl, whose operations then override the interface's.
class LockableObject : public virtual ObjectImpl {
public:
   virtual void Lock() = 0;
   virtual void Unlock() = 0;
   // Whether the calling thread holds the object's lock.
   virtual bool IsLockHeld() const = 0;
};

class LockableObjectImpl : public virtual LockableObject {
public:
   LockableObjectImpl();
   LockableObjectImpl(const LockableObjectImpl&);  // a copy gets a lock of its own
   LockableObjectImpl& operator=(const LockableObjectImpl&) { return *this; }

   void Lock() override;
   void Unlock() override;
   bool IsLockHeld() const override;

private:
   Ref<Mutex> _lock;
};

// A reference-counted object with a reader-writer lock of its own.
class RWLockableObjectImpl : public virtual ObjectImpl {
public:
   RWLockableObjectImpl();
   RWLockableObjectImpl(const RWLockableObjectImpl&);
   RWLockableObjectImpl& operator=(const RWLockableObjectImpl&) { return *this; }

   void LockShared();
   void UnlockShared();
   void LockExclusive();
   void UnlockExclusive();
   RWLock& GetRWLock() { return *_lock; }

private:
   Ref<RWLock> _lock;
};

} // namespace System
} // namespace Halvek
