// The areas of quarnhostsim: each source under simcontrol/ offers its functions as one
// null-terminated table, and quarnhostsim.cpp joins the tables into the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "norvex/Norvex.h"

namespace QuarnHostSim {

// Disks, disk groups, plug-in failures and calls, the storage-object library, the pool's clock.
const PyMethodDef* HostControlMethods();

// The cluster directory: this host's node and cluster, entries, subscriptions.
const PyMethodDef* DirectoryControlMethods();

// Objects' configuration trees in the directory, for the local object scan and the statistics.
const PyMethodDef* ObjectScanControlMethods();

// A UUID text, or None (all zeros); false with a ValueError for anything else.
bool ParseUuid(PyObject* object, QUARNUUID& uuid, const char* what);

} // namespace QuarnHostSim
