#include "MethodTable.h"

#include "ApiWrappers.h"
#include "Dispatcher.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

template <const char* Name, ApiWrapper Wrapper>
PyObject* PyApiEntry(PyObject* module, PyObject* args) {
   return DispatchApiCall(Name, Wrapper, module, args);
}

constexpr char kRemoveDisk[] = "RemoveDisk";
constexpr char kQueryDisksForQuarn[] = "QueryDisksForQuarn";
constexpr char kAddDisks[] = "AddDisks";
constexpr char kQuarnAsyncTaskCancelledCB[] = "QuarnAsyncTaskCancelledCB";
constexpr char kInitializeDisks[] = "InitializeDisks";
constexpr char kRemoveDiskMapping[] = "RemoveDiskMapping";
constexpr char kUnmountDiskMapping[] = "UnmountDiskMapping";
constexpr char kUnmountDiskMappingEx[] = "UnmountDiskMappingEx";
constexpr char kRecommissionNode[] = "RecommissionNode";
constexpr char kRefreshQuarnSystem[] = "RefreshQuarnSystem";

} // namespace

// Rows keep the order of the full table; a comment holds the place of a function not built yet.
PyMethodDef gProviderMethods[] = {
   // 0 QueryHostStatus
   {kRemoveDisk, PyApiEntry<kRemoveDisk, PyRemoveDisk>, METH_VARARGS, "Remove disks from host"},
   {kQueryDisksForQuarn, PyApiEntry<kQueryDisksForQuarn, PyQueryDisksForQuarn>, METH_VARARGS, "Query QUARN disks"},
   {kAddDisks, PyApiEntry<kAddDisks, PyAddDisks>, METH_VARARGS, "Add disks to host"},
   {kQuarnAsyncTaskCancelledCB, PyApiEntry<kQuarnAsyncTaskCancelledCB, PyQuarnAsyncTaskCancelledCB>, METH_VARARGS,
    "Callback entry for task cancelling"},
   // 5 EnterMaintenanceMode
   // 6 ExitMaintenanceMode
   // 7 QueryVmMetadata
   // 8 UpdateVmMetadata
   // 9 ClearVmMetadata
   // 10 GetTopLevelDirectories
   // 11 GetQuarnNicConfigs
   {kRefreshQuarnSystem, PyApiEntry<kRefreshQuarnSystem, PyRefreshQuarnSystem>, METH_NOARGS,
    "Refresh cached QUARN config"},
   // 13 GetQuarnRuntimeInfo
   // 14 GetConfig
   // 15 GetResyncIops
   // 16 GetConfigGeneration
   // 17 UpdateConfigGeneration
   // 18 GetQuarnMaxClusterSize
   {kInitializeDisks, PyApiEntry<kInitializeDisks, PyInitializeDisks>, METH_VARARGS,
    "Initialize the given disks for QUARN on host"},
   {kRemoveDiskMapping, PyApiEntry<kRemoveDiskMapping, PyRemoveDiskMapping>, METH_VARARGS,
    "Remove disk mappings from host"},
   {kUnmountDiskMapping, PyApiEntry<kUnmountDiskMapping, PyUnmountDiskMapping>, METH_VARARGS,
    "Unmount disk mappings from host"},
   {kUnmountDiskMappingEx, PyApiEntry<kUnmountDiskMappingEx, PyUnmountDiskMappingEx>, METH_VARARGS,
    "Unmount disk mappings with data protection from host"},
   // 23 Update
   // 24 EvacuateNode
   {kRecommissionNode, PyApiEntry<kRecommissionNode, PyRecommissionNode>, METH_VARARGS,
    "Recommission host to QUARN cluster"},
   // 26 FetchQuarnSharedSecret
   // 27 RefreshQuarnUlknics
   // 28 QueryWhatIfDecommission
   // 29 SetObjStatusCallback
   // 30 QuerySyncingQuarnObjectsSummary
   // 31 QueryQuarnTovoStats
   // 32 QueryQuarnAwsCredentials
   // 33 GetAssociatedObjects
   // 34 GetAssociatedBrimoProfile
   // 35 UpdateCapacityFlashInfo
   // 36 AddCapacityFlashTagForDisk
   // 37 RemoveCapacityFlashTagForDisk
   // 38 SetQuarnObjectPolicy
   // 39 SetPreferredFaultDomain
   // 40 GetPreferredFaultDomain
   // 41 JoinCluster
   // 42 LeaveCluster
   // 43 GetQuarnDatastoreCapacity
   // 44 LoadSKAFConfig
   // 45 SaveSKAFConfig
   // 46 GetQuarnMetricsConfig
   // 47 QueryClusterRuntimeInfo
   // 48 QueryHostStatusEx
   // 49 WipeDisk
   // 50 QueryWipeDiskStatus
   {nullptr, nullptr, 0, nullptr},
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
