// Entering and leaving maintenance mode: the host is decommissioned first and recommissioned
// afterwards, in work items that report through the maintenance task.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "MoskConnection.h"
#include "OnScopeExit.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnFaults.h"
#include "TaskMonitor.h"
#include "ulkctl/QuarnUtil.h"

#include <memory>

namespace Nerra {

using Halvek::System::AutoLock;

namespace {

// Runs host decommission and recommission as background work items and reports the result through
// the caller's task. Each public entry starts the task, registers a cancel callback with the task
// monitor, takes a maintenance hold and schedules its worker, all under the provider lock. The
// worker changes the state first, then publishes the host configuration, and only then marks the
// task successful. A failure or a cancel goes through CancelMaintenanceTaskLocked before the task
// gets its error. For entering, the worker and the cancel callback share one MaintenanceCall,
// which tells them whether the decommission has started and whether the worker has ended.
constexpr std::int32_t kGeneralError = 0x0bad0001;

// Gives a task something to fail with when the caught exception carries no method fault of its
// own.
Halvek::Ref<Brask::MethodFault> GeneralError() {
   Halvek::Ref<Brask::MethodFault> fault;
   QuarnSystemUlkProvider::MakeDecomFault(kGeneralError, fault);
   return fault;
}

} // namespace

// Both callers hold the provider lock. The callback captures references to the provider and the
// call, so both outlive the method that queued it; for an exit the call is null.
void QuarnSystemUlkProvider::QueueMaintenanceTaskLocked(const Task& task, const std::shared_ptr<MaintenanceCall>& call) {
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   Quarn::PyQuarnMOProviderUtil::TaskMonQueueItem(
      task.GetPtr(), Quarn::PyQuarnMOProviderUtil::TASKMON_CANCELLED,
      [self, call](Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* cancelled) {
         self->CancelEMMTaskCallback(cancelled, call.get());
      });
}

void QuarnSystemUlkProvider::EnterMaintenanceMode(Ostra::Host::MaintenanceSpec* spec, Task task) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   task->StartHook();
   task->UpdateDescription(
      Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.enteringMM").GetPtr());
   // The abort fault is left alone: it belongs to the decommission or evacuation that runs, and
   // each of them clears it when it ends.
   auto call = std::make_shared<MaintenanceCall>();
   // Registered before the work is scheduled, so a cancel that arrives while the item is still
   // queued is noticed and recorded in the shared call.
   QueueMaintenanceTaskLocked(task, call);
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   std::function<void(HostDecommissionMode)> decommission = [self, task, call](HostDecommissionMode mode) {
      self->ChangeDecommissionState(Decommissioned, mode, task, *call);
   };
   // The work item runs after this method has returned, so it needs its own reference to the spec
   // instead of the raw pointer.
   Halvek::Ref<Ostra::Host::MaintenanceSpec> held(spec);
   // Captured so that it goes with the work item, run or dropped: exit waits for it.
   MaintenanceWorkHold hold = HoldMaintenanceWork(task);
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([self, decommission, held, task, call, hold] {
      self->EnterMaintenanceModeWork(decommission, held, task, *call);
   });
}

void QuarnSystemUlkProvider::EnterMaintenanceModeWork(const std::function<void(HostDecommissionMode)>& decommission,
                                                      const Halvek::Ref<Ostra::Host::MaintenanceSpec>& spec,
                                                      const Task& task, MaintenanceCall& call) {
   // Declared outside the try block, so it runs on every way out, the early return included, and
   // after the handlers have released their own lock. From then on a cancel no longer marks this
   // call.
   OnScopeExit finished([this, &call] {
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      call.finished = true;
   });
   // A reference, not a copy: the handlers must see the value as the decommission left it, and
   // they read it under the lock.
   const bool& refused = call.refused;
   HostDecommissionMode mode = None;
   try {
      std::uint32_t nodes = 0;
      {
         // The lock covers only the status query and is released before the decommission runs. A
         // status listing three members gives 3 nodes; no status at all gives 0.
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         Halvek::Ref<Ostra::Quarn::Host::ClusterStatus> status;
         QueryHostStatus(status, std::string());
         nodes = status ? static_cast<std::uint32_t>(status->GetMemberUuid()->GetLength()) : 0;
      }
      try {
         GetDecommissionModeFromSpec(spec.GetPtr(), nodes, mode, _logger.GetPtr());
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         _logger->Log(3, "Failed to marshal decommission mode %1: %2", static_cast<int>(mode), e.GetMessage());
         // Completed here: otherwise the task would run forever.
         task->SetError(e.GetFault());
         return;
      }
      _logger->Log(5, "Number of nodes in cluster: %1. Decommission mode: %2", nodes, DecommissionModeToString(mode));
      // Returns only if the change succeeded; a thrown fault skips the steps below and ends in a
      // handler. A fault thrown while publishing ends there too, so the task then fails although
      // the decommission went through.
      decommission(mode);
      UlkCtl::Quarn::QuarnUtil::OnQuarnHostEnterMaintenanceMode(nodes);
      PublishMoskConfig();
      task->SetSuccess(nullptr);
   } catch (const Brask::MethodFault::Exception& e) {
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      // A decommission this call never started is someone else's: it is left alone.
      if (!refused) {
         CancelMaintenanceTaskLocked(task.GetPtr(), false, false);
      }
      task->SetError(e.GetFault());
   } catch (const Halvek::Exception& e) {
      _logger->Log(3, "Exception happened while running EnterMaintenanceMode: %1", e.GetMessage());
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      if (!refused) {
         CancelMaintenanceTaskLocked(task.GetPtr(), false, false);
      }
      task->SetError(GeneralError().GetPtr());
   }
}

void QuarnSystemUlkProvider::ExitMaintenanceMode(Task task) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   task->StartHook();
   // Without a MaintenanceCall, a cancel acts only while this task is the recorded caller of the
   // running change; at any other time it is just logged.
   QueueMaintenanceTaskLocked(task, nullptr);
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   std::function<void()> recommission = [self, task] { self->SetDecommissionState(NotDecommissioned, None, task); };
   MaintenanceWorkHold hold = HoldMaintenanceWork(task);
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper(
      [self, recommission, task, hold] { self->ExitMaintenanceModeWork(recommission, task); });
}

void QuarnSystemUlkProvider::ExitMaintenanceModeWork(const std::function<void()>& recommission, const Task& task) {
   try {
      recommission();
      PublishMoskConfig();
      task->SetSuccess(nullptr);
   } catch (const Brask::MethodFault::Exception& e) {
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      CancelMaintenanceTaskLocked(task.GetPtr(), false, false);
      task->SetError(e.GetFault());
   } catch (const Halvek::Exception& e) {
      _logger->Log(3, "Exception happened while running ExitMaintenanceMode: %1", e.GetMessage());
      // Completed here: otherwise the task would run forever.
      task->SetError(GeneralError().GetPtr());
   }
}

// Tells three moments apart under the lock: the task's change is running and is aborted; its
// worker has not reached the decommission and is only marked; or neither holds and nothing
// changes. A worker that ended on an invalid spec has both refused and finished set, so it falls
// in the last group.
void QuarnSystemUlkProvider::CancelEMMTaskCallback(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task,
                                                   MaintenanceCall* call) {
   _logger->Log(6, "CancelEMMTaskCallback Start");
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   // Only the change this task runs may be aborted: the abort fault is shared with whatever
   // decommission or evacuation runs meanwhile.
   if (_decomCallerTask && _decomCallerTask.GetPtr() == task) {
      // Set before the cancel below, while the lock is still held.
      _decomAbortFault = new Brask::Fault::RequestCanceled();
      CancelMaintenanceTaskLocked(task, false, false);
      if (task != nullptr) {
         Halvek::Ref<Brask::MethodFault> canceled = new Brask::Fault::RequestCanceled();
         task->SetError(canceled.GetPtr());
      }
   } else if (call != nullptr && call->refused && !call->finished) {
      // Its work item is still on the way to the decommission, which then refuses to start.
      call->cancelled = true;
      _logger->Log(5, "EMM Task cancelled before its decommission started");
   } else {
      _logger->Log(5, "EMM Task isn't in progress. Maybe finished?");
   }
   _logger->Log(6, "CancelEMMTaskCallback Complete");
}

// Expects the provider lock to be held, ignores both flags and leaves the task's final state to
// the caller. It calls off a decommission only if the task that called for it is also the one
// recorded as running it, and the task's description key names EnterMaintenanceMode. A null task
// leaves the key empty, so that case ends in the last log line.
void QuarnSystemUlkProvider::CancelMaintenanceTaskLocked(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task, bool,
                                                         bool) {
   if (DirectoryWaitsEnded()) {
      // At exit the entry and the persisted state stay as they are: the next start follows them.
      _logger->Log(4, "The service is stopping; the decommission is not cancelled");
      return;
   }
   if (_decomCallerTask != _decomTask) {
      _logger->Log(5, "Decommission isn't triggered by EMM");
      return;
   }
   std::string descriptionKey;
   if (task != nullptr) {
      Halvek::Ref<Ostra::TaskInfo> info;
      task->GetInfo(info, true);
      if (!info) {
         _logger->Log(3, "Failed to retrieve TaskInfo for %1", task->GetTaskMoId());
         return;
      }
      descriptionKey = info->descriptionKey;
   }
   if (descriptionKey.find("EnterMaintenanceMode") != std::string::npos) {
      _logger->Log(4, "Cancel or fail QUARN EnterMaintenanceMode task.");
      try {
         CancelDecomOpLocked(task);
      } catch (const Brask::MethodFault::Exception& e) {
         // The fault stops here so that the callers still reach their SetError and the task ends.
         _logger->Log(3, "Cancel QUARN EMM Task is failed with error %1", e.GetMessage());
      }
   } else if (descriptionKey.find("ExitMaintenanceMode") != std::string::npos) {
      _logger->Log(4, "Cancel or fail QUARN ExitMaintenanceMode task.");
   } else {
      _logger->Log(3, "The task being cancelled isn't an EMM task: %1", descriptionKey);
   }
}

// Faults are not caught here: they reach the worker's handlers, which fail the task.
void QuarnSystemUlkProvider::PublishMoskConfig() {
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
   GetConfig(config, true, false);
   QuarnMgmt::MoskConnection::GetInstance()->GetNerraManager()->UpdateQuarnProperty("config", config.GetPtr());
}

} // namespace Nerra
