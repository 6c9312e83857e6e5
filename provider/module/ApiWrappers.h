// The Python-facing wrappers of the module functions ("Py" and the Python name); each is called
// only by the dispatcher, with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Synchronous provider queries.
PyObject* PyQueryDisksForQuarn(PyObject* module, PyObject* args);
PyObject* PyQueryQuarnTovoStats(PyObject* module, PyObject* args);
PyObject* PyQueryHostStatus(PyObject* module, PyObject* args);
PyObject* PyQueryHostStatusEx(PyObject* module, PyObject* args);
PyObject* PyGetQuarnRuntimeInfo(PyObject* module, PyObject* args);
PyObject* PyGetConfig(PyObject* module, PyObject* args);
PyObject* PyGetResyncIops(PyObject* module, PyObject* args);
PyObject* PyGetQuarnMetricsConfig(PyObject* module, PyObject* args);

// Capacity-flash tags and the secure wipe: synchronous provider calls.
PyObject* PyUpdateCapacityFlashInfo(PyObject* module, PyObject* args);
PyObject* PyAddCapacityFlashTagForDisk(PyObject* module, PyObject* args);
PyObject* PyRemoveCapacityFlashTagForDisk(PyObject* module, PyObject* args);
PyObject* PyWipeDisk(PyObject* module, PyObject* args);
PyObject* PyQueryWipeDiskStatus(PyObject* module, PyObject* args);

// The storage interfaces.
PyObject* PyGetQuarnNicConfigs(PyObject* module, PyObject* args);
PyObject* PyRefreshQuarnUlknics(PyObject* module, PyObject* args);

// Task-driven disk operations: they post a work item and return None at once.
PyObject* PyRemoveDisk(PyObject* module, PyObject* args);
PyObject* PyAddDisks(PyObject* module, PyObject* args);
PyObject* PyInitializeDisks(PyObject* module, PyObject* args);
PyObject* PyRemoveDiskMapping(PyObject* module, PyObject* args);
PyObject* PyUnmountDiskMapping(PyObject* module, PyObject* args);
PyObject* PyUnmountDiskMappingEx(PyObject* module, PyObject* args);

// Update: posts the configuration update with a task handle; returns None at once.
PyObject* PyUpdate(PyObject* module, PyObject* args);

// RefreshQuarnSystem: posts the coalesced refresh unless one is pending; returns None at once.
PyObject* PyRefreshQuarnSystem(PyObject* module, PyObject* args);

// Task-driven decommission operations: they post a work item and return None at once.
PyObject* PyRecommissionNode(PyObject* module, PyObject* args);
PyObject* PyEvacuateNode(PyObject* module, PyObject* args);
// Maintenance mode: the provider completes the task.
PyObject* PyEnterMaintenanceMode(PyObject* module, PyObject* args);
PyObject* PyExitMaintenanceMode(PyObject* module, PyObject* args);

// Forwarders to the object services.
PyObject* PyQueryVmMetadata(PyObject* module, PyObject* args);
PyObject* PyUpdateVmMetadata(PyObject* module, PyObject* args);
PyObject* PyClearVmMetadata(PyObject* module, PyObject* args);
PyObject* PyGetTopLevelDirectories(PyObject* module, PyObject* args);
PyObject* PyQueryWhatIfDecommission(PyObject* module, PyObject* args);

// Answers straight from the provider, the kernel-control library and its plug-in; not counted.
PyObject* PyGetConfigGeneration(PyObject* module, PyObject* args);
PyObject* PyGetQuarnMaxClusterSize(PyObject* module, PyObject* args);
PyObject* PyGetQuarnDatastoreCapacity(PyObject* module, PyObject* args);
PyObject* PyLoadSKAFConfig(PyObject* module, PyObject* args);
PyObject* PySaveSKAFConfig(PyObject* module, PyObject* args);

// An object's storage policy, set through the storage-object library.
PyObject* PySetQuarnObjectPolicy(PyObject* module, PyObject* args);

// Direct calls of the kernel-control plug-in and library, synchronous, without the provider lock.
PyObject* PyJoinCluster(PyObject* module, PyObject* args);
PyObject* PyLeaveCluster(PyObject* module, PyObject* args);
PyObject* PySetPreferredFaultDomain(PyObject* module, PyObject* args);
PyObject* PyGetPreferredFaultDomain(PyObject* module, PyObject* args);
PyObject* PyUpdateConfigGeneration(PyObject* module, PyObject* args);
PyObject* PyFetchQuarnSharedSecret(PyObject* module, PyObject* args);
PyObject* PyQueryQuarnAwsCredentials(PyObject* module, PyObject* args);

// The management daemon's report that a task of an asynchronous call was cancelled.
PyObject* PyQuarnAsyncTaskCancelledCB(PyObject* module, PyObject* args);

// The object-status callback; with the interpreter lock held throughout.
PyObject* PySetObjStatusCallback(PyObject* module, PyObject* args);

// Object services of the object "quarnSystemEx".
PyObject* PyGetAssociatedObjects(PyObject* module, PyObject* args);
PyObject* PyGetAssociatedBrimoProfile(PyObject* module, PyObject* args);
PyObject* PyQueryClusterRuntimeInfo(PyObject* module, PyObject* args);
PyObject* PyQuerySyncingQuarnObjectsSummary(PyObject* module, PyObject* args);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
