// A handle slot filled at most once, shared by threads without a lock.
#pragma once

#include "halvek/Ref.h"

namespace Quarn {
namespace RefSlot {

// Publishes `fresh` into an empty slot; a thread that loses the race gets the winner's object
// and its own is dropped by its caller's handle.
template <typename T>
T* PublishOnce(Halvek::Ref<T>& slot, const Halvek::Ref<T>& fresh) {
   static_assert(sizeof(Halvek::Ref<T>) == sizeof(T*), "a handle is one pointer");
   T** raw = reinterpret_cast<T**>(&slot);
   T* expected = nullptr;
   fresh->IncRef();
   if (__atomic_compare_exchange_n(raw, &expected, fresh.GetPtr(), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return fresh.GetPtr();
   }
   fresh->DecRef();
   return expected;
}

// What the slot holds now; null while nothing has been published.
template <typename T>
T* Load(Halvek::Ref<T>& slot) {
   return __atomic_load_n(reinterpret_cast<T**>(&slot), __ATOMIC_ACQUIRE);
}

} // namespace RefSlot
} // namespace Quarn
