/*
 * Reference counting inside the object, which deletes itself with its last reference, plus a
 * default text form.
 */
#include "halvek/ObjectImpl.h"

#include "halvek/Exception.h"

#include <cstdio>
#include <typeinfo>

namespace Halvek {

ObjectImpl::~ObjectImpl() = default;

void ObjectImpl::IncRef() const noexcept {
   _refCount.fetch_add(1, std::memory_order_relaxed);
}

void ObjectImpl::DecRef() const noexcept {
   // fetch_sub returns the count before the subtraction, so 1 means that this was the last
   // reference.
   if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
   }
}

std::string ObjectImpl::ToString() const {
   char address[32];
   std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
   return DemangleTypeName(typeid(*this).name()) + "@" + address;
}

} // namespace Halvek
