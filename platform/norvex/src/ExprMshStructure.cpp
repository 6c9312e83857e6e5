// Structures: every field of the table, in table order (a text that is absent is left out). The byte form is "XST1", the field
// count (32 bits), then per field its name length (16 bits), name, type code (8 bits), value
// length (32 bits) and value, in the value forms of ExprMshWire.h.
#include <cstring>
#include <new>
#include <string>

#include "ExprMshDecoding.h"
#include "ExprMshWire.h"
#include "InjectedStatus.h"
#include "norvex/ExprMsh.h"

namespace {

using namespace Norvex;  // the wire reader and writer, and the steps both byte forms share

// Compared and written as exactly four bytes; the array has no terminating NUL, so it must not be
// used as a C string.
constexpr char kStructureMagic[4] = {'X', 'S', 'T', '1'};

// Walks the table up to the entry whose name is null and takes a zero width as an unknown type
// code. Both entry points run this first, because the later copies and clears rely on the width of
// each field's type.
bool KnownTable(const ExprMshAttrDesc* table) {
  for (const ExprMshAttrDesc* field = table; field->name; ++field) {
    if (!ExprMsh_ValueWidth(field->type)) return false;
  }
  return true;
}

// Fills a list slot from an item count followed by length-prefixed texts. The items "ab" and "c"
// take 4 + (4 + 2) + (4 + 1) = 15 bytes, and the value must end exactly there.
ExprMshStatus DecodeList(ExprAllocator* allocator, const uint8_t* value, uint32_t length, uint8_t* slot,
                         const char* recordName) {
  WireReader reader(value, length);
  uint32_t count;
  // Every item needs at least its 4-byte length, so a count the remaining bytes cannot hold is
  // refused before memory is requested for it. With 11 bytes left, a count of 2 passes and 3 does
  // not.
  if (!reader.Number(count) || count > reader.Left() / 4) return Refuse(recordName, "bad list count");
  ExprMshList list = {nullptr, 0, 0};
  if (count) {
    list.items = static_cast<char**>(allocator->alloc(allocator, count * sizeof(char*)));
    if (!list.items) return EXPRMSH_OUT_OF_MEMORY;
  }
  ExprMshStatus status = EXPRMSH_OK;
  for (uint32_t i = 0; i < count && status == EXPRMSH_OK; ++i) {
    uint32_t itemLength;
    const uint8_t* item;
    if (!reader.Number(itemLength) || !reader.Bytes(item, itemLength)) {
      status = Refuse(recordName, "truncated list item");
    } else if (!(list.items[i] = CopyText(allocator, item, itemLength))) {
      status = EXPRMSH_OUT_OF_MEMORY;
    } else {
      // The count grows only after an item is stored, so on failure it covers just the filled
      // entries; the rest of the array is uninitialised and must not be freed.
      ++list.count;
    }
  }
  if (status == EXPRMSH_OK && reader.Left() != 0) status = Refuse(recordName, "bytes after the list");
  std::memcpy(slot, &list, sizeof list);  // kept even when partial, so the cleanup frees it
  return status;
}

// Stores one value in its slot. Whatever the slot held is released first, so text and list slots
// must come in zeroed or holding values from the same allocator.
ExprMshStatus DecodeField(ExprAllocator* allocator, const ExprMshAttrDesc* field, const uint8_t* value,
                          uint32_t length, uint8_t* record, const char* recordName) {
  // A one-field table, ended by a zeroed entry with a null name, limits the release to this field
  // and leaves the rest of the record alone.
  ExprMshAttrDesc single[2] = {*field, ExprMshAttrDesc{}};
  ExprMsh_DeallocStructure(allocator, single, record);  // a repeated field replaces the earlier one
  uint8_t* slot = record + field->valueOffset;
  if (ExprMsh_IsText(field->type)) {
    char* text = CopyText(allocator, value, length);
    if (!text) return EXPRMSH_OUT_OF_MEMORY;
    std::memcpy(slot, &text, sizeof text);
    return EXPRMSH_OK;
  }
  if (field->type == EXPR_TYPE_LIST) return DecodeList(allocator, value, length, slot, recordName);
  if (field->type == EXPR_TYPE_CUSTOM_LIST) {
    // A custom list may be shorter than its slot but must consist of whole items and fit the slot,
    // or the copy below would run past it.
    if (length % EXPR_CUSTOM_LIST_ITEM_SIZE != 0 || length > ExprMsh_ValueWidth(field->type)) {
      return Refuse(recordName, std::string("items of ") + field->name);
    }
    // Zeroing first keeps a short value from leaving stale bytes in the tail of the slot.
    std::memset(slot, 0, ExprMsh_ValueWidth(field->type));
    std::memcpy(slot, value, length);
    return EXPRMSH_OK;
  }
  // Fixed-width values must match exactly: a longer one would overwrite the neighbouring members,
  // a shorter one would leave part of the slot unset.
  if (length != ExprMsh_ValueWidth(field->type)) return Refuse(recordName, std::string("width of ") + field->name);
  std::memcpy(slot, value, length);
  return EXPRMSH_OK;
}

// Looks up every field by name and type, so the payload's order need not be the table's. A table
// field that the payload lacks keeps what the record already held. An error leaves the fields
// decoded so far in place for the caller to release.
ExprMshStatus DecodeAll(ExprAllocator* allocator, const ExprMshAttrDesc* table, const void* payload, uint32_t length,
                        const char* recordName, uint8_t* record) {
  WireReader reader(payload, length);
  uint32_t count;
  if (!ReadHead(reader, kStructureMagic, count)) return Refuse(recordName, "not a structure");
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t nameLength;
    const uint8_t *name, *value;
    uint8_t type;
    uint32_t valueLength;
    // The name and value pointers refer into the payload itself; the reader checks each length
    // against the remaining bytes before handing one out.
    if (!reader.Number(nameLength) || !reader.Bytes(name, nameLength) || !reader.Number(type) ||
        !reader.Number(valueLength) || !reader.Bytes(value, valueLength)) {
      return Refuse(recordName, "truncated field");
    }
    const ExprMshAttrDesc* field = FindDescriptorOfType(table, name, nameLength, type);
    if (!field) {
      // The second lookup, by name alone, tells a known field with the wrong type, which is an
      // error, from an unknown field, which is skipped.
      const ExprMshAttrDesc* named = FindDescriptor(table, name, nameLength);
      if (named) return Refuse(recordName, std::string("type of ") + named->name);
      continue;  // written by a newer peer
    }
    ExprMshStatus status = DecodeField(allocator, field, value, valueLength, record, recordName);
    if (status != EXPRMSH_OK) return status;
  }
  return reader.Left() == 0 ? EXPRMSH_OK : Refuse(recordName, "bytes after the last field");
}

bool IsAbsentText(const ExprMshAttrDesc* field, const uint8_t* record) {
  if (!ExprMsh_IsText(field->type)) return false;
  const char* text;
  // Copying the pointer out of the byte offset avoids assumptions about alignment and aliasing.
  std::memcpy(&text, record + field->valueOffset, sizeof text);
  return text == nullptr;
}

// Builds the value in a writer of its own, because its length goes out before it. A field named
// "skip" with a 4-byte value takes 2 + 4 + 1 + 4 + 4 = 15 bytes.
void EncodeField(WireWriter& out, const ExprMshAttrDesc* field, const uint8_t* record) {
  const uint8_t* slot = record + field->valueOffset;
  WireWriter value;
  if (ExprMsh_IsText(field->type)) {
    const char* text;
    std::memcpy(&text, slot, sizeof text);
    if (text) value.Bytes(text, std::strlen(text));
  } else if (field->type == EXPR_TYPE_LIST) {
    ExprMshList list;
    std::memcpy(&list, slot, sizeof list);
    // A list without an item array is written as empty, whatever its count says.
    uint32_t count = list.items ? list.count : 0;
    value.Number(count);
    for (uint32_t i = 0; i < count; ++i) {
      // A null item goes out with length 0 and so comes back as an empty text, not as null.
      size_t itemLength = list.items[i] ? std::strlen(list.items[i]) : 0;
      value.Number(static_cast<uint32_t>(itemLength));
      value.Bytes(list.items[i], itemLength);
    }
  } else {
    value.Bytes(slot, ExprMsh_ValueWidth(field->type));
  }
  size_t nameLength = std::strlen(field->name);
  out.Number(static_cast<uint16_t>(nameLength));
  out.Bytes(field->name, nameLength);
  out.Number(static_cast<uint8_t>(field->type));
  out.Number(static_cast<uint32_t>(value.Text().size()));
  out.Bytes(value.Text().data(), value.Text().size());
}

}  // namespace

extern "C" ExprMshStatus ExprMsh_UmshSingleStructure(ExprAllocator* allocator, const ExprMshAttrDesc* table,
                                                     const void* payload, uint32_t length, const char* recordName,
                                                     void* record) {
  if (!allocator || !table || !record || (!payload && length)) return Refuse(recordName, "missing argument");
  if (!KnownTable(table)) return Refuse(recordName, "unknown type code in the table");
  ExprMshStatus status;
  // Returns before the record is touched, so an injected failure leaves its contents as the caller
  // set them.
  if (Norvex::InjectedStatus("ExprMsh_UmshSingleStructure", status)) return status;
  uint8_t* bytes = static_cast<uint8_t*>(record);
  // Building the refusal texts can throw, and an exception must not cross the C interface.
  try {
    status = DecodeAll(allocator, table, payload, length, recordName, bytes);
  } catch (const std::bad_alloc&) {
    status = EXPRMSH_OUT_OF_MEMORY;
  }
  // After a failed decode the partial texts and lists are released and the table's slots zeroed,
  // so the caller has nothing to free and a later release finds no stale pointers. Members outside
  // the table are not changed.
  if (status != EXPRMSH_OK) {
    ExprMsh_DeallocStructure(allocator, table, bytes);
    for (const ExprMshAttrDesc* field = table; field->name; ++field) {
      std::memset(bytes + field->valueOffset, 0, ExprMsh_ValueWidth(field->type));
    }
  }
  return status;
}

// On entry *length is the buffer's capacity, on return the size needed or written. A null buffer
// with length 0 asks for the size: a table of one 4-byte field "skip" answers 23, the 8-byte head
// plus 15.
extern "C" ExprMshStatus ExprMsh_MshSingleStructure(const ExprMshAttrDesc* table, const char* recordName,
                                                    const void* record, uint32_t* length, void* buffer) {
  if (!table || !record || !length || (!buffer && *length)) return Refuse(recordName, "missing argument");
  if (!KnownTable(table)) return Refuse(recordName, "unknown type code in the table");
  ExprMshStatus injected;
  if (Norvex::InjectedStatus("ExprMsh_MshSingleStructure", injected)) return injected;
  try {
    WireWriter out;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The fields are collected apart from the head because the count in front of them is known
    // only once the absent texts have been left out.
    WireWriter fields;
    uint32_t count = 0;
    for (const ExprMshAttrDesc* field = table; field->name; ++field) {
      if (IsAbsentText(field, bytes)) continue;  // so that it decodes as absent again
      EncodeField(fields, field, bytes);
      ++count;
    }
    out.Bytes(kStructureMagic, 4);
    out.Number(count);
    out.Bytes(fields.Text().data(), fields.Text().size());
    const uint32_t needed = static_cast<uint32_t>(out.Text().size());
    // The size is checked before the copy, so a buffer that is too small stays unwritten.
    if (needed > *length) {
      *length = needed;
      return EXPRMSH_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, out.Text().data(), needed);
    *length = needed;
    return EXPRMSH_OK;
  } catch (const std::bad_alloc&) {
    return EXPRMSH_OUT_OF_MEMORY;
  }
}
