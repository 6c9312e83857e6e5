// AddDisks, InitializeDisks and UnmountDiskMapping: convert the list, post the provider
// operation with a task handle, return None.
#include "ApiWrappers.h"

#include "PyAsyncCalls.h"
#include "WrapperFrame.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

using DiskArray = Brask::DataArray<Ostra::Host::ScsiDisk>;
using DiskMappingArray = Brask::DataArray<Ostra::Quarn::Host::DiskMapping>;

template <typename ArrayT>
using ArrayTaskOperation = void (Nerra::QuarnSystemProvider::*)(ArrayT*, Nerra::QuarnSystemProvider::Task,
                                                               Halvek::Ref<Brask::Any>&);

FrameOptions DiskOperationFrame(int slot) {
   FrameOptions options;
   options.slot = slot;
   options.countedWhileQuarnDisabled = true;
   return options;
}

// The rows with format "Os": a list and the task's managed-object id.
template <typename ArrayT>
PyObject* PostArrayTaskOperation(PyObject* args, const char* format, const char* wrapperName, int slot,
                                 const char* logFormat, ArrayTaskOperation<ArrayT> operation) {
   PyObject* listObject = nullptr;
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, format, &listObject, &taskId)) {
      return nullptr;
   }
   WrapperFrame frame(wrapperName, DiskOperationFrame(slot));
   Halvek::Ref<ArrayT> list;
   if (!frame.Convert([&] { list = NarrowArgument<ArrayT>(listObject); })) {
      return nullptr;
   }
   const std::string taskMoId(taskId);
   const bool posted = frame.Call(
      [&] { quarnSystemLogger->Log(6, logFormat, wrapperName, list, taskMoId); },
      [&] {
         Task task = new QuarnAsyncTask(taskMoId);
         Halvek::Ref<Nerra::QuarnSystemProvider> provider = quarnSystemProvider;
         PostStandardWorkItem(task, [provider, list, operation](const Task& held, Halvek::Ref<Brask::Any>& result) {
            (provider.GetPtr()->*operation)(list.GetPtr(), held, result);
         });
      });
   if (!posted) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace

PyObject* PyAddDisks(PyObject*, PyObject* args) {
   return PostArrayTaskOperation<DiskArray>(args, "Os:AddDisks", "PyAddDisks", 7, "[%1] disks: %2\ntask: %3",
                                            &Nerra::QuarnSystemProvider::AddDisks);
}

// InitializeDisks counts in slot 15, one that no other function uses.
PyObject* PyInitializeDisks(PyObject*, PyObject* args) {
   return PostArrayTaskOperation<DiskMappingArray>(args, "Os:InitializeDisks", "PyInitializeDisks", 15,
                                                   "[%1] diskMappings: %2\ntask: %3",
                                                   &Nerra::QuarnSystemProvider::InitializeDisks);
}

PyObject* PyUnmountDiskMapping(PyObject*, PyObject* args) {
   return PostArrayTaskOperation<DiskMappingArray>(args, "Os:UnmountDiskMapping", "PyUnmountDiskMapping", 17,
                                                   "[%1] diskMappings: %2\n task: %3",
                                                   &Nerra::QuarnSystemProvider::UnmountDiskMapping);
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
