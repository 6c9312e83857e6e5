// Directory entries of the record kinds, made from Python dicts of fields and read back into
// them, with the system's own descriptor tables.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "DirectoryRecords.h"
#include "NorvexEntryRecords.h"
#include "SimControlParts.h"
#include "ulkctl/QuarnHostCapacity.h"
#include "ulkctl/QuarnUtil.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace QuarnHostSim {

// Ties an entry type to the descriptor table and record name its payload is encoded with. Callers
// elsewhere pass it around as a pointer from FindRecordKind.
struct RecordKind {
   std::uint8_t entryType;
   const ExprMshAttrDesc* table;
   const char* recordName;
};

namespace {

// The lookup returns the first row with a type, so a type should appear once. The two decommission
// states share a table and a name and differ in the entry type.
const RecordKind kKinds[] = {
   {NorvexEntryTypes::kNode, kNorvexNodeEntryTable, kNorvexNodeEntryName},
   {NorvexEntryTypes::kDisk, kNorvexDiskEntryTable, kNorvexDiskEntryName},
   {NorvexEntryTypes::kHealthStatus, kNorvexHealthStatusEntryTable, kNorvexHealthStatusEntryName},
   {NorvexEntryTypes::kTarskObject, kNorvexTARSKObjectEntryTable, kNorvexTARSKObjectEntryName},
   {NorvexEntryTypes::kDiskUsage, kNorvexDiskUsageTable, kNorvexDiskUsageName},
   {NorvexEntryTypes::kDiskStatus, kNorvexDiskStatusTable, kNorvexDiskStatusName},
   {NorvexEntryTypes::kNodeDecomState, kNorvexDecomStateEntryTable, kNorvexDecomStateEntryName},
   {NorvexEntryTypes::kDiskDecomState, kNorvexDecomStateEntryTable, kNorvexDecomStateEntryName},
   {UlkCtl::Quarn::kQuarnHostCapacityEntryType, UlkCtl::Quarn::kNorvexHostCapacityTable,
    UlkCtl::Quarn::kNorvexHostCapacityName},
};

// Bytes a field takes in the record in memory, not in the encoded payload. It must cover what Set
// and FieldValue copy for the type: 16 for a list's pointer and count, and 8 by default for 64-bit
// numbers and text pointers.
std::size_t FieldWidth(std::uint64_t type) {
   switch (type) {
   case EXPR_TYPE_UINT32:
      return 4;
   case EXPR_TYPE_BOOL:
      return 1;
   case EXPR_TYPE_LIST:
   case EXPR_TYPE_UUID:
   case EXPR_TYPE_BYTES16:
      return 16;
   default:
      return 8;
   }
}

// The size is the furthest end of a field, so rows need not be in offset order. A UUID at 0, a
// 32-bit number at 16 and a 64-bit one at 24 end at 16, 20 and 32, which gives 32. The row with a
// null name ends the table.
std::size_t RecordSize(const ExprMshAttrDesc* table) {
   std::size_t size = 0;
   for (const ExprMshAttrDesc* row = table; row->name != nullptr; ++row) {
      size = std::max<std::size_t>(size, row->valueOffset + FieldWidth(row->type));
   }
   return size;
}

// One record in memory; texts and lists point into storage the record keeps.
class RecordBuffer {
public:
   // The bytes start at zero, so a field that is not set is encoded as 0, false, a null text or an
   // empty list.
   explicit RecordBuffer(const RecordKind& kind) : _kind(kind), _bytes(RecordSize(kind.table), 0) {}

   // False with a Python error pending for a field the record lacks or a value of the wrong type.
   bool Set(const char* name, PyObject* value) {
      const ExprMshAttrDesc* row = Find(name);
      if (row == nullptr) {
         PyErr_Format(PyExc_KeyError, "%s has no field %s", _kind.recordName, name);
         return false;
      }
      char* at = &_bytes[row->valueOffset];
      switch (row->type) {
      case EXPR_TYPE_BOOL: {
         bool flag = false;
         if (!QuarnHostSim::ParseFlag(value, flag)) {
            return false;
         }
         *at = flag ? 1 : 0;
         return true;
      }
      case EXPR_TYPE_UINT32: {
         // The conversion's error value can also be a valid number, so the pending error is what
         // decides.
         const unsigned long number = PyLong_AsUnsignedLong(value);
         if (PyErr_Occurred()) {
            return false;
         }
         const std::uint32_t narrowed = static_cast<std::uint32_t>(number);
         std::memcpy(at, &narrowed, sizeof narrowed);
         return true;
      }
      case EXPR_TYPE_UUID:
      case EXPR_TYPE_BYTES16: {
         const char* text = PyUnicode_AsUTF8(value);
         QUARNUUID uuid{};
         if (text == nullptr || !UlkCtl::Quarn::QuarnUtil::StringToQuarnUuid(text, uuid)) {
            // Replaces a possible conversion error with one ValueError that names the field; when
            // the text was read but did not parse, there may be nothing to clear.
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError, "%s.%s takes a UUID text", _kind.recordName, name);
            return false;
         }
         std::memcpy(at, uuid.bytes, sizeof uuid.bytes);
         return true;
      }
      case EXPR_TYPE_STRING:
      case EXPR_TYPE_TEXT: {
         const char* text = PyUnicode_AsUTF8(value);
         if (text == nullptr) {
            return false;
         }
         // The record holds just a pointer, so the text is copied into storage that lives as long
         // as this object.
         const char* kept = Keep(text);
         std::memcpy(at, &kept, sizeof kept);
         return true;
      }
      case EXPR_TYPE_LIST:
         return SetList(row, value, at);
      default: {
         // The mask conversion accepts negative numbers and wraps modulo 2^64, so signed fields
         // can be set too: -1 is stored as eight ff bytes.
         const unsigned long long number = PyLong_AsUnsignedLongLongMask(value);
         if (PyErr_Occurred()) {
            return false;
         }
         std::memcpy(at, &number, sizeof number);
         return true;
      }
      }
   }

   // The encoded payload; false with a Python error pending.
   bool Encode(std::string& payload) const {
      // `length` goes in as the capacity, 65536 bytes, and comes back as the encoded size, to
      // which the payload is then cut. A record that does not fit fails to encode.
      payload.assign(1 << 16, '\0');
      std::uint32_t length = static_cast<std::uint32_t>(payload.size());
      if (ExprMsh_MshSingleStructure(_kind.table, _kind.recordName, _bytes.data(), &length, &payload[0]) !=
          EXPRMSH_OK) {
         PyErr_Format(PyExc_ValueError, "%s cannot be encoded", _kind.recordName);
         return false;
      }
      payload.resize(length);
      return true;
   }

private:
   const ExprMshAttrDesc* Find(const char* name) const {
      for (const ExprMshAttrDesc* row = _kind.table; row->name != nullptr; ++row) {
         if (std::strcmp(row->name, name) == 0) {
            return row;
         }
      }
      return nullptr;
   }
   // A deque does not move its elements when it grows at the end, so pointers handed out earlier
   // stay valid. In a vector, short texts stored inside the string objects would move.
   const char* Keep(const char* text) {
      _texts.emplace_back(text);
      return _texts.back().c_str();
   }
   bool SetList(const ExprMshAttrDesc* row, PyObject* value, char* at) {
      PyObject* sequence = PySequence_Fast(value, "a list field takes a list of texts");
      if (sequence == nullptr) {
         return false;
      }
      _lists.emplace_back();
      std::vector<char*>& items = _lists.back();
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
         const char* text = PyUnicode_AsUTF8(PySequence_Fast_GET_ITEM(sequence, i));
         if (text == nullptr) {
            Py_DECREF(sequence);
            return false;
         }
         items.push_back(const_cast<char*>(Keep(text)));
      }
      Py_DECREF(sequence);
      // The pointer is taken after the loop, because adding items can move the vector's buffer. An
      // empty list is stored as null with count 0.
      ExprMshList list{};
      list.items = items.empty() ? nullptr : items.data();
      list.count = static_cast<std::uint32_t>(items.size());
      (void)row;
      std::memcpy(at, &list, sizeof list);
      return true;
   }

   const RecordKind& _kind;
   // The record as the encoder reads it; its pointers lead into the two deques below, which must
   // live until Encode is done.
   std::vector<char> _bytes;
   std::deque<std::string> _texts;
   std::deque<std::vector<char*>> _lists;
};

// The reverse of RecordBuffer::Set: copies the field out of the raw bytes and returns a new
// reference. A null text reads as "", so the dict does not tell it from an empty one.
PyObject* FieldValue(const ExprMshAttrDesc& row, const char* at) {
   switch (row.type) {
   case EXPR_TYPE_BOOL:
      return PyBool_FromLong(*at != 0);
   case EXPR_TYPE_UINT32: {
      std::uint32_t number;
      std::memcpy(&number, at, sizeof number);
      return PyLong_FromUnsignedLong(number);
   }
   case EXPR_TYPE_UUID:
   case EXPR_TYPE_BYTES16: {
      QUARNUUID uuid;
      std::memcpy(uuid.bytes, at, sizeof uuid.bytes);
      return PyUnicode_FromString(UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(uuid).c_str());
   }
   case EXPR_TYPE_STRING:
   case EXPR_TYPE_TEXT: {
      const char* text;
      std::memcpy(&text, at, sizeof text);
      return PyUnicode_FromString(text != nullptr ? text : "");
   }
   case EXPR_TYPE_LIST: {
      ExprMshList list;
      std::memcpy(&list, at, sizeof list);
      PyObject* items = PyList_New(0);
      for (std::uint32_t i = 0; items != nullptr && i < list.count; ++i) {
         PyObject* text = PyUnicode_FromString(list.items[i] != nullptr ? list.items[i] : "");
         PyList_Append(items, text);
         Py_XDECREF(text);
      }
      return items;
   }
   default: {
      unsigned long long number;
      std::memcpy(&number, at, sizeof number);
      // Read as unsigned, so a field set to -1 comes back as 18446744073709551615.
      return PyLong_FromUnsignedLongLong(number);
   }
   }
}

} // namespace

const RecordKind* FindRecordKind(std::uint8_t entryType) {
   for (const RecordKind& kind : kKinds) {
      if (kind.entryType == entryType) {
         return &kind;
      }
   }
   return nullptr;
}

// Null or None for the fields encodes a record of zeros. Otherwise the first bad key or value
// stops the work with its error pending, and the payload is left untouched.
bool RecordPayloadFromDict(const RecordKind* handle, PyObject* fields, std::string& payload) {
   const RecordKind& kind = *handle;
   RecordBuffer record(kind);
   if (fields != nullptr && fields != Py_None) {
      if (!PyDict_Check(fields)) {
         PyErr_SetString(PyExc_TypeError, "the fields are a dict");
         return false;
      }
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      Py_ssize_t position = 0;
      // Key and value are borrowed references, and the dict must not change during the loop; Set
      // just reads the value.
      while (PyDict_Next(fields, &position, &key, &value)) {
         const char* name = PyUnicode_AsUTF8(key);
         if (name == nullptr || !record.Set(name, value)) {
            return false;
         }
      }
   }
   return record.Encode(payload);
}

// Decodes into a zeroed record and copies each field into a new dict, keyed by the table's field
// names. Null means a Python error is pending.
PyObject* RecordDictFromPayload(const RecordKind* handle, const std::string& payload) {
   const RecordKind& kind = *handle;
   std::vector<char> bytes(RecordSize(kind.table), 0);
   if (ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kind.table, payload.data(),
                                   static_cast<std::uint32_t>(payload.size()), kind.recordName,
                                   bytes.data()) != EXPRMSH_OK) {
      PyErr_Format(PyExc_ValueError, "the entry does not hold a %s", kind.recordName);
      return nullptr;
   }
   PyObject* dict = PyDict_New();
   for (const ExprMshAttrDesc* row = kind.table; dict != nullptr && row->name != nullptr; ++row) {
      PyObject* value = FieldValue(*row, &bytes[row->valueOffset]);
      // The dict takes its own reference, so this one is released on both paths. Clearing `dict`
      // on failure makes the function return null after the cleanup below.
      if (value == nullptr || PyDict_SetItemString(dict, row->name, value) != 0) {
         Py_XDECREF(value);
         Py_CLEAR(dict);
         break;
      }
      Py_DECREF(value);
   }
   // Releases the memory the decoder allocated for the record. It has to come after the loop,
   // which reads texts and lists through the record's pointers.
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kind.table, bytes.data());
   return dict;
}

} // namespace QuarnHostSim
