// The task-driven decommission functions: post the provider operation with a task handle,
// return None.
#include "TaskWorkPosting.h"

#include "ModuleState.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

PyObject* PyRecommissionNode(PyObject*, PyObject* args) {
   static const TaskRow row{"s:RecommissionNode", "PyRecommissionNode", 20, "[%1] task: %2"};
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, row.format, &taskId)) {
      return nullptr;
   }
   return PostTaskCall(
      row, taskId, [] {},
      [&](const std::string& taskMoId) { quarnSystemLogger->Log(6, row.logFormat, row.wrapperName, taskMoId); },
      [&](const Task& task) {
         Halvek::Ref<Nerra::QuarnSystemProvider> provider = quarnSystemProvider;
         // Captured so that it goes with the work item, run or dropped: exit waits for it.
         Nerra::QuarnSystemProvider::MaintenanceWorkHold hold = provider->HoldMaintenanceWork(task);
         PostStandardWorkItem(
            task,
            [provider, hold](const Task& held, Halvek::Ref<Brask::Any>&) { provider->RecommissionNode(held); },
            row.workItem);
      });
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
