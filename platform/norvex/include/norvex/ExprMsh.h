// The expression marshaller: turns directory payloads into records laid out by a descriptor
// table, and records back into payloads.
//
// A descriptor table is an array of ExprMshAttrDesc, one per attribute, ended by an all-zero
// record. Each attribute has a value at valueOffset in the record and a 32-bit flags word at
// flagsOffset; flag EXPR_ATTR_PRESENT marks an attribute that the payload carried, the other
// flag bits travel unchanged between payload and record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ExprMshStatus;

enum {
  EXPRMSH_OK = 0,
  EXPRMSH_NOT_FOUND = 0x0bad0003,
  EXPRMSH_BUFFER_TOO_SMALL = 0x0bad0006,
  EXPRMSH_BAD_PARAMETER = 0x0bad0007,
  EXPRMSH_OUT_OF_MEMORY = 0x0bad0014
};

// Type codes and the width of the value they occupy in a record.
enum {
  EXPR_TYPE_UINT64 = 0,   // 8 bytes
  EXPR_TYPE_UINT32 = 1,   // 4 bytes
  EXPR_TYPE_BOOL = 2,     // 1 byte
  EXPR_TYPE_LIST = 3,     // 16 bytes: an ExprMshList of texts
  EXPR_TYPE_UUID = 4,     // 16 bytes
  EXPR_TYPE_BYTES16 = 5,  // 16 bytes
  EXPR_TYPE_BYTES8 = 6,   // 8 bytes
  EXPR_TYPE_STRING = 22,  // 8 bytes: pointer to a NUL-terminated text from the allocator
  EXPR_TYPE_TEXT = 23,    // as EXPR_TYPE_STRING
  EXPR_TYPE_INT64 = 24,   // 8 bytes
  // 160 bytes: up to EXPR_CUSTOM_LIST_ITEMS items of {flags: 32 bits, count: 32 bits, bytes:
  // 64 bits}; structures only, where the item count is a 32-bit field of the same name.
  EXPR_TYPE_CUSTOM_LIST = 30
};

enum { EXPR_CUSTOM_LIST_ITEMS = 10, EXPR_CUSTOM_LIST_ITEM_SIZE = 16 };

enum { EXPR_ATTR_PRESENT = 0x1 };

typedef struct ExprMshAttrDesc {
  uint64_t type;
  uint64_t valueOffset;
  uint64_t flagsOffset;
  const char* name;
  uint64_t reserved[4];
} ExprMshAttrDesc;

// The element count sits in the last four bytes, where readers of records look for it.
typedef struct ExprMshList {
  char** items;  // count texts, each from the allocator
  uint32_t reserved;
  uint32_t count;
} ExprMshList;

// Where decoded texts, lists and encoded payloads come from and go back to.
typedef struct ExprAllocator {
  void* (*alloc)(struct ExprAllocator* self, size_t size);
  void (*free)(struct ExprAllocator* self, void* block);
} ExprAllocator;

// malloc and free.
extern ExprAllocator exprDefaultAlloc;

// Width in a record of a value of this type code; 0 for an unknown code.
size_t ExprMsh_ValueWidth(uint64_t type);
// Whether the code is one of the two text codes.
int ExprMsh_IsText(uint64_t type);

// Decodes an attribute-list payload into a zero-filled record. On failure the record holds
// nothing to free; recordName only labels the marshaller's diagnostics.
ExprMshStatus ExprMsh_UmshSingleAttributeList(ExprAllocator* allocator, const ExprMshAttrDesc* table,
                                              const void* payload, uint32_t length, const char* recordName,
                                              void* record);

// Encodes the attributes of a record that are marked present; the payload comes from the
// allocator and is the caller's to free.
ExprMshStatus ExprMsh_MshSingleAttributeList(ExprAllocator* allocator, const ExprMshAttrDesc* table,
                                             const void* record, const char* recordName, void** payload,
                                             uint32_t* length);

// Decodes a structure payload into a zero-filled record: every field of the table sits at its
// offset, none has a presence flag. Fields the payload lacks stay zero; fields the table lacks
// are skipped. On failure the record holds nothing to free.
ExprMshStatus ExprMsh_UmshSingleStructure(ExprAllocator* allocator, const ExprMshAttrDesc* table, const void* payload,
                                          uint32_t length, const char* recordName, void* record);

// Encodes every field of the record into buffer; *length holds the buffer size on entry and
// the encoded length on return. EXPRMSH_BUFFER_TOO_SMALL (with the size needed in *length)
// when it does not fit.
ExprMshStatus ExprMsh_MshSingleStructure(const ExprMshAttrDesc* table, const char* recordName, const void* record,
                                         uint32_t* length, void* buffer);

// Frees the texts and lists that decoding put into the record and clears their pointers.
void ExprMsh_DeallocStructure(ExprAllocator* allocator, const ExprMshAttrDesc* table, void* record);

#ifdef __cplusplus
}
#endif
