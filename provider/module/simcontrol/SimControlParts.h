// The areas of quarnhostsim: each source under simcontrol/ offers its functions as one
// null-terminated table, and quarnhostsim.cpp joins the tables into the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "norvex/Norvex.h"

namespace QuarnHostSim {

// A Python list of what `makeItem` makes of each entry; null (Python error pending) when one fails.
template <typename Entries, typename MakeItem>
PyObject* ListOfItems(const Entries& entries, MakeItem makeItem) {
   PyObject* list = PyList_New(0);
   for (const auto& entry : entries) {
      PyObject* item = makeItem(entry);
      if (item == nullptr || PyList_Append(list, item) != 0) {
         Py_XDECREF(item);
         Py_DECREF(list);
         return nullptr;
      }
      Py_DECREF(item);
   }
   return list;
}

// Disks, disk groups, plug-in failures and calls, the storage-object library, the pool's clock.
const PyMethodDef* HostControlMethods();
// HA metadata, storage-object item statuses, object accessibility, what-if answers, datastore links.
const PyMethodDef* ObjectServiceMethods();
// The host's node decommission entry, the object manager's answers and the persisted state.
const PyMethodDef* DecomControlMethods();
// MaintenanceControl.cpp: the default decommission mode option, disk decommission entries.
const PyMethodDef* MaintenanceControlMethods();

// The cluster directory: this host's node and cluster, record entries, lost updates, subscriptions.
const PyMethodDef* DirectoryControlMethods();

// Directory entries of any cluster with raw payloads as a peer writes them, payloads from
// (name, type code, value) triples, the entries written, containers, deliveries.
const PyMethodDef* EntryControlMethods();
// The host configuration's callbacks.
const PyMethodDef* HostConfigControlMethods();
// Objects' configuration trees in the directory, for the local object scan and the statistics.
const PyMethodDef* ObjectScanControlMethods();

// Sanitize answers of the devices, the stored wipe records, the plug-in's key loading.
const PyMethodDef* DiskWipeControlMethods();

// Object configuration trees and the plug-in's objects with their counters.
const PyMethodDef* ObjectLayerControlMethods();

// ExitControl.cpp: module work held running on the pool or the directory's thread when the
// script ends, and the report after every exit cleanup of that work and of named tasks (armed at
// import; false when that failed).
const PyMethodDef* ExitControlMethods();
bool RegisterExitReport();

// None or "" is the all-zero UUID; anything else must be an 8-4-4-4-12 text (else a Python
// error is set and false returned).
bool ParseUuid(PyObject* object, QUARNUUID& uuid, const char* what);

// The truth of a flag value; false with the Python error pending when its truth test raises.
bool ParseFlag(PyObject* object, bool& flag);

} // namespace QuarnHostSim
