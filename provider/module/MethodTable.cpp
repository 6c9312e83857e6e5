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

} // namespace

// Rows keep the order of the full table; functions whose operations are not built yet are absent.
PyMethodDef gProviderMethods[] = {
   {kRemoveDisk, PyApiEntry<kRemoveDisk, PyRemoveDisk>, METH_VARARGS, "Remove disks from host"},
   {kQueryDisksForQuarn, PyApiEntry<kQueryDisksForQuarn, PyQueryDisksForQuarn>, METH_VARARGS, "Query QUARN disks"},
   {kAddDisks, PyApiEntry<kAddDisks, PyAddDisks>, METH_VARARGS, "Add disks to host"},
   {kQuarnAsyncTaskCancelledCB, PyApiEntry<kQuarnAsyncTaskCancelledCB, PyQuarnAsyncTaskCancelledCB>, METH_VARARGS,
    "Callback entry for task cancelling"},
   {kInitializeDisks, PyApiEntry<kInitializeDisks, PyInitializeDisks>, METH_VARARGS,
    "Initialize the given disks for QUARN on host"},
   {kRemoveDiskMapping, PyApiEntry<kRemoveDiskMapping, PyRemoveDiskMapping>, METH_VARARGS,
    "Remove disk mappings from host"},
   {kUnmountDiskMapping, PyApiEntry<kUnmountDiskMapping, PyUnmountDiskMapping>, METH_VARARGS,
    "Unmount disk mappings from host"},
   {kUnmountDiskMappingEx, PyApiEntry<kUnmountDiskMappingEx, PyUnmountDiskMappingEx>, METH_VARARGS,
    "Unmount disk mappings with data protection from host"},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
