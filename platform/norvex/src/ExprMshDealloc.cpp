/*
 * Frees what a record described by a descriptor table owns, and tells how wide each type's slot in
 * such a record is. The walk ends at the descriptor with a null name and touches only text and
 * list slots, the two kinds that hold pointers.
 */
#include <cstring>

#include "norvex/ExprMsh.h"

extern "C" void ExprMsh_DeallocStructure(ExprAllocator* allocator, const ExprMshAttrDesc* table, void* record) {
  if (!allocator || !table || !record) return;
  uint8_t* bytes = static_cast<uint8_t*>(record);
  for (const ExprMshAttrDesc* attr = table; attr->name; ++attr) {
    uint8_t* value = bytes + attr->valueOffset;
    if (ExprMsh_IsText(attr->type)) {
      char* text;
      std::memcpy(&text, value, sizeof text);
      if (text) allocator->free(allocator, text);
      // Zeroing the slot makes a second call on the same record harmless, and lets a decoder store
      // a new value there.
      std::memset(value, 0, sizeof text);
    } else if (attr->type == EXPR_TYPE_LIST) {
      ExprMshList list;
      std::memcpy(&list, value, sizeof list);
      if (list.items) {
        for (uint32_t i = 0; i < list.count; ++i) {
          if (list.items[i]) allocator->free(allocator, list.items[i]);
        }
        allocator->free(allocator, list.items);
      }
      std::memset(value, 0, sizeof list);
    }
  }
}

// Gives the width in the record, not of the data: 8 for text is its pointer, 16 for a list its
// ExprMshList. Zero means an unknown type.
extern "C" size_t ExprMsh_ValueWidth(uint64_t type) {
  switch (type) {
    case EXPR_TYPE_BOOL:
      return 1;
    case EXPR_TYPE_UINT32:
      return 4;
    case EXPR_TYPE_UINT64:
    case EXPR_TYPE_BYTES8:
    case EXPR_TYPE_STRING:
    case EXPR_TYPE_TEXT:
    case EXPR_TYPE_INT64:
      return 8;
    case EXPR_TYPE_LIST:
    case EXPR_TYPE_UUID:
    case EXPR_TYPE_BYTES16:
      return 16;
    case EXPR_TYPE_CUSTOM_LIST:
      return EXPR_CUSTOM_LIST_ITEMS * EXPR_CUSTOM_LIST_ITEM_SIZE;
    default:
      return 0;
  }
}

extern "C" int ExprMsh_IsText(uint64_t type) { return type == EXPR_TYPE_STRING || type == EXPR_TYPE_TEXT; }
