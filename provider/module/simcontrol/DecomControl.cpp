// Python control of the host's node decommission surroundings: its own entry and the other
// nodes' entries in the directory, the scripted object manager's answers, and the state the
// plug-in keeps in "kivo.conf".
#include "SimControlParts.h"

#include "DecomRecordCodec.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnPluginSim.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The entry type under which this file stores, looks up and scripts node decommission records.
constexpr std::uint8_t kNodeDecomStateType = 24;

// The fields a Python caller gives; texts live as long as the record is used.
struct EntryFields {
   // The numbers are unsigned long because the "k" format writes through such a pointer; Encode
   // narrows them to the record's 32-bit fields. The parser leaves omitted arguments untouched, so
   // these zeros are the defaults.
   unsigned long state = 0;
   unsigned long jobType = 0;
   unsigned long version = 0;
   unsigned long errorCode = 0;
   unsigned long progress = 0;
   // Null when the caller gives None or nothing, which Encode passes on as distinct from an empty
   // text.
   const char* auditReport = nullptr;
};

// Starts from a record for the given state, fills in the other fields and marshals it. Callers
// take an empty result as failure and raise ValueError.
std::string Encode(const EntryFields& fields) {
   NorvexDecomStateEntry record = QuarnTest::DecomRecord(static_cast<std::uint32_t>(fields.state));
   record.decomJobType = static_cast<std::uint32_t>(fields.jobType);
   record.majorVersion = static_cast<std::uint32_t>(fields.version);
   record.errorCode = static_cast<std::uint32_t>(fields.errorCode);
   record.progress = static_cast<std::uint32_t>(fields.progress);
   // The record takes a writable pointer, so the text is copied into a local string that lives
   // until the marshalling below is done.
   std::string report = fields.auditReport != nullptr ? fields.auditReport : "";
   record.auditReport = fields.auditReport != nullptr ? &report[0] : nullptr;
   return QuarnTest::MarshalDecomRecord(record);
}

// Parses the six shared fields plus one last argument. A non-null `delay` selects the "delay"
// keyword and leaves `extra` unused; otherwise "node" goes into `extra`. The format must therefore
// list seven items and end in "L" for `delay` or "O" for `extra`. False leaves the Python error
// pending.
bool ParseFields(PyObject* args, PyObject* kwargs, const char* format, EntryFields& fields, PyObject** extra,
                 long long* delay) {
   static const char* plainKeywords[] = {"state", "job_type", "version", "error_code", "progress", "audit_report",
                                         "node", nullptr};
   static const char* answerKeywords[] = {"state", "job_type", "version", "error_code", "progress", "audit_report",
                                          "delay", nullptr};
   if (delay != nullptr) {
      return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(answerKeywords), &fields.state,
                                         &fields.jobType, &fields.version, &fields.errorCode, &fields.progress,
                                         &fields.auditReport, delay) != 0;
   }
   return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(plainKeywords), &fields.state,
                                      &fields.jobType, &fields.version, &fields.errorCode, &fields.progress,
                                      &fields.auditReport, extra) != 0;
}

// The same number gives the same UUID, so a later put addresses the same entry. Node 5 gives a
// first byte of 4e, a last byte of 05 and zeros between. The number must fit one byte, which the
// caller's 1 to 255 check ensures.
QUARNUUID NodeUuid(int node) {
   QUARNUUID uuid;
   std::memset(&uuid, 0, sizeof uuid);
   uuid.bytes[0] = 0x4e;
   uuid.bytes[15] = static_cast<std::uint8_t>(node);
   return uuid;
}

PyObject* PutNodeDecomEntry(PyObject*, PyObject* args, PyObject* kwargs) {
   EntryFields fields;
   PyObject* node = Py_None;
   if (!ParseFields(args, kwargs, "k|kkkkzO:put_node_decom_entry", fields, &node, nullptr)) {
      return nullptr;
   }
   QUARNUUID uuid = QUARN_UUID_SELF;
   if (node != Py_None) {
      const long number = PyLong_AsLong(node);
      // A result of -1 can be a real value or a failed conversion, and the pending error tells
      // them apart. A real -1 goes on to the range check and is rejected there.
      if (number == -1 && PyErr_Occurred()) {
         return nullptr;
      }
      if (number < 1 || number > 255) {
         PyErr_SetString(PyExc_ValueError, "node must be None (this host) or 1 to 255");
         return nullptr;
      }
      uuid = NodeUuid(static_cast<int>(number));
   }
   const std::string payload = Encode(fields);
   if (payload.empty()) {
      PyErr_SetString(PyExc_ValueError, "the entry does not marshal");
      return nullptr;
   }
   // The entry's UUID and its owner are the same value, which is the shape IsOwnNodeEntry looks
   // for.
   Norvex::Test::PutEntry(QUARNUUID{}, kNodeDecomStateType, uuid, uuid, payload);
   Py_RETURN_NONE;
}

// The type is masked before the comparison, so header bits outside the mask do not hide a match.
// Owner and UUID must both be this host's, which leaves out the entries of other nodes.
bool IsOwnNodeEntry(const Norvex::Test::StoredEntry& entry) {
   const QUARNUUID self = Norvex::Test::GetSelfUuid();
   return (entry.header.type & NORVEX_ENTRY_TYPE_MASK) == kNodeDecomStateType &&
          std::memcmp(entry.header.owner.bytes, self.bytes, 16) == 0 &&
          std::memcmp(entry.header.uuid.bytes, self.bytes, 16) == 0;
}

// Returns a new dict, or null with a ValueError pending. "affected_objects" is the number of items
// in the list, not the items, and the report text comes from the separate string the decoder
// fills.
PyObject* EntryDict(const std::string& payload) {
   NorvexDecomStateEntry record;
   std::string report;
   if (!QuarnTest::UnmarshalDecomRecord(payload, record, &report)) {
      PyErr_SetString(PyExc_ValueError, "the entry does not unmarshal");
      return nullptr;
   }
   // The "k" format reads an unsigned long from the variable arguments, so the record's numbers
   // are cast to exactly that type.
   return Py_BuildValue("{s:k,s:k,s:k,s:k,s:k,s:k,s:s}", "state", static_cast<unsigned long>(record.decomState),
                        "job_type", static_cast<unsigned long>(record.decomJobType), "version",
                        static_cast<unsigned long>(record.majorVersion), "error_code",
                        static_cast<unsigned long>(record.errorCode), "progress",
                        static_cast<unsigned long>(record.progress), "affected_objects",
                        static_cast<unsigned long>(record.affObjList.count), "audit_report", report.c_str());
}

// Stops at the first match. No entry gives None, while an entry that does not decode raises
// ValueError.
PyObject* NodeDecomEntry(PyObject*, PyObject*) {
   for (const auto& entry : Norvex::Test::Entries()) {
      if (IsOwnNodeEntry(entry)) {
         return EntryDict(entry.payload);
      }
   }
   Py_RETURN_NONE;
}

PyObject* NodeDecomWrites(PyObject*, PyObject*) {
   std::vector<Norvex::Test::StoredEntry> own;
   for (const auto& write : Norvex::Test::Writes()) {
      if (IsOwnNodeEntry(write)) {
         own.push_back(write);
      }
   }
   return QuarnHostSim::ListOfItems(own, [](const Norvex::Test::StoredEntry& write) { return EntryDict(write.payload); });
}

// Converts the whole list before scripting anything, so a bad answer in the middle leaves the
// object manager's script as it was.
PyObject* AnswerNodeDecomWrite(PyObject*, PyObject* args) {
   unsigned long trigger = 0;
   PyObject* answers = nullptr;
   if (!PyArg_ParseTuple(args, "kO:answer_node_decom_write", &trigger, &answers)) {
      return nullptr;
   }
   // This is a new reference that must be released after the loop; the items read from it are
   // borrowed.
   PyObject* sequence = PySequence_Fast(answers, "answers must be a list of dicts");
   if (sequence == nullptr) {
      return nullptr;
   }
   std::vector<Norvex::Test::ObjectManagerStep> steps;
   // The parser wants a positional tuple, so it gets an empty one and the answer dict serves as
   // the keywords. If the tuple cannot be made, the loop is skipped and its error is picked up
   // below.
   PyObject* empty = PyTuple_New(0);
   for (Py_ssize_t i = 0; empty != nullptr && i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      PyObject* answer = PySequence_Fast_GET_ITEM(sequence, i);
      if (!PyDict_Check(answer)) {
         PyErr_SetString(PyExc_TypeError, "each answer must be a dict");
         break;
      }
      EntryFields fields;
      long long delay = 0;
      // Every field is optional here: {"state": 3, "delay": 10} gives state 3, zeros for the other
      // numbers, no report and a delay of 10.
      if (!ParseFields(empty, answer, "|kkkkkzL:answer", fields, nullptr, &delay)) {
         break;
      }
      const std::string payload = Encode(fields);
      if (payload.empty()) {
         PyErr_SetString(PyExc_ValueError, "the answer does not marshal");
         break;
      }
      steps.push_back({delay, payload});
   }
   Py_XDECREF(empty);
   Py_DECREF(sequence);
   // Each break above leaves an error pending, so this one check serves them all, after the
   // references are released on both paths.
   if (PyErr_Occurred()) {
      return nullptr;
   }
   Norvex::Test::ScriptObjectManager(kNodeDecomStateType,
                                     QuarnTest::EntryStateTrigger(static_cast<std::uint32_t>(trigger)), steps);
   Py_RETURN_NONE;
}

PyObject* SetPersistedDecomState(PyObject*, PyObject* args) {
   const char* decommissioned = nullptr;
   const char* mode = nullptr;
   const char* version = nullptr;
   if (!PyArg_ParseTuple(args, "sss:set_persisted_decom_state", &decommissioned, &mode, &version)) {
      return nullptr;
   }
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState(decommissioned, mode, version);
   Py_RETURN_NONE;
}

PyObject* PersistedDecomState(PyObject*, PyObject*) {
   // The local keeps the three texts alive while Py_BuildValue copies them.
   const auto text = UlkCtl::Quarn::SimHost::ReadPersistedDecomState();
   return Py_BuildValue("(sss)", text.decommissioned.c_str(), text.mode.c_str(), text.version.c_str());
}

PyObject* ClearDirectory(PyObject*, PyObject*) {
   // The directory and the persisted texts are separate stores, so both have to be cleared.
   Norvex::Test::Reset();
   UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
   Py_RETURN_NONE;
}

// A function with keywords takes a third parameter that PyCFunction lacks. The step through void
// (*)() keeps compilers from warning about the mismatched types, and METH_KEYWORDS makes the
// interpreter pass all three arguments.
template <typename F>
PyCFunction WithKeywords(F function) {
   return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

const PyMethodDef kMethods[] = {
   {"put_node_decom_entry", WithKeywords(PutNodeDecomEntry), METH_VARARGS | METH_KEYWORDS,
    "put_node_decom_entry(state, job_type=0, version=0, error_code=0, progress=0, audit_report=None, node=None)\n--\n\n"
    "Put the host's own node decommission entry, or node 1 to 255's, as the object manager leaves it."},
   {"node_decom_entry", NodeDecomEntry, METH_NOARGS,
    "node_decom_entry()\n--\n\nThe host's own node decommission entry as a dict, or None."},
   {"node_decom_writes", NodeDecomWrites, METH_NOARGS,
    "node_decom_writes()\n--\n\nThe records the host wrote into its own entry, in order."},
   {"answer_node_decom_write", AnswerNodeDecomWrite, METH_VARARGS,
    "answer_node_decom_write(state, answers, /)\n--\n\nAfter each write of the own entry in `state`, the object "
    "manager leaves the answers (dicts of the entry's fields and 'delay' in virtual seconds) in order."},
   {"set_persisted_decom_state", SetPersistedDecomState, METH_VARARGS,
    "set_persisted_decom_state(decommissioned, mode, version, /)\n--\n\nPlant the texts the plug-in keeps in "
    "kivo.conf ('' leaves a key out)."},
   {"persisted_decom_state", PersistedDecomState, METH_NOARGS,
    "persisted_decom_state()\n--\n\nThe texts kept in kivo.conf: (decommissioned, mode, version)."},
   {"clear_directory", ClearDirectory, METH_NOARGS,
    "clear_directory()\n--\n\nForget the directory's entries, scripts and the persisted decommission state."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::DecomControlMethods() { return kMethods; }
