/*
 * Builds the table through which Python reaches the provider's functions. Every row but the last
 * binds a Python name to its own instantiation of one entry template, which passes the name, the
 * wrapper and the arguments to DispatchApiCall instead of calling the wrapper directly. Each name
 * constant is used twice in its row, as the visible method name and as the template argument, so
 * Python and the dispatcher see the same name. CPython keeps pointers into the table and its
 * strings, so they must have static lifetime.
 */
#include "MethodTable.h"

#include "ApiWrappers.h"
#include "Dispatcher.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// A PyMethodDef row holds a bare C function pointer with no room for extra data, so the name and
// the wrapper are fixed at compile time and each pair becomes a separate function. For example,
// PyApiEntry<kGetConfig, PyGetConfig> is a function that can only dispatch GetConfig. Pairing a
// name with the wrong wrapper still compiles, since all wrappers share one type.
template <const char* Name, ApiWrapper Wrapper>
PyObject* PyApiEntry(PyObject* module, PyObject* args) {
   // For METH_NOARGS rows CPython passes a null `args`, and for METH_VARARGS rows a tuple. It is
   // forwarded unchanged, so a wrapper that parses its arguments must not be put in a METH_NOARGS
   // row.
   return DispatchApiCall(Name, Wrapper, module, args);
}

// The names are named arrays because a template argument of type const char* must be the address
// of an object with static storage; a string literal in that place does not compile. Their order
// here has no effect, as the table sets its own. A new call needs a constant here, a wrapper and a
// row.
constexpr char kRemoveDisk[] = "RemoveDisk";
constexpr char kQueryDisksForQuarn[] = "QueryDisksForQuarn";
constexpr char kAddDisks[] = "AddDisks";
// This one is called back for task cancelling, yet it goes through the same dispatcher as the
// ordinary calls.
constexpr char kQuarnAsyncTaskCancelledCB[] = "QuarnAsyncTaskCancelledCB";
constexpr char kInitializeDisks[] = "InitializeDisks";
constexpr char kRemoveDiskMapping[] = "RemoveDiskMapping";
constexpr char kUnmountDiskMapping[] = "UnmountDiskMapping";
// A method table has no overloading, so the extended variant needs its own name, wrapper and row
// beside kUnmountDiskMapping.
constexpr char kUnmountDiskMappingEx[] = "UnmountDiskMappingEx";
constexpr char kUpdate[] = "Update";
constexpr char kQueryVmMetadata[] = "QueryVmMetadata";
constexpr char kUpdateVmMetadata[] = "UpdateVmMetadata";
constexpr char kClearVmMetadata[] = "ClearVmMetadata";
constexpr char kGetTopLevelDirectories[] = "GetTopLevelDirectories";
// Registered as METH_NOARGS, so Python itself rejects a call with arguments before the dispatcher
// is reached.
constexpr char kGetConfigGeneration[] = "GetConfigGeneration";
constexpr char kGetQuarnMaxClusterSize[] = "GetQuarnMaxClusterSize";
constexpr char kQueryWhatIfDecommission[] = "QueryWhatIfDecommission";
constexpr char kSetQuarnObjectPolicy[] = "SetQuarnObjectPolicy";
// The row is METH_VARARGS although the wrapper ignores its tuple, so positional arguments are
// accepted and have no effect. Switching it to METH_NOARGS would turn such calls into a TypeError.
constexpr char kGetQuarnDatastoreCapacity[] = "GetQuarnDatastoreCapacity";
// Also METH_VARARGS with an ignored tuple, unlike kSaveSKAFConfig, whose wrapper parses one
// integer from it.
constexpr char kLoadSKAFConfig[] = "LoadSKAFConfig";
constexpr char kSaveSKAFConfig[] = "SaveSKAFConfig";
constexpr char kRecommissionNode[] = "RecommissionNode";
// The wrapper's "Ois:EnterMaintenanceMode" format repeats this name as a separate literal, used in
// argument error messages. Renaming the method means changing both.
constexpr char kEnterMaintenanceMode[] = "EnterMaintenanceMode";
// Takes two arguments, a time-out and a task id, where entering and evacuating take a spec in
// front of them.
constexpr char kExitMaintenanceMode[] = "ExitMaintenanceMode";
// Returning None to Python only means that the work was posted; success or a fault is reported
// later on the task.
constexpr char kEvacuateNode[] = "EvacuateNode";
constexpr char kRefreshQuarnSystem[] = "RefreshQuarnSystem";
// Its wrapper asks for the default cluster's status and returns a single object, while
// kQueryHostStatusEx returns an array.
constexpr char kQueryHostStatus[] = "QueryHostStatus";
constexpr char kGetQuarnNicConfigs[] = "GetQuarnNicConfigs";
constexpr char kGetQuarnRuntimeInfo[] = "GetQuarnRuntimeInfo";
constexpr char kGetConfig[] = "GetConfig";
constexpr char kGetResyncIops[] = "GetResyncIops";
constexpr char kRefreshQuarnUlknics[] = "RefreshQuarnUlknics";
constexpr char kSetObjStatusCallback[] = "SetObjStatusCallback";
constexpr char kGetAssociatedObjects[] = "GetAssociatedObjects";
constexpr char kGetAssociatedBrimoProfile[] = "GetAssociatedBrimoProfile";
constexpr char kQuerySyncingQuarnObjectsSummary[] = "QuerySyncingQuarnObjectsSummary";
// METH_VARARGS here, though the other single-result queries, such as kGetConfig and
// kGetResyncIops, are METH_NOARGS; its wrapper ignores the tuple.
constexpr char kGetQuarnMetricsConfig[] = "GetQuarnMetricsConfig";
constexpr char kQueryClusterRuntimeInfo[] = "QueryClusterRuntimeInfo";
// Must stay METH_VARARGS even though the argument is optional: the wrapper always parses the
// tuple, which is empty when nothing is passed and would be null under METH_NOARGS.
constexpr char kQueryHostStatusEx[] = "QueryHostStatusEx";
// Unlike kGetConfigGeneration, which takes nothing, the updating call is registered to receive
// arguments.
constexpr char kUpdateConfigGeneration[] = "UpdateConfigGeneration";
constexpr char kFetchQuarnSharedSecret[] = "FetchQuarnSharedSecret";
constexpr char kQueryQuarnTovoStats[] = "QueryQuarnTovoStats";
constexpr char kQueryQuarnAwsCredentials[] = "QueryQuarnAwsCredentials";
constexpr char kUpdateCapacityFlashInfo[] = "UpdateCapacityFlashInfo";
constexpr char kAddCapacityFlashTagForDisk[] = "AddCapacityFlashTagForDisk";
constexpr char kRemoveCapacityFlashTagForDisk[] = "RemoveCapacityFlashTagForDisk";
constexpr char kSetPreferredFaultDomain[] = "SetPreferredFaultDomain";
constexpr char kGetPreferredFaultDomain[] = "GetPreferredFaultDomain";
constexpr char kJoinCluster[] = "JoinCluster";
constexpr char kLeaveCluster[] = "LeaveCluster";
constexpr char kWipeDisk[] = "WipeDisk";
// Its row is the last before the all-null one. CPython stops reading at that null row, so a row
// added after it would never be registered.
constexpr char kQueryWipeDiskStatus[] = "QueryWipeDiskStatus";

} // namespace

// Rows keep the order of the full table.
PyMethodDef gProviderMethods[] = {
   {kQueryHostStatus, PyApiEntry<kQueryHostStatus, PyQueryHostStatus>, METH_NOARGS, "Query host's status"},
   {kRemoveDisk, PyApiEntry<kRemoveDisk, PyRemoveDisk>, METH_VARARGS, "Remove disks from host"},
   {kQueryDisksForQuarn, PyApiEntry<kQueryDisksForQuarn, PyQueryDisksForQuarn>, METH_VARARGS, "Query QUARN disks"},
   {kAddDisks, PyApiEntry<kAddDisks, PyAddDisks>, METH_VARARGS, "Add disks to host"},
   {kQuarnAsyncTaskCancelledCB, PyApiEntry<kQuarnAsyncTaskCancelledCB, PyQuarnAsyncTaskCancelledCB>, METH_VARARGS,
    "Callback entry for task cancelling"},
   {kEnterMaintenanceMode, PyApiEntry<kEnterMaintenanceMode, PyEnterMaintenanceMode>, METH_VARARGS,
    "QUARN EnterMaintenanceMode work"},
   {kExitMaintenanceMode, PyApiEntry<kExitMaintenanceMode, PyExitMaintenanceMode>, METH_VARARGS,
    "QUARN ExitMaintenanceMode work"},
   {kQueryVmMetadata, PyApiEntry<kQueryVmMetadata, PyQueryVmMetadata>, METH_VARARGS, "Query VM metadata from NORVEX"},
   {kUpdateVmMetadata, PyApiEntry<kUpdateVmMetadata, PyUpdateVmMetadata>, METH_VARARGS, "Update VM metadata"},
   {kClearVmMetadata, PyApiEntry<kClearVmMetadata, PyClearVmMetadata>, METH_VARARGS, "Clear VM metadata"},
   {kGetTopLevelDirectories, PyApiEntry<kGetTopLevelDirectories, PyGetTopLevelDirectories>, METH_VARARGS,
    "List QUARN datastore top level directories"},
   {kGetQuarnNicConfigs, PyApiEntry<kGetQuarnNicConfigs, PyGetQuarnNicConfigs>, METH_VARARGS,
    "Get all QUARN ulknic configurations"},
   {kRefreshQuarnSystem, PyApiEntry<kRefreshQuarnSystem, PyRefreshQuarnSystem>, METH_NOARGS,
    "Refresh cached QUARN config"},
   {kGetQuarnRuntimeInfo, PyApiEntry<kGetQuarnRuntimeInfo, PyGetQuarnRuntimeInfo>, METH_NOARGS,
    "Get QUARN system runtime info"},
   {kGetConfig, PyApiEntry<kGetConfig, PyGetConfig>, METH_NOARGS, "Get QUARN system config property"},
   {kGetResyncIops, PyApiEntry<kGetResyncIops, PyGetResyncIops>, METH_NOARGS,
    "Get QUARN system current resync IOPS value"},
   {kGetConfigGeneration, PyApiEntry<kGetConfigGeneration, PyGetConfigGeneration>, METH_NOARGS,
    "Get QUARN system current config generation value"},
   {kUpdateConfigGeneration, PyApiEntry<kUpdateConfigGeneration, PyUpdateConfigGeneration>, METH_VARARGS,
    "Update QUARN system config generation"},
   {kGetQuarnMaxClusterSize, PyApiEntry<kGetQuarnMaxClusterSize, PyGetQuarnMaxClusterSize>, METH_NOARGS,
    "Get QUARN max cluster size"},
   {kInitializeDisks, PyApiEntry<kInitializeDisks, PyInitializeDisks>, METH_VARARGS,
    "Initialize the given disks for QUARN on host"},
   {kRemoveDiskMapping, PyApiEntry<kRemoveDiskMapping, PyRemoveDiskMapping>, METH_VARARGS,
    "Remove disk mappings from host"},
   {kUnmountDiskMapping, PyApiEntry<kUnmountDiskMapping, PyUnmountDiskMapping>, METH_VARARGS,
    "Unmount disk mappings from host"},
   {kUnmountDiskMappingEx, PyApiEntry<kUnmountDiskMappingEx, PyUnmountDiskMappingEx>, METH_VARARGS,
    "Unmount disk mappings with data protection from host"},
   {kUpdate, PyApiEntry<kUpdate, PyUpdate>, METH_VARARGS, "Update QUARN config"},
   {kEvacuateNode, PyApiEntry<kEvacuateNode, PyEvacuateNode>, METH_VARARGS, "Evacuate host from QUARN cluster"},
   {kRecommissionNode, PyApiEntry<kRecommissionNode, PyRecommissionNode>, METH_VARARGS,
    "Recommission host to QUARN cluster"},
   {kFetchQuarnSharedSecret, PyApiEntry<kFetchQuarnSharedSecret, PyFetchQuarnSharedSecret>, METH_VARARGS,
    "Get the shared secret generated by QUARN OXAL provider"},
   {kRefreshQuarnUlknics, PyApiEntry<kRefreshQuarnUlknics, PyRefreshQuarnUlknics>, METH_VARARGS,
    "Refresh and update the network interface info in QUARN"},
   {kQueryWhatIfDecommission, PyApiEntry<kQueryWhatIfDecommission, PyQueryWhatIfDecommission>, METH_VARARGS,
    "Query Quarn What-If decommission result."},
   {kSetObjStatusCallback, PyApiEntry<kSetObjStatusCallback, PySetObjStatusCallback>, METH_VARARGS,
    "Register object status changed callback."},
   {kQuerySyncingQuarnObjectsSummary, PyApiEntry<kQuerySyncingQuarnObjectsSummary, PyQuerySyncingQuarnObjectsSummary>,
    METH_VARARGS, "Query syncing Quarn objects summary."},
   {kQueryQuarnTovoStats, PyApiEntry<kQueryQuarnTovoStats, PyQueryQuarnTovoStats>, METH_VARARGS,
    "Query Quarn TOVO stats."},
   {kQueryQuarnAwsCredentials, PyApiEntry<kQueryQuarnAwsCredentials, PyQueryQuarnAwsCredentials>, METH_VARARGS,
    "Query AWS credentials."},
   {kGetAssociatedObjects, PyApiEntry<kGetAssociatedObjects, PyGetAssociatedObjects>, METH_VARARGS,
    "Get Quarn objects associated with a policy."},
   {kGetAssociatedBrimoProfile, PyApiEntry<kGetAssociatedBrimoProfile, PyGetAssociatedBrimoProfile>, METH_VARARGS,
    "Get Quarn objects' associated profile."},
   {kUpdateCapacityFlashInfo, PyApiEntry<kUpdateCapacityFlashInfo, PyUpdateCapacityFlashInfo>, METH_VARARGS,
    "Update capacityFlash tag of the specified disks."},
   {kAddCapacityFlashTagForDisk, PyApiEntry<kAddCapacityFlashTagForDisk, PyAddCapacityFlashTagForDisk>, METH_VARARGS,
    "Tag specified disk as capacityFlash."},
   {kRemoveCapacityFlashTagForDisk, PyApiEntry<kRemoveCapacityFlashTagForDisk, PyRemoveCapacityFlashTagForDisk>,
    METH_VARARGS, "Remove capacityFlash tag from specified disk."},
   {kSetQuarnObjectPolicy, PyApiEntry<kSetQuarnObjectPolicy, PySetQuarnObjectPolicy>, METH_VARARGS,
    "Set policy to specified Quarn object."},
   {kSetPreferredFaultDomain, PyApiEntry<kSetPreferredFaultDomain, PySetPreferredFaultDomain>, METH_VARARGS,
    "Set preferred fault domain."},
   {kGetPreferredFaultDomain, PyApiEntry<kGetPreferredFaultDomain, PyGetPreferredFaultDomain>, METH_VARARGS,
    "Get preferred fault domain."},
   {kJoinCluster, PyApiEntry<kJoinCluster, PyJoinCluster>, METH_VARARGS, "Join cluster."},
   {kLeaveCluster, PyApiEntry<kLeaveCluster, PyLeaveCluster>, METH_VARARGS, "Leave cluster."},
   {kGetQuarnDatastoreCapacity, PyApiEntry<kGetQuarnDatastoreCapacity, PyGetQuarnDatastoreCapacity>, METH_VARARGS,
    "Get Quarn datastore capacity."},
   {kLoadSKAFConfig, PyApiEntry<kLoadSKAFConfig, PyLoadSKAFConfig>, METH_VARARGS, "Get SKAF enabling status."},
   {kSaveSKAFConfig, PyApiEntry<kSaveSKAFConfig, PySaveSKAFConfig>, METH_VARARGS, "Save SKAF enabling status."},
   {kGetQuarnMetricsConfig, PyApiEntry<kGetQuarnMetricsConfig, PyGetQuarnMetricsConfig>, METH_VARARGS,
    "Get in-use Quarn metrics configurations."},
   {kQueryClusterRuntimeInfo, PyApiEntry<kQueryClusterRuntimeInfo, PyQueryClusterRuntimeInfo>, METH_VARARGS,
    "Query Quarn cluster information."},
   {kQueryHostStatusEx, PyApiEntry<kQueryHostStatusEx, PyQueryHostStatusEx>, METH_VARARGS,
    "Query host's current Quarn runtime status."},
   {kWipeDisk, PyApiEntry<kWipeDisk, PyWipeDisk>, METH_VARARGS, "Secure wipe disk."},
   {kQueryWipeDiskStatus, PyApiEntry<kQueryWipeDiskStatus, PyQueryWipeDiskStatus>, METH_VARARGS,
    "Query disk level information for securely wipe disk."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
