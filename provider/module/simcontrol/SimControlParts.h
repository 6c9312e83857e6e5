// The areas of quarnhostsim: each source under simcontrol/ offers its functions as one
// null-terminated table, and quarnhostsim.cpp joins the tables into the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace QuarnHostSim {

// Disks, disk groups, plug-in failures and calls, the storage-object library, the pool's clock.
const PyMethodDef* HostControlMethods();
// The host's node decommission entry, the object manager's answers and the persisted state.
const PyMethodDef* DecomControlMethods();

// The cluster directory: this host's node and cluster, entries, subscriptions.
const PyMethodDef* DirectoryControlMethods();

} // namespace QuarnHostSim
