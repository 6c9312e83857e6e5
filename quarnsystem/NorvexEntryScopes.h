// Scopes for what the directory and the marshaller hand out: a full entry from the default
// allocator, and a decoded record released with its table.
#pragma once

#include <cstdint>
#include <cstring>

#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"

namespace QuarnNorvexUtil {

// A full entry from the default allocator, freed when the scope ends.
class FullEntry {
public:
   FullEntry() = default;
   FullEntry(const FullEntry&) = delete;
   FullEntry& operator=(const FullEntry&) = delete;
   ~FullEntry() { Reset(); }

   NORVEX_EntryHeader** Out() { return &_entry; }
   explicit operator bool() const { return _entry != nullptr; }
   const NORVEX_EntryHeader& Header() const { return *_entry; }
   const void* Payload() const { return reinterpret_cast<const uint8_t*>(_entry) + NORVEX_HEADER_SIZE; }
   uint32_t Length() const { return _entry->length; }
   void Reset() {
      if (_entry != nullptr) {
         exprDefaultAlloc.free(&exprDefaultAlloc, _entry);
         _entry = nullptr;
      }
   }

private:
   NORVEX_EntryHeader* _entry = nullptr;
};

// A decoded record, zero-filled before decoding and released with its table when the scope
// ends. Record is a plain layout of the table's values and flags words.
template <typename Record>
class Decoded {
public:
   explicit Decoded(const ExprMshAttrDesc* table) : _table(table) { std::memset(&record, 0, sizeof record); }
   Decoded(const Decoded&) = delete;
   Decoded& operator=(const Decoded&) = delete;
   ~Decoded() { Release(); }

   // A structure payload: every field at its offset, no presence flags.
   ExprMshStatus Decode(const FullEntry& entry, const char* name) {
      return Decode(entry.Payload(), entry.Length(), name, ExprMsh_UmshSingleStructure);
   }
   // An attribute-list payload: each present attribute with its flags word.
   ExprMshStatus DecodeAttributeList(const FullEntry& entry, const char* name) {
      return DecodeAttributeList(entry.Payload(), entry.Length(), name);
   }
   ExprMshStatus DecodeAttributeList(const void* payload, uint32_t length, const char* name) {
      return Decode(payload, length, name, ExprMsh_UmshSingleAttributeList);
   }
   void Release() {
      if (_decoded) {
         ExprMsh_DeallocStructure(&exprDefaultAlloc, _table, &record);
         _decoded = false;
      }
   }

   Record record;

private:
   using Decoder = ExprMshStatus (*)(ExprAllocator*, const ExprMshAttrDesc*, const void*, uint32_t, const char*,
                                     void*);
   ExprMshStatus Decode(const void* payload, uint32_t length, const char* name, Decoder decoder) {
      Release();
      std::memset(&record, 0, sizeof record);
      ExprMshStatus status = decoder(&exprDefaultAlloc, _table, payload, length, name, &record);
      _decoded = status == EXPRMSH_OK;
      return status;
   }

   const ExprMshAttrDesc* _table;
   bool _decoded = false;
};

} // namespace QuarnNorvexUtil
