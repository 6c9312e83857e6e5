// Decoding and encoding of attribute lists against a descriptor table.
#include <cstring>
#include <new>
#include <string>

#include "ExprMshDecoding.h"
#include "ExprMshWire.h"
#include "norvex/ExprMsh.h"

namespace {

using namespace Norvex;  // the wire reader and writer, and the steps both byte forms share

// Frees one attribute's value by handing the deallocator a table of its own: the descriptor, then
// an empty one whose null name ends the walk. Text and list slots are zeroed as well.
void FreeValue(ExprAllocator* allocator, const ExprMshAttrDesc* attr, uint8_t* record) {
  ExprMshAttrDesc single[2] = {*attr, ExprMshAttrDesc{}};
  ExprMsh_DeallocStructure(allocator, single, record);
}

// Reads a count, then that many items of length and bytes. For "a" and "bc" the value is 4 + (4 +
// 1) + (4 + 2) = 15 bytes. On failure the list keeps the items decoded so far, and the caller must
// store it so that they get freed.
ExprMshStatus DecodeList(ExprAllocator* allocator, const uint8_t* value, uint32_t length, ExprMshList& list,
                         const char* recordName) {
  WireReader reader(value, length);
  uint32_t count;
  if (!reader.Number(count)) return Refuse(recordName, "list without count");
  // Every item needs at least its length word: a count beyond that is corrupt.
  if (count > reader.Left() / 4) return Refuse(recordName, "list count beyond its bytes");
  list.count = 0;
  list.items = count ? static_cast<char**>(allocator->alloc(allocator, count * sizeof(char*))) : nullptr;
  if (count && !list.items) return EXPRMSH_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t itemLength;
    const uint8_t* item;
    if (!reader.Number(itemLength) || !reader.Bytes(item, itemLength)) return Refuse(recordName, "truncated list item");
    list.items[i] = CopyText(allocator, item, itemLength);
    if (!list.items[i]) return EXPRMSH_OUT_OF_MEMORY;
    // Counted only once the item is in place, so count never covers an unset pointer. If the third
    // of three items is truncated, count is 2 and cleanup frees two texts and the array.
    ++list.count;
  }
  return reader.Left() == 0 ? EXPRMSH_OK : Refuse(recordName, "bytes after the list");
}

// Stores one value in the record and then its flags. The old value is freed first, so text and
// list slots must hold zero or memory from this allocator; an uninitialized record would have
// garbage freed.
ExprMshStatus DecodeAttribute(ExprAllocator* allocator, const ExprMshAttrDesc* attr, uint32_t flags,
                              const uint8_t* value, uint32_t length, uint8_t* record, const char* recordName) {
  // A repeated attribute replaces the earlier one.
  FreeValue(allocator, attr, record);
  uint8_t* slot = record + attr->valueOffset;
  ExprMshStatus status = EXPRMSH_OK;
  if (ExprMsh_IsText(attr->type)) {
    char* text = CopyText(allocator, value, length);
    if (!text) return EXPRMSH_OUT_OF_MEMORY;
    // Slots are reached by byte offset, so values go in and out by memcpy, which needs no
    // alignment or matching type.
    std::memcpy(slot, &text, sizeof text);
  } else if (attr->type == EXPR_TYPE_LIST) {
    ExprMshList list = {nullptr, 0, 0};
    status = DecodeList(allocator, value, length, list, recordName);
    std::memcpy(slot, &list, sizeof list);  // kept even when partial, so the caller's cleanup frees it
  } else {
    // A fixed-width value must fill its slot exactly; a longer one would overwrite the fields
    // behind it.
    if (length != ExprMsh_ValueWidth(attr->type)) return Refuse(recordName, std::string("width of ") + attr->name);
    std::memcpy(slot, value, length);
  }
  if (status != EXPRMSH_OK) return status;
  // The presence bit is set here whatever the sender wrote, and only after the value is stored, so
  // the encoder will pick the attribute up.
  flags |= EXPR_ATTR_PRESENT;
  std::memcpy(record + attr->flagsOffset, &flags, sizeof flags);
  return EXPRMSH_OK;
}

// Each attribute is a name length, name, type code, flags, value length and value. A name of 2
// bytes with a 4-byte value takes 2 + 2 + 1 + 4 + 4 + 4 = 17 bytes. It stops at the first error
// and leaves the record partly filled for its caller to clear.
ExprMshStatus DecodeAll(ExprAllocator* allocator, const ExprMshAttrDesc* table, const void* payload, uint32_t length,
                        const char* recordName, uint8_t* record) {
  WireReader reader(payload, length);
  uint32_t count;
  if (!ReadHead(reader, Norvex::kAttributeListMagic, count)) return Refuse(recordName, "not an attribute list");
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t nameLength;
    const uint8_t* name;
    uint8_t type;
    uint32_t flags, valueLength;
    const uint8_t* value;
    if (!reader.Number(nameLength) || !reader.Bytes(name, nameLength) || !reader.Number(type) ||
        !reader.Number(flags) || !reader.Number(valueLength) || !reader.Bytes(value, valueLength)) {
      return Refuse(recordName, "truncated attribute");
    }
    const ExprMshAttrDesc* attr = FindDescriptor(table, name, nameLength);
    // The value has already been read past at this point, so skipping keeps the reader at the
    // start of the next attribute.
    if (!attr) continue;  // written by a newer peer: not ours to read
    if (attr->type != type) return Refuse(recordName, std::string("type of ") + attr->name);
    ExprMshStatus status = DecodeAttribute(allocator, attr, flags, value, valueLength, record, recordName);
    if (status != EXPRMSH_OK) return status;
  }
  return reader.Left() == 0 ? EXPRMSH_OK : Refuse(recordName, "bytes after the last attribute");
}

// The deallocator must run first, while the pointers are still there; zeroing first would leak
// them. It resets only text and list slots, so the loop clears the fixed-width values and the
// flags.
void ClearRecord(ExprAllocator* allocator, const ExprMshAttrDesc* table, uint8_t* record) {
  ExprMsh_DeallocStructure(allocator, table, record);
  for (const ExprMshAttrDesc* attr = table; attr->name; ++attr) {
    std::memset(record + attr->valueOffset, 0, ExprMsh_ValueWidth(attr->type));
    std::memset(record + attr->flagsOffset, 0, sizeof(uint32_t));
  }
}

// Writes the value length and then the value. Null text is written as length 0, so it decodes as
// an empty string and not as null.
void EncodeValue(WireWriter& out, const ExprMshAttrDesc* attr, const uint8_t* record) {
  const uint8_t* slot = record + attr->valueOffset;
  if (ExprMsh_IsText(attr->type)) {
    const char* text;
    std::memcpy(&text, slot, sizeof text);
    size_t length = text ? std::strlen(text) : 0;
    out.Number(static_cast<uint32_t>(length));
    out.Bytes(text, length);
  } else if (attr->type == EXPR_TYPE_LIST) {
    ExprMshList list;
    std::memcpy(&list, slot, sizeof list);
    // The list goes into a writer of its own because its total size has to precede it. A null
    // items pointer counts as an empty list whatever count says, and a null item as an empty text.
    WireWriter items;
    items.Number(static_cast<uint32_t>(list.items ? list.count : 0));
    for (uint32_t i = 0; list.items && i < list.count; ++i) {
      size_t length = list.items[i] ? std::strlen(list.items[i]) : 0;
      items.Number(static_cast<uint32_t>(length));
      items.Bytes(list.items[i], length);
    }
    out.Number(static_cast<uint32_t>(items.Text().size()));
    out.Bytes(items.Text().data(), items.Text().size());
  } else {
    size_t width = ExprMsh_ValueWidth(attr->type);
    out.Number(static_cast<uint32_t>(width));
    out.Bytes(slot, width);
  }
}

}  // namespace

// Decodes into a record that must be zeroed or hold values from this allocator. Once the arguments
// are accepted, a failure clears every field the table describes, so the caller has nothing left
// to free. Exceptions stop here, since C callers cannot handle them.
extern "C" ExprMshStatus ExprMsh_UmshSingleAttributeList(ExprAllocator* allocator, const ExprMshAttrDesc* table,
                                                         const void* payload, uint32_t length,
                                                         const char* recordName, void* record) {
  if (!allocator || !table || !record || (!payload && length)) return Refuse(recordName, "missing argument");
  uint8_t* bytes = static_cast<uint8_t*>(record);
  ExprMshStatus status;
  try {
    status = DecodeAll(allocator, table, payload, length, recordName, bytes);
  } catch (const std::bad_alloc&) {
    status = EXPRMSH_OUT_OF_MEMORY;
  }
  if (status != EXPRMSH_OK) ClearRecord(allocator, table, bytes);
  return status;
}

// Writes the present attributes in table order. The block comes from the given allocator and
// belongs to the caller; after a failure past the argument check, *payload is null and *length is
// 0.
extern "C" ExprMshStatus ExprMsh_MshSingleAttributeList(ExprAllocator* allocator, const ExprMshAttrDesc* table,
                                                        const void* record, const char* recordName, void** payload,
                                                        uint32_t* length) {
  if (!allocator || !table || !record || !payload || !length) return Refuse(recordName, "missing argument");
  *payload = nullptr;
  *length = 0;
  try {
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    WireWriter body;
    uint32_t count = 0;
    for (const ExprMshAttrDesc* attr = table; attr->name; ++attr) {
      uint32_t flags;
      std::memcpy(&flags, bytes + attr->flagsOffset, sizeof flags);
      if (!(flags & EXPR_ATTR_PRESENT)) continue;
      // A type without a known width cannot be encoded, so the whole record is refused and not
      // just this attribute.
      if (!ExprMsh_ValueWidth(attr->type)) return Refuse(recordName, std::string("type code of ") + attr->name);
      size_t nameLength = std::strlen(attr->name);
      body.Number(static_cast<uint16_t>(nameLength));
      body.Bytes(attr->name, nameLength);
      body.Number(static_cast<uint8_t>(attr->type));
      body.Number(flags);
      EncodeValue(body, attr, bytes);
      ++count;
    }
    // The head comes last because the number of present attributes is known only after the walk.
    WireWriter out;
    out.Bytes(Norvex::kAttributeListMagic, 4);
    out.Number(count);
    out.Bytes(body.Text().data(), body.Text().size());
    void* block = allocator->alloc(allocator, out.Text().size());
    if (!block) return EXPRMSH_OUT_OF_MEMORY;
    std::memcpy(block, out.Text().data(), out.Text().size());
    *payload = block;
    *length = static_cast<uint32_t>(out.Text().size());
    return EXPRMSH_OK;
  } catch (const std::bad_alloc&) {
    return EXPRMSH_OUT_OF_MEMORY;
  }
}
