#pragma once

#include <atomic>
#include <string>

namespace Halvek {

// Intrusive reference count. A new object starts at 0; the first Ref takes it,
// and the last DecRef deletes it. Copies start their own count at 0.
class ObjectImpl {
public:
   ObjectImpl() noexcept : _refCount(0) {}
   ObjectImpl(const ObjectImpl&) noexcept : _refCount(0) {}
   ObjectImpl& operator=(const ObjectImpl&) noexcept { return *this; }
   virtual ~ObjectImpl();

   virtual void IncRef() const noexcept;
   virtual void DecRef() const noexcept;
   virtual std::string ToString() const;

   int GetRefCount() const noexcept { return _refCount.load(std::memory_order_acquire); }

private:
   mutable std::atomic<int> _refCount;
};

} // namespace Halvek
