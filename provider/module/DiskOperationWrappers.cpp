// The task-driven disk operations: convert the arguments, post the provider operation with a
// task handle, return None.
#include "ApiWrappers.h"

#include "TaskWorkPosting.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

using DiskArray = Brask::DataArray<Ostra::Host::ScsiDisk>;
using DiskMappingArray = Brask::DataArray<Ostra::Quarn::Host::DiskMapping>;

// The shape a provider operation must have to be posted with a list only: the list, the task, and
// a result it can fill.
template <typename ArrayT>
using ArrayTaskOperation = void (Nerra::QuarnSystemProvider::*)(ArrayT*, Nerra::QuarnSystemProvider::Task,
                                                               Halvek::Ref<Brask::Any>&);
// The same shape with a maintenance spec and a time-out between the list and the task.
template <typename ArrayT>
using MaintenanceTaskOperation = void (Nerra::QuarnSystemProvider::*)(ArrayT*, Ostra::Host::MaintenanceSpec*,
                                                                     std::int32_t, Nerra::QuarnSystemProvider::Task,
                                                                     Halvek::Ref<Brask::Any>&);

// The rows with format "Os": a list and the task's managed-object id.
template <typename ArrayT>
PyObject* PostArrayTaskOperation(PyObject* args, const TaskRow& row, ArrayTaskOperation<ArrayT> operation) {
   PyObject* listObject = nullptr;
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, row.format, &listObject, &taskId)) {
      return nullptr;
   }
   // Filled by the conversion callable and read by the two after it through reference captures, so
   // the conversion has to come first.
   Halvek::Ref<ArrayT> list;
   return PostTaskWork(
      row, taskId, [&] { list = NarrowArgument<ArrayT>(listObject); },
      [&](const std::string& taskMoId) {
         // The row's log format is filled in this order: wrapper name, list, task id. A new row
         // must number its placeholders to match.
         quarnSystemLogger->Log(6, row.logFormat, row.wrapperName, Brask::SkipUnsetFormatter(list.GetPtr()), taskMoId);
      },
      [&] {
         // A reference of its own keeps the provider alive for the work item, whatever happens to
         // the global one meanwhile.
         Halvek::Ref<Nerra::QuarnSystemProvider> provider = quarnSystemProvider;
         // This closure can run after the function has returned, so it captures by value. The list
         // reference shares ownership of the converted array, and no Python object is carried
         // along.
         return TaskOperation([provider, list, operation](const Task& held, Halvek::Ref<Brask::Any>& result) {
            (provider.GetPtr()->*operation)(list.GetPtr(), held, result);
         });
      });
}

// The rows with format "OOis": a list, a maintenance spec (None: absent), a time-out
// in seconds and the task's managed-object id.
template <typename ArrayT>
PyObject* PostMaintenanceTaskOperation(PyObject* args, const TaskRow& row, MaintenanceTaskOperation<ArrayT> operation) {
   PyObject* listObject = nullptr;
   PyObject* specObject = nullptr;
   int timeout = 0;
   const char* taskId = nullptr;
   // The targets must match the row's format unit by unit: two objects, an int and a string for
   // "OOis". The compiler does not check this, so a row with another format would make the parser
   // write through wrong pointers.
   if (!PyArg_ParseTuple(args, row.format, &listObject, &specObject, &timeout, &taskId)) {
      return nullptr;
   }
   Halvek::Ref<ArrayT> list;
   Halvek::Ref<Ostra::Host::MaintenanceSpec> spec;
   // Fixes the parsed int in the width that the provider operation takes; the log and the work
   // item both use this copy.
   const std::int32_t heldTimeout = timeout;
   return PostTaskWork(
      row, taskId,
      [&] {
         // Both arguments are converted in one step, so a bad spec stops the call just as a bad
         // list does, before the work item is built.
         list = NarrowArgument<ArrayT>(listObject);
         spec = NarrowArgument<Ostra::Host::MaintenanceSpec>(specObject);
      },
      [&](const std::string& taskMoId) {
         quarnSystemLogger->Log(6, row.logFormat, row.wrapperName, Brask::SkipUnsetFormatter(list.GetPtr()),
                                Brask::SkipUnsetFormatter(spec.GetPtr()), heldTimeout, taskMoId);
      },
      [&] {
         Halvek::Ref<Nerra::QuarnSystemProvider> provider = quarnSystemProvider;
         // The spec may be empty when the caller passed None, and the operation then receives a
         // null pointer for it.
         return TaskOperation(
            [provider, list, spec, heldTimeout, operation](const Task& held, Halvek::Ref<Brask::Any>& result) {
               (provider.GetPtr()->*operation)(list.GetPtr(), spec.GetPtr(), heldTimeout, held, result);
            });
      });
}

} // namespace

PyObject* PyRemoveDisk(PyObject*, PyObject* args) {
   // The row is static, so references to it stay valid after the return. Its format has five
   // placeholders, filled with the name, disks, spec, time-out and task in that order.
   static const TaskRow row{"OOis:RemoveDisk", "PyRemoveDisk", 5, "[%1] disks: %2\nspec: %3\ntimeout: %4, task: %5"};
   return PostMaintenanceTaskOperation<DiskArray>(args, row, &Nerra::QuarnSystemProvider::RemoveDisk);
}

PyObject* PyAddDisks(PyObject*, PyObject* args) {
   // The list-only form has three placeholders, so the task is %3 here and not %5.
   static const TaskRow row{"Os:AddDisks", "PyAddDisks", 7, "[%1] disks: %2\ntask: %3"};
   return PostArrayTaskOperation<DiskArray>(args, row, &Nerra::QuarnSystemProvider::AddDisks);
}

// InitializeDisks counts in slot 15, one that no other function uses.
PyObject* PyInitializeDisks(PyObject*, PyObject* args) {
   // Takes disk mappings, not single disks, so the array type in the template argument differs
   // from that of AddDisks.
   static const TaskRow row{"Os:InitializeDisks", "PyInitializeDisks", 15, "[%1] diskMappings: %2\ntask: %3"};
   return PostArrayTaskOperation<DiskMappingArray>(args, row, &Nerra::QuarnSystemProvider::InitializeDisks);
}

PyObject* PyRemoveDiskMapping(PyObject*, PyObject* args) {
   // The same argument layout as RemoveDisk, but the list holds disk mappings.
   static const TaskRow row{"OOis:RemoveDiskMapping", "PyRemoveDiskMapping", 16,
                            "[%1] diskMappings: %2\nspec: %3\ntimeout: %4, task: %5"};
   return PostMaintenanceTaskOperation<DiskMappingArray>(args, row, &Nerra::QuarnSystemProvider::RemoveDiskMapping);
}

PyObject* PyUnmountDiskMapping(PyObject*, PyObject* args) {
   // This variant has neither spec nor time-out; the Ex function below takes both and counts in a
   // slot of its own.
   static const TaskRow row{"Os:UnmountDiskMapping", "PyUnmountDiskMapping", 17, "[%1] diskMappings: %2\n task: %3"};
   return PostArrayTaskOperation<DiskMappingArray>(args, row, &Nerra::QuarnSystemProvider::UnmountDiskMapping);
}

PyObject* PyUnmountDiskMappingEx(PyObject*, PyObject* args) {
   static const TaskRow row{"OOis:UnmountDiskMappingEx", "PyUnmountDiskMappingEx", 24,
                            "[%1] diskMappings: %2\nspec: %3\ntimeout: %4, task: %5"};
   // The array type is named explicitly and must agree with the list parameter of the member
   // function, or the call does not compile.
   return PostMaintenanceTaskOperation<DiskMappingArray>(args, row,
                                                         &Nerra::QuarnSystemProvider::UnmountDiskMappingEx);
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
