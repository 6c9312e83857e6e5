/*
 * Holds the small steps for reading records: checking the head, looking up descriptors by name,
 * copying text and refusing bad input. Lookups walk the table up to its null name and return the
 * first match.
 */
#include "ExprMshDecoding.h"

#include <cstring>

#include "sim/SimHost.h"

namespace Norvex {

ExprMshStatus Refuse(const char* recordName, const std::string& why) {
  Sim::Record("norvex", std::string("ExprMsh ") + (recordName ? recordName : "?") + ": " + why);
  return EXPRMSH_BAD_PARAMETER;
}

bool ReadHead(WireReader& reader, const char* magic, uint32_t& count) {
  const uint8_t* head;
  // The order matters: the magic is compared only once four bytes are known to be there, and count
  // is read only after it matches.
  return reader.Bytes(head, 4) && std::memcmp(head, magic, 4) == 0 && reader.Number(count);
}

const ExprMshAttrDesc* FindDescriptor(const ExprMshAttrDesc* table, const uint8_t* name, uint16_t length) {
  for (const ExprMshAttrDesc* entry = table; entry->name; ++entry) {
    // Lengths are compared first, so "id" does not match "idx" and memcmp stays within both names.
    if (std::strlen(entry->name) == length && std::memcmp(entry->name, name, length) == 0) return entry;
  }
  return nullptr;
}

const ExprMshAttrDesc* FindDescriptorOfType(const ExprMshAttrDesc* table, const uint8_t* name, uint16_t length,
                                            uint8_t type) {
  for (const ExprMshAttrDesc* entry = table; entry->name; ++entry) {
    if (entry->type == type && std::strlen(entry->name) == length && std::memcmp(entry->name, name, length) == 0) {
      return entry;
    }
  }
  return nullptr;
}

char* CopyText(ExprAllocator* allocator, const uint8_t* bytes, uint32_t length) {
  // Widened before adding the terminator: in 32 bits, 0xFFFFFFFF + 1 would be 0.
  char* text = static_cast<char*>(allocator->alloc(allocator, static_cast<size_t>(length) + 1));
  if (!text) return nullptr;
  std::memcpy(text, bytes, length);
  text[length] = '\0';
  return text;
}

}  // namespace Norvex
