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

constexpr char kQueryDisksForQuarn[] = "QueryDisksForQuarn";
constexpr char kAddDisks[] = "AddDisks";
constexpr char kInitializeDisks[] = "InitializeDisks";
constexpr char kUnmountDiskMapping[] = "UnmountDiskMapping";

} // namespace

// Rows keep the order of the full table; functions whose operations are not built yet are absent.
PyMethodDef gProviderMethods[] = {
   {kQueryDisksForQuarn, PyApiEntry<kQueryDisksForQuarn, PyQueryDisksForQuarn>, METH_VARARGS, "Query QUARN disks"},
   {kAddDisks, PyApiEntry<kAddDisks, PyAddDisks>, METH_VARARGS, "Add disks to host"},
   {kInitializeDisks, PyApiEntry<kInitializeDisks, PyInitializeDisks>, METH_VARARGS,
    "Initialize the given disks for QUARN on host"},
   {kUnmountDiskMapping, PyApiEntry<kUnmountDiskMapping, PyUnmountDiskMapping>, METH_VARARGS,
    "Unmount disk mappings from host"},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
