// Python control of the cluster directory: entries put in and taken out as a peer would,
// payloads made from (name, type code, value) triples, lost updates, this node's UUID, the
// storage library's container-to-cluster map, and the subscriptions in place.
#include "SimControlParts.h"

#include "norvex/ExprMsh.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnStorage.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <deque>
#include <string>
#include <vector>

// None or "" is the all-zero UUID; anything else must be an 8-4-4-4-12 text.
bool QuarnHostSim::ParseUuid(PyObject* object, QUARNUUID& uuid, const char* what) {
   // Cleared before any check, so the early returns for None and for empty text leave the all-zero
   // value.
   uuid = QUARNUUID{};
   if (object == nullptr || object == Py_None) {
      return true;
   }
   // Null both for an object that is not a text and for a text that cannot be encoded as UTF-8;
   // the two cases share the TypeError below.
   const char* text = PyUnicode_Check(object) ? PyUnicode_AsUTF8(object) : nullptr;
   if (text == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s must be a UUID text or None", what);
      return false;
   }
   if (*text == '\0') {
      return true;
   }
   // The text is checked by a round trip: it is converted to a UUID and back, and the result must
   // equal the input apart from letter case. Upper-case digits therefore pass, while missing
   // dashes or trailing characters fail. After a failure the output may hold the converted value,
   // so callers must use it only when the result is true.
   uuid = Norvex::Test::UuidFromText(text);
   std::string canonical = Norvex::Test::UuidToText(uuid);
   if (strcasecmp(canonical.c_str(), text) != 0) {
      PyErr_Format(PyExc_ValueError, "%s is not a UUID: '%s'", what, text);
      return false;
   }
   return true;
}

namespace {

using QuarnHostSim::ParseUuid;

PyObject* UuidText(const QUARNUUID& uuid) { return PyUnicode_FromString(Norvex::Test::UuidToText(uuid).c_str()); }

bool ParseEntryType(PyObject* object, uint8_t& type) {
   long value = PyLong_AsLong(object);
   // PyLong_AsLong returns -1 both for a real -1 and for a failure, and the pending error tells
   // them apart. A real -1 goes on to the range check and gets its ValueError.
   if (value == -1 && PyErr_Occurred()) {
      return false;
   }
   // Checked while still a long, because the cast below would wrap: 257 would silently become type
   // 1.
   if (value < 0 || value > NORVEX_ENTRY_TYPE_MASK) {
      PyErr_Format(PyExc_ValueError, "entry type out of range: %ld", value);
      return false;
   }
   type = static_cast<uint8_t>(value);
   return true;
}

PyObject* PutEntry(PyObject*, PyObject* args, PyObject* kwargs) {
   static const char* keywords[] = {"cluster", "type", "uuid", "owner", "payload", "owner_healthy", nullptr};
   PyObject *clusterObject, *typeObject, *uuidObject, *ownerObject;
   Py_buffer payload;
   int ownerHealthy = 1;
   if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOy*|p:put_cluster_entry", const_cast<char**>(keywords), &clusterObject,
                                    &typeObject, &uuidObject, &ownerObject, &payload, &ownerHealthy)) {
      return nullptr;
   }
   // The bytes are copied and the buffer released before the other arguments are parsed, so the
   // error return below has nothing to release, and the directory call can run on the copy without
   // the interpreter lock.
   std::string bytes(static_cast<const char*>(payload.buf), static_cast<size_t>(payload.len));
   PyBuffer_Release(&payload);
   QUARNUUID cluster, uuid, owner;
   uint8_t type;
   if (!ParseUuid(clusterObject, cluster, "cluster") || !ParseEntryType(typeObject, type) ||
       !ParseUuid(uuidObject, uuid, "uuid") || !ParseUuid(ownerObject, owner, "owner")) {
      return nullptr;
   }
   NORVEX_EntryHeader header;
   // Other Python threads may run during the directory call. Everything it uses is a C++ value by
   // now; no Python object may be touched until the lock is taken back.
   Py_BEGIN_ALLOW_THREADS
   header = Norvex::Test::PutEntry(cluster, type, uuid, owner, bytes, ownerHealthy != 0);
   Py_END_ALLOW_THREADS
   return PyLong_FromUnsignedLongLong(header.revision);
}

PyObject* RemoveEntry(PyObject*, PyObject* args) {
   PyObject *clusterObject, *typeObject, *uuidObject, *ownerObject;
   if (!PyArg_ParseTuple(args, "OOOO:remove_cluster_entry", &clusterObject, &typeObject, &uuidObject, &ownerObject)) {
      return nullptr;
   }
   QUARNUUID cluster, uuid, owner;
   uint8_t type;
   if (!ParseUuid(clusterObject, cluster, "cluster") || !ParseEntryType(typeObject, type) ||
       !ParseUuid(uuidObject, uuid, "uuid") || !ParseUuid(ownerObject, owner, "owner")) {
      return nullptr;
   }
   // Declared outside the macros because they open and close a block of their own.
   bool removed;
   Py_BEGIN_ALLOW_THREADS
   removed = Norvex::Test::RemoveEntry(cluster, type, uuid, owner);
   Py_END_ALLOW_THREADS
   return PyBool_FromLong(removed);
}


// The "N" format hands over the new reference from UuidText, where "O" would leak it; the shared
// True and False objects use "O", which takes its own reference. The payload goes with an explicit
// length, so zero bytes inside it are kept and an empty payload becomes empty bytes.
PyObject* EntryDict(const Norvex::Test::StoredEntry& entry) {
   return Py_BuildValue("{s:N,s:i,s:N,s:N,s:K,s:O,s:y#}", "cluster", UuidText(entry.cluster), "type",
                        static_cast<int>(entry.header.type), "uuid", UuidText(entry.header.uuid), "owner",
                        UuidText(entry.header.owner), "revision",
                        static_cast<unsigned long long>(entry.header.revision), "owner_healthy",
                        (entry.header.flags & NORVEX_ENTRY_OWNER_HEALTHY) ? Py_True : Py_False, "payload",
                        entry.payload.data(), static_cast<Py_ssize_t>(entry.payload.size()));
}

// Any negative type selects all entries. The order of the input is kept, which is what lets Writes
// show the sequence of writes, and a type that matches nothing gives an empty list.
PyObject* EntriesList(const std::vector<Norvex::Test::StoredEntry>& entries, int type) {
   std::vector<Norvex::Test::StoredEntry> chosen;
   for (const Norvex::Test::StoredEntry& entry : entries) {
      if (type < 0 || entry.header.type == type) {
         chosen.push_back(entry);
      }
   }
   return QuarnHostSim::ListOfItems(chosen, EntryDict);
}

PyObject* Entries(PyObject*, PyObject* args) {
   int type = -1;
   if (!PyArg_ParseTuple(args, "|i:directory_entries", &type)) {
      return nullptr;
   }
   return EntriesList(Norvex::Test::Entries(), type);
}

PyObject* Writes(PyObject*, PyObject* args) {
   int type = -1;
   if (!PyArg_ParseTuple(args, "|i:directory_writes", &type)) {
      return nullptr;
   }
   return EntriesList(Norvex::Test::Writes(), type);
}



PyObject* SelfUuid(PyObject*, PyObject*) { return UuidText(Norvex::Test::GetSelfUuid()); }

PyObject* SetContainerCluster(PyObject*, PyObject* args) {
   PyObject *containerObject, *clusterObject;
   QUARNUUID container, cluster;
   // The order of the conditions matters: the object pointers have no value until PyArg_ParseTuple
   // has succeeded, and || stops at the first failure with its error pending.
   if (!PyArg_ParseTuple(args, "OO:set_container_cluster", &containerObject, &clusterObject) ||
       !ParseUuid(containerObject, container, "container") || !ParseUuid(clusterObject, cluster, "cluster")) {
      return nullptr;
   }
   Norvex::Test::SetContainerCluster(container, cluster);
   Py_RETURN_NONE;
}


PyObject* WaitForDeliveries(PyObject*, PyObject*) {
   // The wait is for callbacks on another thread, so the interpreter lock is given up; a callback
   // that needed it could otherwise never finish.
   Py_BEGIN_ALLOW_THREADS
   Norvex::Test::WaitForDeliveries();
   Py_END_ALLOW_THREADS
   Py_RETURN_NONE;
}

// A record laid out from (name, type code, value[, flags]) triples: each value at the next
// 8-byte boundary, its flags word right behind it. Texts and lists point into this object.
class TripleRecord {
public:
   // Call once per object: a second call would append its fields behind the end marker of the
   // first. On false a Python error is pending and the table is incomplete.
   bool Build(PyObject* triples, bool withFlags) {
      PyObject* sequence = PySequence_Fast(triples, "the payload is a list of (name, type code, value) triples");
      if (sequence == nullptr) {
         return false;
      }
      bool built = true;
      for (Py_ssize_t i = 0; built && i < PySequence_Fast_GET_SIZE(sequence); ++i) {
         built = Add(PySequence_Fast_GET_ITEM(sequence, i), withFlags);
      }
      Py_DECREF(sequence);
      // The encoder gets a bare pointer with no count, so an all-zero descriptor with a null name
      // closes the table.
      _table.push_back(ExprMshAttrDesc{0, 0, 0, nullptr, {0, 0, 0, 0}});
      return built;
   }
   const ExprMshAttrDesc* Table() const { return _table.data(); }
   // With no fields the vector may have a null data pointer, so the address of a member is given
   // to keep the result non-null.
   const void* Record() const { return _record.empty() ? static_cast<const void*>(&_table) : _record.data(); }

private:
   bool Add(PyObject* triple, bool withFlags) {
      const char* name = nullptr;
      unsigned int code = 0;
      PyObject* value = nullptr;
      unsigned int flags = EXPR_ATTR_PRESENT;
      // A non-tuple stops before PyArg_ParseTuple and so has no error set yet, which the inner
      // check supplies; a failed parse keeps its own message. A fourth item is optional, and
      // without it the field is marked present.
      if (!PyTuple_Check(triple) || !PyArg_ParseTuple(triple, "sIO|I:payload triple", &name, &code, &value, &flags)) {
         if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "each payload item is a (name, type code, value) tuple");
         }
         return false;
      }
      const size_t width = ExprMsh_ValueWidth(code);
      // Zero is the answer for a code with no known width, and refusing it here keeps the offsets
      // below meaningful.
      if (width == 0) {
         PyErr_Format(PyExc_ValueError, "unknown type code %u of '%s'", code, name);
         return false;
      }
      // Rounds the end of the record up to a multiple of 8. A first field of width 8 ends at 12
      // with its flags word, so the next starts at (12 + 7) / 8 * 8 = 16; after one of width 4 the
      // next starts at 8. The four flag bytes are reserved even without flags. Growing may move
      // the buffer, so code here keeps offsets, not pointers into it.
      const size_t offset = (_record.size() + 7) / 8 * 8;
      _record.resize(offset + width + 4, 0);
      _names.emplace_back(name);
      // A flags offset of 0 means the field has none; it cannot clash with a real one, which lies
      // at least one width into the record. The name points at the copy just stored, since the
      // text from the tuple belongs to Python.
      _table.push_back(ExprMshAttrDesc{code, offset, withFlags ? offset + width : 0, _names.back().c_str(),
                                       {0, 0, 0, 0}});
      if (withFlags) {
         std::memcpy(&_record[offset + width], &flags, sizeof(uint32_t));
      }
      return Store(code, name, value, offset, width);
   }

   // The order of the cases decides what a value may be. Text codes take a text alone; a custom
   // list or a UUID may come in readable form or as raw bytes, and falls through to the bytes case
   // when raw. Integers are what is left.
   bool Store(unsigned int code, const char* name, PyObject* value, size_t offset, size_t width) {
      if (ExprMsh_IsText(code)) {
         const char* text = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
         if (text == nullptr) {
            return TypeError(name, "a text");
         }
         _texts.emplace_back(text);
         // The record holds the address of the text, not its characters, so the copy must stay in
         // place until encoding is done.
         const char* pointer = _texts.back().c_str();
         std::memcpy(&_record[offset], &pointer, sizeof pointer);
         return true;
      }
      if (code == EXPR_TYPE_LIST) {
         return StoreList(name, value, offset);
      }
      if (code == EXPR_TYPE_CUSTOM_LIST && !PyBytes_Check(value)) {
         return StoreCustomList(name, value, offset);
      }
      if (code == EXPR_TYPE_UUID && PyUnicode_Check(value)) {
         QUARNUUID uuid;
         if (!ParseUuid(value, uuid, name)) {
            return false;
         }
         std::memcpy(&_record[offset], uuid.bytes, sizeof uuid.bytes);
         return true;
      }
      if (PyBytes_Check(value)) {
         // Raw bytes must fill the field exactly; a shorter value would make the copy read past
         // its end and a longer one would be cut.
         if (static_cast<size_t>(PyBytes_GET_SIZE(value)) != width) {
            PyErr_Format(PyExc_ValueError, "'%s' takes %zu bytes", name, width);
            return false;
         }
         std::memcpy(&_record[offset], PyBytes_AS_STRING(value), width);
         return true;
      }
      // Fields wider than 8 bytes cannot be filled from one integer and have to be given as bytes.
      if (!PyLong_Check(value) || width > 8) {
         return TypeError(name, "an integer or bytes");
      }
      // The mask variant wraps instead of raising, so negative values are stored in two's
      // complement and large ones lose their high bits: 300 in a one-byte field becomes 300 - 256
      // = 44. All bits set is a valid result for -1, hence the check for a pending error.
      unsigned long long bits = PyLong_AsUnsignedLongLongMask(value);
      if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
         return false;
      }
      std::memcpy(&_record[offset], &bits, width);  // little-endian: the low bytes
      return true;
   }

   bool StoreList(const char* name, PyObject* value, size_t offset) {
      PyObject* sequence = PySequence_Fast(value, "a list value is a list of texts");
      if (sequence == nullptr) {
         return false;
      }
      _lists.emplace_back();
      std::vector<char*>& items = _lists.back();
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
         PyObject* item = PySequence_Fast_GET_ITEM(sequence, i);
         const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : nullptr;
         if (text == nullptr) {
            Py_DECREF(sequence);
            return TypeError(name, "a list of texts");
         }
         _texts.emplace_back(text);
         // Each text is copied first and its address taken from the copy, so the pointers stay
         // good after the Python sequence is released.
         items.push_back(const_cast<char*>(_texts.back().c_str()));
      }
      Py_DECREF(sequence);
      // Built after the loop, because adding items may move the pointer array. An empty list is
      // stored as a null pointer with count 0.
      ExprMshList list{items.empty() ? nullptr : items.data(), 0, static_cast<uint32_t>(items.size())};
      std::memcpy(&_record[offset], &list, sizeof list);
      return true;
   }

   // Up to ten (flags, count, bytes) items.
   bool StoreCustomList(const char* name, PyObject* value, size_t offset) {
      PyObject* sequence = PySequence_Fast(value, "a custom list is a list of (flags, count, bytes) tuples");
      if (sequence == nullptr) {
         return false;
      }
      const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
      // The count is checked before anything is written, since an eleventh item would land beyond
      // the space reserved for the field. TypeError returns false, so it can stand in the
      // condition.
      bool stored = count <= EXPR_CUSTOM_LIST_ITEMS || TypeError(name, "at most ten items");
      for (Py_ssize_t i = 0; stored && i < count; ++i) {
         unsigned int flags = 0, objects = 0;
         unsigned long long bytes = 0;
         PyObject* item = PySequence_Fast_GET_ITEM(sequence, i);
         stored = PyTuple_Check(item) && PyArg_ParseTuple(item, "IIK:custom list item", &flags, &objects, &bytes);
         if (!stored) {
            if (!PyErr_Occurred()) {
               TypeError(name, "(flags, count, bytes) tuples");
            }
            break;
         }
         // Items lie at a fixed stride: the third starts two item sizes after the field's offset.
         // Slots that are not given stay zero from the resize in Add.
         uint8_t* slot = &_record[offset + static_cast<size_t>(i) * EXPR_CUSTOM_LIST_ITEM_SIZE];
         std::memcpy(slot, &flags, 4);
         std::memcpy(slot + 4, &objects, 4);
         std::memcpy(slot + 8, &bytes, 8);
      }
      Py_DECREF(sequence);
      return stored;
   }

   // Returns false so that callers can set the error and fail in one statement.
   static bool TypeError(const char* name, const char* expected) {
      PyErr_Format(PyExc_TypeError, "'%s' takes %s", name, expected);
      return false;
   }

   std::vector<ExprMshAttrDesc> _table;
   std::vector<uint8_t> _record;
   // Deques rather than vectors, as appending to a deque never moves its existing elements. The
   // addresses of names, short texts and pointer arrays held by the table and the record would go
   // stale if they moved. Copying the object would leave the copy pointing into the original.
   std::deque<std::string> _names;
   std::deque<std::string> _texts;
   std::deque<std::vector<char*>> _lists;
};

PyObject* AttributeList(PyObject*, PyObject* args) {
   PyObject* triples;
   const char* name = "payload";
   if (!PyArg_ParseTuple(args, "O|s:attribute_list", &triples, &name)) {
      return nullptr;
   }
   // Must stay alive until the encoder returns, as the table and record point into it.
   TripleRecord record;
   if (!record.Build(triples, true)) {
      return nullptr;
   }
   void* payload = nullptr;
   uint32_t length = 0;
   if (ExprMsh_MshSingleAttributeList(&exprDefaultAlloc, record.Table(), record.Record(), name, &payload, &length) !=
       EXPRMSH_OK) {
      PyErr_SetString(PyExc_ValueError, "the attributes cannot be encoded");
      return nullptr;
   }
   PyObject* bytes = PyBytes_FromStringAndSize(static_cast<const char*>(payload), length);
   // The encoder allocated the payload through this allocator, so it goes back the same way. This
   // happens before the result is returned, and also when creating the bytes object failed and
   // null is passed on.
   exprDefaultAlloc.free(&exprDefaultAlloc, payload);
   return bytes;
}

PyObject* Structure(PyObject*, PyObject* args) {
   PyObject* triples;
   const char* name = "payload";
   if (!PyArg_ParseTuple(args, "O|s:structure", &triples, &name)) {
      return nullptr;
   }
   TripleRecord record;
   // Built without flags: a fourth item in a tuple is still parsed but has no effect here.
   if (!record.Build(triples, false)) {
      return nullptr;
   }
   std::vector<char> buffer(4096);
   // Goes in as the capacity of the buffer and comes back as the length of the encoding, or as the
   // size needed when the buffer is too small.
   uint32_t length = static_cast<uint32_t>(buffer.size());
   ExprMshStatus status = ExprMsh_MshSingleStructure(record.Table(), name, record.Record(), &length, buffer.data());
   // Large records take a second pass. One that needs 6000 bytes fails with 4096, the buffer grows
   // to 6000, and the same call is repeated with that length as its capacity. Any other failure
   // goes straight to the error below.
   if (status == EXPRMSH_BUFFER_TOO_SMALL) {
      buffer.resize(length);
      status = ExprMsh_MshSingleStructure(record.Table(), name, record.Record(), &length, buffer.data());
   }
   if (status != EXPRMSH_OK) {
      PyErr_SetString(PyExc_ValueError, "the fields cannot be encoded");
      return nullptr;
   }
   return PyBytes_FromStringAndSize(buffer.data(), length);
}

// PutEntry takes a third argument for keywords, which the table's function type lacks. The cast
// goes through a plain function pointer to avoid a compiler warning, and METH_KEYWORDS makes the
// interpreter call it with its real signature, so the flag and the signature must change together.
PyMethodDef kMethods[] = {
   {"put_cluster_entry", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(PutEntry)), METH_VARARGS | METH_KEYWORDS,
    "put_cluster_entry(cluster, type, uuid, owner, payload, owner_healthy=True)\n--\n\n"
    "Put or replace a directory entry as a peer would; its revision."},
   {"remove_cluster_entry", RemoveEntry, METH_VARARGS,
    "remove_cluster_entry(cluster, type, uuid, owner, /)\n--\n\nRemove a directory entry; False when there was none."},
   {"directory_entries", Entries, METH_VARARGS,
    "directory_entries(type=-1, /)\n--\n\nThe directory's entries (of one type) as dicts."},
   {"directory_writes", Writes, METH_VARARGS,
    "directory_writes(type=-1, /)\n--\n\nThe entries the system wrote, in order, as dicts."},
   {"self_uuid", SelfUuid, METH_NOARGS, "self_uuid()\n--\n\nThis node's UUID in the directory."},
   {"set_container_cluster", SetContainerCluster, METH_VARARGS,
    "set_container_cluster(container, cluster, /)\n--\n\nThe cluster that holds a container."},
   {"wait_for_deliveries", WaitForDeliveries, METH_NOARGS,
    "wait_for_deliveries()\n--\n\nReturn once every directory callback queued so far has run."},
   {"attribute_list", AttributeList, METH_VARARGS,
    "attribute_list(triples, name='payload', /)\n--\n\n"
    "An attribute-list payload of (name, type code, value[, flags]) triples."},
   {"structure", Structure, METH_VARARGS,
    "structure(triples, name='payload', /)\n--\n\nA structure payload of (name, type code, value) triples."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::EntryControlMethods() { return kMethods; }
