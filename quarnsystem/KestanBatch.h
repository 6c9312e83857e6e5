// A request to the storage-object library: one zeroed allocation holding the list entries and,
// behind them, the blocks of the items they point into.
#pragma once

#include <cstddef>
#include <string>

#include "kestan/Kestan.h"

namespace Quarn {
namespace PyNorvexUtil {

struct KestanBatchItem {
   char uri[64];
   Kestan_ExtParams params;
   const std::string* vmIdRef;  // update items: the request's VM id
   char vmId[256];              // clear items: the VM id read from the stored metadata
};

class KestanBatch {
public:
   KestanBatch() = default;
   ~KestanBatch() { Release(); }
   KestanBatch(const KestanBatch&) = delete;
   KestanBatch& operator=(const KestanBatch&) = delete;

   // Room for `capacity` items, all zero; releases what was held. Throws std::bad_alloc.
   void Allocate(std::size_t capacity);
   // Destroys the key/value set of every item and frees the allocation.
   void Release();

   std::size_t Capacity() const { return _capacity; }
   std::size_t Filled() const { return _filled; }
   Kestan_ListEntry* Entries() const { return _entries; }
   const Kestan_ListEntry& Entry(std::size_t index) const { return _entries[index]; }
   const KestanBatchItem& Item(std::size_t index) const { return _items[index]; }
   // The item that the next CountItem counts; only while Filled() < Capacity().
   KestanBatchItem& NextItem() { return _items[_filled]; }
   // Points the next list entry at its item (URI, kind, extended parameters) and counts it.
   void CountItem();

private:
   void* _block = nullptr;
   Kestan_ListEntry* _entries = nullptr;
   KestanBatchItem* _items = nullptr;
   std::size_t _capacity = 0;
   std::size_t _filled = 0;
};

} // namespace PyNorvexUtil
} // namespace Quarn
