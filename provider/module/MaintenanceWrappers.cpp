// Maintenance mode and evacuation of the host: post the work item for the task and return None.
// Entering and leaving leave the task to the provider; the evacuation's item completes it.
#include "TaskWorkPosting.h"

#include "ModuleState.h"
#include "PyFaultConversion.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnSystemUlkProvider.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

using Provider = Nerra::QuarnSystemProvider;
using UlkProvider = Nerra::QuarnSystemUlkProvider;
using SpecRef = Halvek::Ref<Ostra::Host::MaintenanceSpec>;

// The number of the cluster's members, read under the provider's lock.
std::uint32_t CountClusterNodes(Provider* provider) {
   Halvek::Ref<Ostra::Quarn::Host::ClusterStatus> status;
   {
      Halvek::System::AutoLock<Provider> lock(*provider);
      provider->QueryHostStatus(status, std::string());
   }
   return status ? static_cast<std::uint32_t>(status->GetMemberUuid()->GetLength()) : 0;
}

// The EvacuateNode item: the mode from the spec and the node count, then the evacuation.
void RunEvacuationWorkItem(const Halvek::Ref<Provider>& provider, const SpecRef& spec,
                           const std::function<void(Provider::HostDecommissionMode)>& evacuate, const Task& heldTask) {
   Task task = heldTask;
   Provider::HostDecommissionMode mode = Provider::None;
   try {
      const std::uint32_t nodes = CountClusterNodes(provider.GetPtr());
      UlkProvider::GetDecommissionModeFromSpec(spec.GetPtr(), nodes, mode, quarnSystemLogger.GetPtr());
      quarnSystemLogger->Log(5, "Number of nodes in cluster: %1. Decommission mode: %2", nodes,
                             UlkProvider::DecommissionModeToString(mode));
      evacuate(mode);
      Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
      task->SetSuccess(nullptr);
   } catch (const Brask::Fault::InvalidArgument::Exception& e) {
      quarnSystemLogger->Log(3, "Failed to marshal decommission mode %1: %2", static_cast<int>(mode), e.GetMessage());
      Halvek::Ref<Brask::MethodFault> fault = e.GetFault();
      CompleteTaskOnFault(task, fault.GetPtr());
   } catch (const Brask::MethodFault::Exception& e) {
      quarnSystemLogger->Log(3, "Failed to EvacuateNode: %1", e.GetMessage());
      Halvek::Ref<Brask::MethodFault> fault = e.GetFault();
      CompleteTaskOnFault(task, fault.GetPtr());
   } catch (const Halvek::Exception& e) {
      quarnSystemLogger->Log(3, "Failed to EvacuateNode: %1", DescribeException(e));
      CompleteTaskOnException(task, e);
   }
}

// The rows with format "Ois": a maintenance spec (None: absent), a time-out in seconds and the
// task's managed-object id; `post` gets the task handle, the spec and the time-out.
template <typename Post>
PyObject* PostSpecTaskCall(PyObject* args, const TaskRow& row, Post&& post) {
   PyObject* specObject = nullptr;
   int timeout = 0;
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, row.format, &specObject, &timeout, &taskId)) {
      return nullptr;
   }
   SpecRef spec;
   const std::int32_t heldTimeout = timeout;
   return PostTaskCall(
      row, taskId, [&] { spec = NarrowArgument<Ostra::Host::MaintenanceSpec>(specObject); },
      [&](const std::string& taskMoId) {
         quarnSystemLogger->Log(6, row.logFormat, row.wrapperName, Brask::SkipUnsetFormatter(spec.GetPtr()),
                                heldTimeout, taskMoId);
      },
      [&](const Task& task) { post(task, spec, heldTimeout); });
}

} // namespace

PyObject* PyEnterMaintenanceMode(PyObject*, PyObject* args) {
   static const TaskRow row{"Ois:EnterMaintenanceMode", "PyEnterMaintenanceMode", 9,
                            "[%1] spec: %2\n timeout: %3, task: %4"};
   // The time-out is only logged.
   return PostSpecTaskCall(args, row, [](const Task& task, const SpecRef& spec, std::int32_t) {
      Halvek::Ref<Provider> provider = quarnSystemProvider;
      // Captured so that it goes with the work item, run or dropped: exit waits for it.
      Provider::MaintenanceWorkHold hold = provider->HoldMaintenanceWork(task);
      PyQuarnCommonUtil::ScheduleWorkItemWrapper(
         [provider, spec, task, hold] { provider->EnterMaintenanceMode(spec.GetPtr(), task); });
   });
}

PyObject* PyExitMaintenanceMode(PyObject*, PyObject* args) {
   static const TaskRow row{"is:ExitMaintenanceMode", "PyExitMaintenanceMode", 10, "[%1] timeout: %2 task: %3"};
   int timeout = 0;
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, row.format, &timeout, &taskId)) {
      return nullptr;
   }
   return PostTaskCall(
      row, taskId, [] {},
      [&](const std::string& taskMoId) {
         quarnSystemLogger->Log(6, row.logFormat, row.wrapperName, timeout, taskMoId);
      },
      [&](const Task& task) {
         Halvek::Ref<Provider> provider = quarnSystemProvider;
         Provider::MaintenanceWorkHold hold = provider->HoldMaintenanceWork(task);
         PyQuarnCommonUtil::ScheduleWorkItemWrapper([provider, task, hold] { provider->ExitMaintenanceMode(task); });
      });
}

PyObject* PyEvacuateNode(PyObject*, PyObject* args) {
   static const TaskRow row{"Ois:EvacuateNode", "PyEvacuateNode", 19, "[%1] spec: %2\ntimeout: %3, task: %4"};
   return PostSpecTaskCall(args, row, [](const Task& task, const SpecRef& spec, std::int32_t timeout) {
      Halvek::Ref<Provider> provider = quarnSystemProvider;
      std::function<void(Provider::HostDecommissionMode)> evacuate = [provider, timeout,
                                                                      task](Provider::HostDecommissionMode mode) {
         provider->EvacuateNode(mode, timeout, task);
      };
      Provider::MaintenanceWorkHold hold = provider->HoldMaintenanceWork(task);
      PyQuarnCommonUtil::ScheduleWorkItemWrapper(
         [provider, spec, evacuate, task, hold] { RunEvacuationWorkItem(provider, spec, evacuate, task); });
   });
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
