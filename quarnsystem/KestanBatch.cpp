/*
 * Builds the one-block request: Allocate lays it out, the caller fills NextItem, CountItem links
 * and counts it, and Release destroys the sets before freeing the block.
 */
#include "KestanBatch.h"

#include <cstdlib>
#include <new>

#include "garvo/Panic.h"

namespace Quarn {
namespace PyNorvexUtil {

void KestanBatch::Allocate(std::size_t capacity) {
   Release();
   if (capacity == 0) {
      return;
   }
   // With capacity 3 the block holds three list entries followed by three items, so _items starts
   // at _entries + 3.
   const std::size_t size = capacity * (sizeof(Kestan_ListEntry) + sizeof(KestanBatchItem));
   _block = std::calloc(1, size);
   if (_block == nullptr) {
      throw std::bad_alloc();
   }
   _entries = static_cast<Kestan_ListEntry*>(_block);
   _items = reinterpret_cast<KestanBatchItem*>(_entries + capacity);
   _capacity = capacity;
}

void KestanBatch::Release() {
   // Items not yet counted are zero or hold a set made just before a failure.
   for (std::size_t i = 0; i < _capacity; ++i) {
      // This walks the whole capacity, not just _filled, so that a set made for an item that was
      // never counted is destroyed too.
      DDBDestroy(_items[i].params.keyValues);
   }
   std::free(_block);
   _block = nullptr;
   _entries = nullptr;
   _items = nullptr;
   _capacity = 0;
   _filled = 0;
}

void KestanBatch::CountItem() {
   VERIFY(_filled < _capacity);
   Kestan_ListEntry& entry = _entries[_filled];
   KestanBatchItem& item = _items[_filled];
   entry.uri = item.uri;
   entry.kind = KESTAN_LIST_KIND_EXT_PARAMS;
   entry.params = &item.params;
   ++_filled;
}

} // namespace PyNorvexUtil
} // namespace Quarn
