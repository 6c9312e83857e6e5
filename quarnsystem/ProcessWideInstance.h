// One instance of T for the whole process, made on first use: a race of first uses is settled
// by a compare-and-swap, and the loser's object is released. The winner is held until the
// process ends.
#pragma once

#include <atomic>

#include "halvek/Ref.h"

namespace QuarnNorvexUtil {

template <typename T>
Halvek::Ref<T> GetProcessWideInstance(std::atomic<T*>& slot) {
   T* published = slot.load(std::memory_order_acquire);
   if (published != nullptr) {
      return published;
   }
   Halvek::Ref<T> fresh = new T();
   T* expected = nullptr;
   if (slot.compare_exchange_strong(expected, fresh.GetPtr(), std::memory_order_acq_rel)) {
      fresh->IncRef();
      return fresh;
   }
   return expected;
}

} // namespace QuarnNorvexUtil
