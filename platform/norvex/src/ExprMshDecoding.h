// Steps the attribute-list and structure byte forms take alike when they read a record.
#pragma once

#include <cstdint>
#include <string>

#include "ExprMshWire.h"
#include "norvex/ExprMsh.h"

namespace Norvex {

// Journals why the record was refused and returns EXPRMSH_BAD_PARAMETER.
ExprMshStatus Refuse(const char* recordName, const std::string& why);

// Reads the four magic bytes and the entry count both byte forms open with; false when they are not there.
bool ReadHead(WireReader& reader, const char* magic, uint32_t& count);

// The table's entry of that name (not NUL-terminated), or null.
const ExprMshAttrDesc* FindDescriptor(const ExprMshAttrDesc* table, const uint8_t* name, uint16_t length);

// The entry of that name and type code, or null; two entries may share a name.
const ExprMshAttrDesc* FindDescriptorOfType(const ExprMshAttrDesc* table, const uint8_t* name, uint16_t length,
                                            uint8_t type);

// A NUL-terminated copy of the bytes from the allocator; null when it has no memory.
char* CopyText(ExprAllocator* allocator, const uint8_t* bytes, uint32_t length);

}  // namespace Norvex
