// quarnhostsim's control of what the object services read and write: HA metadata entries, the
// storage-object library's item statuses and key/value sets, object accessibility, what-if
// answers, the node type and the datastore links under /dalk/volumes.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "SimControlParts.h"
#include "kestan/Kestan.h"
#include "kestan/KestanSim.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnCompliance.h"
#include "norvex/QuarnVexo.h"
#include "sim/SimHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks a text by converting it to a UUID and back: only the exact spelling that UuidToText
// writes is accepted. On failure `uuid` has already been overwritten. Unlike the shared ParseUuid
// it takes a C string, so None never reaches it.
bool ParseUuid(const char* text, QUARNUUID& uuid) {
   uuid = Norvex::Test::UuidFromText(text);
   if (Norvex::Test::UuidToText(uuid) != text) {
      PyErr_Format(PyExc_ValueError, "not a UUID: '%s'", text);
      return false;
   }
   return true;
}

PyObject* PutHaMetadata(PyObject*, PyObject* args) {
   const char* object = nullptr;
   const char* text = nullptr;
   QUARNUUID uuid;
   // ParseUuid runs only after the arguments are parsed, since `object` is null until then. The
   // other functions here that take an object UUID rely on the same order.
   if (!PyArg_ParseTuple(args, "ss:put_ha_metadata", &object, &text) || !ParseUuid(object, uuid)) {
      return nullptr;
   }
   Kestan::SimHost::PutHaMetadata(uuid, text);
   Py_RETURN_NONE;
}

PyObject* HaMetadata(PyObject*, PyObject*) {
   PyObject* texts = PyDict_New();
   if (texts == nullptr) {
      return nullptr;
   }
   // Copies the entries into a new dictionary, so a script that changes the result does not change
   // the stored metadata.
   for (const auto& entry : Kestan::SimHost::GetHaMetadata()) {
      PyObject* value = PyUnicode_FromString(entry.second.c_str());
      if (value == nullptr || PyDict_SetItemString(texts, entry.first.c_str(), value) != 0) {
         // Either call may have failed, so `value` can be null here; the half-filled dictionary is
         // dropped with it.
         Py_XDECREF(value);
         Py_DECREF(texts);
         return nullptr;
      }
      // The dictionary holds its own reference to the value, so the one made here has to be
      // released.
      Py_DECREF(value);
   }
   return texts;
}

// The status is not handed to the library directly but left as a setting under a key made from the
// object's UUID.
PyObject* KestanItemStatus(PyObject*, PyObject* args) {
   const char* object = nullptr;
   int kind = 0;
   int number = 0;
   QUARNUUID uuid;
   if (!PyArg_ParseTuple(args, "sii:set_kestan_item_status", &object, &kind, &number) || !ParseUuid(object, uuid)) {
      return nullptr;
   }
   // The key uses the caller's text, which is sound because ParseUuid has accepted only one
   // spelling per UUID; otherwise the same object could end up under two keys.
   const std::string key = std::string("kestan.item.") + object;
   // Kind 0 removes the setting instead of storing a status of kind 0, and the error number is
   // then ignored.
   if (kind == 0) {
      Sim::EraseSetting(key);
   } else {
      // Kind and error number are packed into one status, and the setting holds it as decimal
      // text.
      Sim::SetSetting(key, std::to_string(KESTAN_STATUS(kind, number)));
   }
   Py_RETURN_NONE;
}

// Only translates a status into text; no item status is read or changed.
PyObject* KestanStatusText(PyObject*, PyObject* args) {
   int kind = 0;
   int number = 0;
   if (!PyArg_ParseTuple(args, "ii:kestan_status_text", &kind, &number)) {
      return nullptr;
   }
   return PyUnicode_FromString(Kestan::SimHost::StatusText(kind, number).c_str());
}

PyObject* KestanLiveKeyValueSets(PyObject*, PyObject*) {
   return PyLong_FromLong(Kestan::SimHost::GetLiveKeyValueSets());
}

PyObject* SetObjectAccessible(PyObject*, PyObject* args) {
   const char* object = nullptr;
   int accessible = 1;
   QUARNUUID uuid;
   // The "p" format takes the truth of any Python object, so 1, "x" and True all make the object
   // accessible.
   if (!PyArg_ParseTuple(args, "sp:set_object_accessible", &object, &accessible) || !ParseUuid(object, uuid)) {
      return nullptr;
   }
   Norvex::Test::SetObjectAccessible(uuid, accessible != 0);
   Py_RETURN_NONE;
}

// Appends to `out` and does not clear it. The first text that is no UUID ends the reading with the
// error pending, and the UUIDs before it stay in `out`.
bool ReadUuidList(PyObject* list, std::vector<QUARNUUID>& out) {
   PyObject* sequence = PySequence_Fast(list, "object lists must be sequences of UUID texts");
   if (sequence == nullptr) {
      return false;
   }
   bool ok = true;
   for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      const char* text = PyUnicode_AsUTF8(PySequence_Fast_GET_ITEM(sequence, i));
      QUARNUUID uuid;
      // A null text already has its Python error set, and ParseUuid sets its own, so both cases
      // end the loop alike.
      ok = text != nullptr && ParseUuid(text, uuid);
      if (ok) {
         out.push_back(uuid);
      }
   }
   Py_DECREF(sequence);
   return ok;
}

// One mode from a dict with the keys success, extra_space, inaccessible_failure, bytes_to_sync,
// inaccessible and incompliant (all optional).
bool ReadWhatIfMode(PyObject* dict, Norvex::Test::WhatIfMode& mode) {
   if (!PyDict_Check(dict)) {
      PyErr_SetString(PyExc_TypeError, "each mode must be a dict");
      return false;
   }
   PyObject* value = nullptr;
   // A missing key leaves the field as WhatIfMode constructs it. A truth test that raises returns
   // -1, which reads as false here and is caught by the error check below.
   if ((value = PyDict_GetItemString(dict, "success")) != nullptr) mode.success = PyObject_IsTrue(value) == 1;
   if ((value = PyDict_GetItemString(dict, "extra_space")) != nullptr) mode.extraSpaceNeeded = PyLong_AsLongLong(value);
   if ((value = PyDict_GetItemString(dict, "inaccessible_failure")) != nullptr) {
      mode.failedDueToInaccessibleObjects = PyObject_IsTrue(value) == 1;
   }
   if ((value = PyDict_GetItemString(dict, "bytes_to_sync")) != nullptr) mode.bytesToSync = PyLong_AsLongLong(value);
   // One check covers the four conversions above. It looks at the pending error and not at the
   // values, so -1 remains usable as a number of bytes.
   if (PyErr_Occurred()) {
      return false;
   }
   PyObject* inaccessible = PyDict_GetItemString(dict, "inaccessible");
   PyObject* incompliant = PyDict_GetItemString(dict, "incompliant");
   // Both lists are optional, and a failure in the first skips the second, which keeps the first
   // error as the one reported.
   return (inaccessible == nullptr || ReadUuidList(inaccessible, mode.inaccessibleObjects)) &&
          (incompliant == nullptr || ReadUuidList(incompliant, mode.incompliantObjects));
}

// Takes one dictionary per decommission mode. Their order is fixed by position: index 0 is no
// action, 1 is ensure access and 2 is evacuate all data.
PyObject* SetWhatIf(PyObject*, PyObject* args) {
   const char* object = nullptr;
   PyObject* modes[3] = {};
   QUARNUUID uuid;
   if (!PyArg_ParseTuple(args, "sOOO:set_what_if", &object, &modes[0], &modes[1], &modes[2]) ||
       !ParseUuid(object, uuid)) {
      return nullptr;
   }
   Norvex::Test::WhatIfMode answer[3];
   // All three modes are read before the answer is stored, so an error in the last one leaves the
   // object's earlier answer in place.
   for (int i = 0; i < 3; ++i) {
      if (!ReadWhatIfMode(modes[i], answer[i])) {
         return nullptr;
      }
   }
   Norvex::Test::SetWhatIfDecom(uuid, answer);
   Py_RETURN_NONE;
}

PyObject* LiveWhatIfResults(PyObject*, PyObject*) { return PyLong_FromLong(Norvex::Test::LiveWhatIfResults()); }

PyObject* VexoConfiguration(PyObject*, PyObject* args) {
   unsigned int skip = 0;
   if (!PyArg_ParseTuple(args, "|I:vexo_configuration", &skip)) {
      return nullptr;
   }
   const std::string payload = Norvex::Test::MakeVexoConfigurationPayload(skip, "Configuration");
   return PyBytes_FromStringAndSize(payload.data(), static_cast<Py_ssize_t>(payload.size()));
}

// /dalk/volumes/<name> becomes a link to the container id, in a scratch folder the host's
// path setting points at.
PyObject* LinkDatastore(PyObject*, PyObject* args) {
   const char* name = nullptr;
   const char* containerId = nullptr;
   if (!PyArg_ParseTuple(args, "ss:link_datastore", &name, &containerId)) {
      return nullptr;
   }
   // The name becomes the last part of a path: "a/b" would point into another folder, ".." at the
   // parent, and an empty name at the folder itself.
   if (std::strchr(name, '/') != nullptr || std::strcmp(name, "..") == 0 || name[0] == '\0') {
      PyErr_Format(PyExc_ValueError, "not a datastore name: '%s'", name);
      return nullptr;
   }
   // The result of mkdir is not checked. From the second call on the folder already exists, and if
   // it could not be made at all, the symlink below fails and reports that.
   const std::string volumes = Sim::ScratchDir() + "/dalk-volumes";
   ::mkdir(volumes.c_str(), 0755);
   // Repeated in each call with the same folder, so the links of several datastores lie side by
   // side.
   Sim::SetSetting("halvek.path./dalk/volumes", volumes);
   const std::string path = volumes + "/" + name;
   ::unlink(path.c_str());
   // symlink does not replace an existing name, which is why an old link is removed first; linking
   // "ds1" twice leaves it pointing at the second container. The container id is stored as the
   // link's text and need not exist.
   if (::symlink(containerId, path.c_str()) != 0) {
      PyErr_Format(PyExc_OSError, "cannot link %s: %s", path.c_str(), std::strerror(errno));
      return nullptr;
   }
   Py_RETURN_NONE;
}

// Python keeps pointers to the names and help texts, so these must live as long as the module, as
// string literals do.
const PyMethodDef kMethods[] = {
   {"put_ha_metadata", PutHaMetadata, METH_VARARGS,
    "put_ha_metadata(object_uuid, text, /)\n--\n\nWrite an object's HA_METADATA entry as the object layer does."},
   {"ha_metadata", HaMetadata, METH_NOARGS,
    "ha_metadata()\n--\n\nThe stored HA metadata texts by object UUID."},
   {"set_kestan_item_status", KestanItemStatus, METH_VARARGS,
    "set_kestan_item_status(object_uuid, kind, error_number, /)\n--\n\n"
    "The status the storage-object library gives every item of the object (kind 0: none)."},
   {"kestan_status_text", KestanStatusText, METH_VARARGS,
    "kestan_status_text(kind, error_number, /)\n--\n\nThe library's text of a status."},
   {"kestan_live_key_value_sets", KestanLiveKeyValueSets, METH_NOARGS,
    "kestan_live_key_value_sets()\n--\n\nKey/value sets created and not destroyed."},
   {"set_object_accessible", SetObjectAccessible, METH_VARARGS,
    "set_object_accessible(object_uuid, accessible, /)\n--\n\nWhat the compliance library answers."},
   {"set_what_if", SetWhatIf, METH_VARARGS,
    "set_what_if(object_uuid, no_action, ensure_access, evac_all_data, /)\n--\n\n"
    "The what-if decommission answer, one dict per mode."},
   {"live_what_if_results", LiveWhatIfResults, METH_NOARGS,
    "live_what_if_results()\n--\n\nWhat-if results handed out and not destroyed."},
   {"vexo_configuration", VexoConfiguration, METH_VARARGS,
    "vexo_configuration(skip=0, /)\n--\n\nA VEXO_OBJECT payload: an object's configuration tree."},
   {"link_datastore", LinkDatastore, METH_VARARGS,
    "link_datastore(name, container_id, /)\n--\n\nMake /dalk/volumes/<name> a link to the container."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::ObjectServiceMethods() { return kMethods; }
