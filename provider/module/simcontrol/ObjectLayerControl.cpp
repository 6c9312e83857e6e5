// Python control of the host's object layer: configuration-tree payloads of VEXO_OBJECT
// entries, and the plug-in's objects with their counters.
#include "SimControlParts.h"

#include "norvex/QuarnVexo.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;

// Appends the UTF-8 text of each item to `texts`; `what` is the TypeError message when `list`
// cannot be iterated. On failure the texts read so far stay in the vector, so callers must drop
// it.
bool Texts(PyObject* list, std::vector<std::string>& texts, const char* what) {
   PyObject* sequence = PySequence_Fast(list, what);
   if (sequence == nullptr) {
      return false;
   }
   bool read = true;
   // A bad item ends the loop through `read` instead of returning, so that the sequence is
   // released in one place on success and on failure.
   for (Py_ssize_t i = 0; read && i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      const char* text = PyUnicode_AsUTF8(PySequence_Fast_GET_ITEM(sequence, i));
      read = text != nullptr;
      if (read) {
         // The text must be copied: the pointer belongs to the Python string, which may go away
         // once the sequence is released.
         texts.emplace_back(text);
      }
   }
   Py_DECREF(sequence);
   return read;
}

// An optional integer of the node's dictionary; false with the Python error set when it is no integer.
bool OptionalNumber(PyObject* node, const char* key, bool& present, unsigned long long& value) {
   // A borrowed reference, so it is not released. A missing key and None count alike as absent,
   // and `value` then keeps what the caller put there.
   PyObject* item = PyDict_GetItemString(node, key);
   present = item != nullptr && item != Py_None;
   if (!present) {
      return true;
   }
   value = PyLong_AsUnsignedLongLong(item);
   // The largest 64-bit number equals the error marker, so the pending error decides:
   // 18446744073709551615 is accepted, while -1 raises OverflowError and gives false.
   return !(value == static_cast<unsigned long long>(-1) && PyErr_Occurred());
}

// Fills one node from its dictionary and stops at the first bad key with the Python error pending.
// The node may be half filled then, so the caller must discard it.
bool ReadNode(PyObject* dict, Norvex::Test::VexoNode& node) {
   if (!PyDict_Check(dict)) {
      PyErr_SetString(PyExc_TypeError, "each node is a dictionary");
      return false;
   }
   bool present = false;
   unsigned long long value = 0;
   if (!OptionalNumber(dict, "kind", present, value)) return false;
   node.kind = static_cast<uint8_t>(value);
   // OptionalNumber leaves `value` alone for an absent key, so it is cleared before each read.
   // Without this a node of kind 2 that names no state would get state 2.
   value = 0;
   if (!OptionalNumber(dict, "state", present, value)) return false;
   node.state = value;
   value = 0;
   // The has... fields tell an explicit 0 from a missing key: {"bytes_to_sync": 0} sets the field
   // as present with 0, while leaving the key out, or giving None, marks it absent.
   if (!OptionalNumber(dict, "bytes_to_sync", node.hasBytesToSync, value)) return false;
   node.bytesToSync = value;
   value = 0;
   if (!OptionalNumber(dict, "recovery_eta", present, value)) return false;
   node.hasRecoveryEta = present;
   node.recoveryEta = static_cast<uint32_t>(value);
   value = 0;
   if (!OptionalNumber(dict, "flags", present, value)) return false;
   node.hasFlags = present;
   node.flags = static_cast<uint32_t>(value);
   PyObject* suspended = PyDict_GetItemString(dict, "suspended");
   node.resyncSuspended = false;
   // Any Python value is taken by its truth, so None and 0 mean not suspended; only a truth test
   // that raises makes the node fail.
   if (suspended != nullptr && !QuarnHostSim::ParseFlag(suspended, node.resyncSuspended)) {
      return false;
   }
   PyObject* uuid = PyDict_GetItemString(dict, "uuid");
   PyObject* disk = PyDict_GetItemString(dict, "disk");
   // A missing key is passed on as None, which ParseUuid turns into the all-zero UUID, so both
   // identifiers are optional.
   return QuarnHostSim::ParseUuid(uuid ? uuid : Py_None, node.uuid, "uuid") &&
          QuarnHostSim::ParseUuid(disk ? disk : Py_None, node.diskUuid, "disk");
}

// Builds a payload and returns it as bytes without storing it anywhere. Without nodes the
// two-argument builder makes the tree; with nodes, each dictionary goes through ReadNode first.
PyObject* VexoConfiguration(PyObject*, PyObject* args, PyObject* kwargs) {
   static const char* keywords[] = {"skip", "nodes", nullptr};
   unsigned int skip = 0;
   PyObject* nodesObject = nullptr;
   if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|IO:vexo_configuration", const_cast<char**>(keywords), &skip,
                                    &nodesObject)) {
      return nullptr;
   }
   // An empty list is not the same as None: it goes on to the builder that takes nodes, with no
   // nodes in it.
   if (nodesObject == nullptr || nodesObject == Py_None) {
      const std::string payload = Norvex::Test::MakeVexoConfigurationPayload(skip, "Configuration");
      return PyBytes_FromStringAndSize(payload.data(), static_cast<Py_ssize_t>(payload.size()));
   }
   PyObject* sequence = PySequence_Fast(nodesObject, "the nodes are a list of dictionaries");
   if (sequence == nullptr) {
      return nullptr;
   }
   // One node is made per entry up front, so entry i of the list fills nodes[i] and the tree keeps
   // the order of the list.
   std::vector<Norvex::Test::VexoNode> nodes(static_cast<size_t>(PySequence_Fast_GET_SIZE(sequence)));
   bool read = true;
   for (size_t i = 0; read && i < nodes.size(); ++i) {
      read = ReadNode(PySequence_Fast_GET_ITEM(sequence, static_cast<Py_ssize_t>(i)), nodes[i]);
   }
   Py_DECREF(sequence);
   if (!read) {
      return nullptr;
   }
   const std::string payload = Norvex::Test::MakeVexoConfigurationPayload(skip, "Configuration", nodes);
   // The length is passed explicitly because the payload is binary and may hold zero bytes.
   return PyBytes_FromStringAndSize(payload.data(), static_cast<Py_ssize_t>(payload.size()));
}

// The whole list is read before the plug-in is touched, so one bad item leaves its objects as they
// were. The texts are passed on without a check that they are UUIDs.
PyObject* SetVexoObjects(PyObject*, PyObject* args) {
   PyObject* list;
   std::vector<std::string> uuids;
   if (!PyArg_ParseTuple(args, "O:set_vexo_objects", &list) || !Texts(list, uuids, "a list of UUID texts")) {
      return nullptr;
   }
   SimHost::SetVexoObjects(uuids);
   Py_RETURN_NONE;
}

// {word index: value}; unnamed words are 0.
bool ReadCounters(PyObject* words, CtlVexoStats& stats) {
   stats = CtlVexoStats{};
   if (!PyDict_Check(words)) {
      PyErr_SetString(PyExc_TypeError, "the counters are a dictionary of word index to value");
      return false;
   }
   PyObject *key, *value;
   Py_ssize_t position = 0;
   while (PyDict_Next(words, &position, &key, &value)) {
      long word = PyLong_AsLong(key);
      // A key of -1 without a pending error is a real number; it falls through to the range check
      // and raises IndexError, while a key that is no integer raises TypeError here.
      if (word == -1 && PyErr_Occurred()) {
         return false;
      }
      // The check guards the array write below: valid indexes run from 0 to kWords - 1.
      if (word < 0 || word >= CtlVexoStats::kWords) {
         PyErr_Format(PyExc_IndexError, "counter word out of range: %ld", word);
         return false;
      }
      stats.words[word] = PyLong_AsUnsignedLongLong(value);
      // No error can be pending from an earlier round, since each failure returns at once, so the
      // check alone is enough and the largest 64-bit value stays usable as a counter.
      if (PyErr_Occurred()) {
         return false;
      }
   }
   return true;
}

// Replaces the counters of one object as a whole: ReadCounters starts from zeros, so words named
// in an earlier call do not carry over into this one.
PyObject* SetVexoObjectStats(PyObject*, PyObject* args) {
   const char* uuid;
   PyObject* words;
   CtlVexoStats stats;
   // The order matters: `words` is set only once the arguments are parsed, and ReadCounters is
   // what first gives `stats` its values.
   if (!PyArg_ParseTuple(args, "sO:set_vexo_object_stats", &uuid, &words) || !ReadCounters(words, stats)) {
      return nullptr;
   }
   SimHost::SetVexoObjectStats(uuid, stats);
   Py_RETURN_NONE;
}

// Works like SetVexoObjectStats, but the client role has a single set of counters and so takes no
// UUID.
PyObject* SetVexoClientRoleStats(PyObject*, PyObject* args) {
   PyObject* words;
   CtlVexoStats stats;
   if (!PyArg_ParseTuple(args, "O:set_vexo_client_role_stats", &words) || !ReadCounters(words, stats)) {
      return nullptr;
   }
   SimHost::SetVexoClientRoleStats(stats);
   Py_RETURN_NONE;
}

// The function with keywords takes three arguments, so it is cast through a plain function pointer
// to fit the table; METH_KEYWORDS makes Python call it with all three.
PyMethodDef kMethods[] = {
   {"vexo_configuration", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(VexoConfiguration)),
    METH_VARARGS | METH_KEYWORDS,
    "vexo_configuration(skip=0, nodes=None)\n--\n\n"
    "A VEXO_OBJECT payload: an object's configuration tree; nodes are dictionaries of kind, uuid, disk, state and "
    "the optional bytes_to_sync, recovery_eta, flags and suspended."},
   {"set_vexo_objects", SetVexoObjects, METH_VARARGS,
    "set_vexo_objects(uuids, /)\n--\n\nThe objects the plug-in lists."},
   {"set_vexo_object_stats", SetVexoObjectStats, METH_VARARGS,
    "set_vexo_object_stats(uuid, words, /)\n--\n\nAn object's 38 counters, as {word index: value}."},
   {"set_vexo_client_role_stats", SetVexoClientRoleStats, METH_VARARGS,
    "set_vexo_client_role_stats(words, /)\n--\n\nThe client role's 38 counters, as {word index: value}."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::ObjectLayerControlMethods() { return kMethods; }
