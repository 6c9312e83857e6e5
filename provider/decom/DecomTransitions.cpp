// Every change of the host's decommission state: write the own entry, wait for the cluster's
// object manager to finish, keep the heartbeat running, persist the result.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "NorvexDecomStateEntry.h"
#include "NorvexUtil.h"
#include "OnScopeExit.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnFaults.h"
#include "ulkctl/QuarnUtil.h"

#include <cstring>
#include <string>

namespace Nerra {

using Halvek::System::AutoLock;

namespace {

// Drives a change of the decommission state from the request to the clean-up.
// ChangeDecommissionState raises the in-progress flag and calls SetDecommissionStateInt, which
// runs RunDecommission and turns its exceptions into a fault. RunDecommission takes over the
// shared task fields, waits for other nodes to finish cancelling, writes the entry, waits for the
// result and persists it. The provider lock guards the shared fields but is released during the
// long waits, so that a cancel or time-out can set _decomAbortFault. EndDecommissionLocked must
// follow once the fields were taken over.
constexpr std::int64_t kCancelWaitPassUs = 30000000;
// The same length as kCancelWaitPassUs, in seconds; the two have to change together, or the wait
// limit is counted wrongly.
constexpr int kCancelWaitPassSeconds = 30;
constexpr int kCancelWaitLimitSeconds = 1800;
constexpr std::int64_t kHeartbeatDelayUs = 10000000;

Halvek::Ref<Brask::MethodFault> SystemErrorOf(const std::string& reason) {
   Halvek::Ref<Brask::Fault::SystemError> error = new Brask::Fault::SystemError();
   error->reason = reason;
   return error.GetPtr();
}

// The entry of a precheck that failed for lack of resources, as read after the wait.
struct UnfinishedDecom {
   // Tells a failed read from an entry that really is in state 0.
   bool read = false;
   std::uint32_t entryState = 0;
   // Stays empty unless the status was kDecomOutOfResources and the entry held a report.
   std::string auditReport;
};

} // namespace

// Returns 0 when the host is already decommissioned in this mode, and kDecomStarted when there is
// something to wait for. A host in NoAction that is asked for EvacuateAllData gets a new entry
// even if it is already decommissioned.
std::int32_t QuarnSystemUlkProvider::StartDecomEntry(HostDecommissionMode newMode, HostDecommissionState curState,
                                                     HostDecommissionMode curMode) {
   std::int32_t status;
   if (curMode == newMode) {
      // With equal modes nothing is written: a running decommission is simply joined. In the
      // remaining states, such as NotDecommissioned with None asked for, the request is refused.
      status = curState == Decommissioned ? 0 : curState == InProgress ? kDecomStarted : kDecomBadParameter;
   } else {
      status = UpdateDecomEntry(1, newMode, 0);
      if (status == 0) {
         // Replaces 0, which RunDecommission would take for a decommission already complete and
         // not wait for.
         status = kDecomStarted;
      }
   }
   _logger->Log(5, "Complete. Status: %1", ULK_ReturnStatusToString(status));
   return status;
}

// Writes entry state 0, which reads back as NotDecommissioned. A host already in that state
// succeeds without a write, and CancellingOrCleaning is refused.
std::int32_t QuarnSystemUlkProvider::ResetDecomEntry(HostDecommissionState curState) {
   std::int32_t status = 0;
   if (curState == Decommissioned || curState == InProgress) {
      status = UpdateDecomEntry(0, None, 0);
   } else if (curState != NotDecommissioned) {
      _logger->Log(3, "Invalid state specified: %1", curState);
      status = kDecomBadParameter;
   }
   _logger->Log(5, "Complete. Status: %1", ULK_ReturnStatusToString(status));
   return status;
}

void QuarnSystemUlkProvider::SetDecommissionState(HostDecommissionState state, HostDecommissionMode mode,
                                                  Task task) {
   // This record is local, so neither a cancel nor the refused result reaches the caller; only a
   // thrown fault does.
   MaintenanceCall call;
   ChangeDecommissionState(state, mode, task, call);
}

// On return and on a throw alike, call.refused tells whether no decommission was begun by this
// call. It also stays true when QUARN is disabled, since RunDecommission then returns before it
// advances _decomGeneration.
void QuarnSystemUlkProvider::ChangeDecommissionState(HostDecommissionState state, HostDecommissionMode mode,
                                                     const Task& task, MaintenanceCall& call) {
   bool& refused = call.refused;
   std::uint64_t generation = 0;
   {
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      // Set before the first possible throw, so that a call ended early already counts as refused.
      refused = true;
      // Checked before the flag and the caller task are set, so a cancelled call leaves nothing to
      // undo.
      if (call.cancelled) {
         _logger->Log(4, "The task was cancelled before the decommission started");
         Halvek::Ref<Brask::MethodFault> canceled = new Brask::Fault::RequestCanceled();
         Quarnsvc::ThrowFault(canceled.GetPtr());
      }
      // Stands before the scope exit below is built: if this throws, the flag of another change
      // must not be cleared.
      SetDecomInProgressFlagLocked();
      _decomCallerTask = task;
      generation = _decomGeneration;
   }
   Halvek::Ref<Brask::MethodFault> fault;
   {
      // Also when the call ends by an exception: a flag left set refuses every later change.
      OnScopeExit clear([this] {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         _decomInProgress = false;
         _decomCallerTask = nullptr;
         // A cancel of the task after the decommission ended must not outlive the change.
         _decomAbortFault = nullptr;
      });
      SetDecommissionStateInt(state, mode, task, fault);
      // Declared after the scope exit and so released first; the scope exit then takes the lock
      // itself.
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      // A change that started a decommission advanced the number.
      refused = generation == _decomGeneration;
   }
   // Thrown after the block above has ended, so the in-progress flag is already down when the
   // caller sees the fault.
   if (fault) {
      Quarnsvc::ThrowFault(fault.GetPtr());
   }
}

// Needs the provider lock. The fault stays set after the throw, until the change that owns it has
// ended.
void QuarnSystemUlkProvider::ThrowDecomAbortFaultLocked() {
   if (_decomAbortFault) {
      Quarnsvc::ThrowFault(Halvek::Ref<Brask::MethodFault>(_decomAbortFault).GetPtr());
   }
}

// Refreshes all three values on each pass, so StartDecomEntry decides on the state after the wait
// and not on the one before it. A time-out, a cancel or a service stop leaves by an exception.
void QuarnSystemUlkProvider::WaitForClusterDecomCancel(HostDecommissionState& curState, HostDecommissionMode& curMode,
                                                       HostDecommissionState& clusterState) {
   int waitedSeconds = 0;
   while (clusterState == CancellingOrCleaning) {
      {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         // After 60 passes the count is 1800, which is not yet over the limit; the 61st pass
         // brings it to 1830 and the next check times out.
         if (waitedSeconds > kCancelWaitLimitSeconds) {
            _decomAbortFault = new Ostra::Fault::Timedout();
         }
         ThrowDecomAbortFaultLocked();
      }
      _logger->Log(5, "Decommission cancel is ongoing, retry after %1 seconds", kCancelWaitPassSeconds);
      // The pause runs without the lock held by this method, so that others can set
      // _decomAbortFault meanwhile.
      if (!PauseUnlessWaitsEnd(kCancelWaitPassUs)) {
         // At exit the wait ends here, before the entry is written.
         Halvek::Ref<Brask::MethodFault> stopping;
         MakeDecomFault(ULK_SHUTTING_DOWN, stopping);
         Quarnsvc::ThrowFault(stopping.GetPtr());
      }
      // The references are copied under the lock, and the tasks are updated after it is released.
      Task emmTask;
      Task evacuateTask;
      {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         GetDecommissionStateInt(curState, &curMode, nullptr);
         _logger->Log(5, "Current state: %1, current mode: %2", DecommissionStateToString(curState),
                      DecommissionModeToString(curMode));
         GetOtherNodesDecomState(clusterState);
         if (clusterState != CancellingOrCleaning) {
            _logger->Log(5, "Cluster state changed to %1.", DecommissionStateToString(clusterState));
         }
         emmTask = _emmMoskTask;
         evacuateTask = _evacuateMoskTask;
      }
      if (emmTask) {
         UpdateDecomTaskProgress(emmTask);
      }
      if (evacuateTask) {
         UpdateDecomTaskProgress(evacuateTask);
      }
      // Counts whole passes, not measured time.
      waitedSeconds += kCancelWaitPassSeconds;
   }
}

// Each arming gets a number of its own, which the callback hands to DecomAbortTimer, so a late
// callback can be told from the current one. Needs the provider lock.
void QuarnSystemUlkProvider::ArmDecomAbortTimerLocked() {
   // The captured reference keeps the provider alive until the callback has run.
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   const std::uint64_t arming = ++_decomAbortTimerArming;
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self, arming] { self->DecomAbortTimer(arming); },
                                                  kHeartbeatDelayUs, _decomAbortTimer);
}

// Reads the entry a decommission left behind and resets it, unless the object manager is still
// cancelling or cleaning up (entry states 9 and 10).
static UnfinishedDecom ReadUnfinishedDecom(QuarnSystemUlkProvider& provider, std::int32_t status,
                                           Halvek::Service::Logger* logger) {
   // Only reads and copies; RunDecommission does the reset, based on the entry state returned
   // here.
   UnfinishedDecom unfinished;
   NORVEX_EntryHeader* raw = nullptr;
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   if (provider.ReadDecomEntry(raw, record) != 0) {
      return unfinished;
   }
   unfinished.read = true;
   unfinished.entryState = record.decomState;
   if (status == kDecomOutOfResources) {
      logger->Log(5, "Decommission precheck failed, not enough resources. decomState: %1", record.decomState);
      if (record.auditReport != nullptr && record.auditReport[0] != '\0') {
         // Copied into a string, because the memory behind record is released below.
         unfinished.auditReport = record.auditReport;
         logger->Log(5, "Audit report: %1", unfinished.auditReport);
      }
   }
   // The memory hanging off the decoded record goes first, then the raw entry. Nothing in record
   // may be used after this.
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   exprDefaultAlloc.free(&exprDefaultAlloc, raw);
   return unfinished;
}

// Sets started once this call owns the shared fields. From then on the caller has to run
// EndDecommissionLocked, even if this method throws.
std::int32_t QuarnSystemUlkProvider::RunDecommission(HostDecommissionState state, HostDecommissionMode mode,
                                                     const Task& task, Halvek::Ref<Brask::MethodFault>& fault,
                                                     bool& started) {
   HostDecommissionState curState = NotDecommissioned;
   HostDecommissionMode curMode = None;
   HostDecommissionState clusterState = NotDecommissioned;
   {
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      // Without QUARN there is no entry to change, and the call succeeds. Only the persisted state
      // is cleared, so that it cannot outlive the feature.
      if (!IsQuarnEnabled()) {
         _logger->Log(5, "QUARN not enabled");
         if (state == NotDecommissioned) {
            _logger->Log(5, "Turning off persisted decommissioning state in kivo.conf");
            PersistDecommissionStateLocked(NotDecommissioned, None, 0);
         }
         return 0;
      }
      // Returns with started still false, so the fields of the other operation are not cleared by
      // this call.
      if (_decomTask) {
         _logger->Log(3, "Another decommission operation already in progress");
         MakeDecomFault(ULK_BUSY_IN_PROGRESS, fault);
         return ULK_BUSY_IN_PROGRESS;
      }
      // Set before the lookups below, which can throw, so that half-filled fields are cleaned up
      // too.
      started = true;
      _decomTask = task;
      ++_decomGeneration;
      FindRecentMoskTask(_emmMoskTask, _logger.GetPtr(), "HostSystem.enterMaintenanceMode");
      FindRecentMoskTask(_evacuateMoskTask, _logger.GetPtr(), "host.QuarnSystem.evacuateNode");
      _decomEntryContext->Reset();
      _decomWaitContext->Reset();
      GetDecommissionStateInt(curState, &curMode, nullptr);
      GetOtherNodesDecomState(clusterState);
   }
   _logger->Log(5, "newState: %1 newMode: %2", DecommissionStateToString(state), DecommissionModeToString(mode));

   std::int32_t status;
   if (state == NotDecommissioned) {
      status = ResetDecomEntry(curState);
   } else if (state == Decommissioned) {
      // Called without the lock, since it pauses for up to 30 seconds a pass.
      WaitForClusterDecomCancel(curState, curMode, clusterState);
      // One locked section covers the abort check, the write and the arming, so an abort set under
      // the lock comes either before the check or after the entry is written.
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      // An abort that came during the wait's last pass, or before the decommission took its
      // first section, still keeps the entry from being written.
      ThrowDecomAbortFaultLocked();
      status = StartDecomEntry(mode, curState, curMode);
      // Status 0 means that the host was already decommissioned in this mode; no heartbeat is
      // needed then.
      if (status == kDecomStarted) {
         _logger->Log(6, "Scheduling DecomAbortTimer");
         ArmDecomAbortTimerLocked();
      }
   } else {
      _logger->Log(3, "Invalid state specified: %1", state);
      status = kDecomBadParameter;
   }

   // Persisted only after the entry was reset, so a failed reset leaves the stored state as it
   // was.
   if (state == NotDecommissioned && status == 0) {
      PersistDecommissionState(NotDecommissioned, None, 0);
   }
   UnfinishedDecom unfinished;
   // The result of the wait replaces kDecomStarted. A decommission that was already complete skips
   // both the wait and the persisting.
   if (state == Decommissioned && status == kDecomStarted) {
      status = NORVEXWaitForDecomEntry();
      if (status == 0) {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         HostDecommissionState reached = NotDecommissioned;
         std::uint32_t version = 0;
         // Read for the version that the finished entry carries, which is stored together with the
         // mode.
         GetDecommissionStateInt(reached, nullptr, &version);
         PersistDecommissionStateLocked(Decommissioned, mode, version);
      } else if (status == ULK_SHUTTING_DOWN) {
         // Nothing new is written: the next start follows the entry as after any restart.
         _logger->Log(4, "Decommissioning was started, but the service is stopping; the entry is left as it is");
      } else {
         _logger->Log(3, "Decommissioning was started, but did not complete: %1. Cleaning up",
                      ULK_ReturnStatusToString(status));
         unfinished = ReadUnfinishedDecom(*this, status, _logger.GetPtr());
         // State 4 is reset; states 9 and 10 are left to the running clean-up. An entry that could
         // not be read is reset as well.
         if (!unfinished.read || unfinished.entryState <= 8) {
            AutoLock<QuarnSystemUlkProvider> lock(*this);
            // InProgress is passed as a constant to make ResetDecomEntry write. Its result is
            // dropped, so the fault below still tells why the decommission failed.
            ResetDecomEntry(InProgress);
         }
      }
   }
   // Comes before the audit report is used, because SetDecomPrecheckMessage only rewrites a fault
   // that exists.
   MakeDecomFault(status, fault);
   int numOfNewNode = 0;
   int capacityNeededByNewNodeInGB = 0;
   int capacityNeededByExistingNodeInGB = 0;
   std::string detail;
   // If the report cannot be parsed, the fault keeps the general message made from the status.
   if (!unfinished.auditReport.empty() && fault &&
       UlkCtl::Quarn::QuarnUtil::ParseAuditReport(unfinished.auditReport, numOfNewNode, capacityNeededByNewNodeInGB,
                                                  capacityNeededByExistingNodeInGB, detail)) {
      SetDecomPrecheckMessage(numOfNewNode, capacityNeededByNewNodeInGB, capacityNeededByExistingNodeInGB, detail,
                              fault);
   }
   return status;
}

// Needs the provider lock and may run only for the call that set started, as it clears fields a
// different operation could own.
void QuarnSystemUlkProvider::EndDecommissionLocked() {
   Halvek::Ref<Brask::LocalizableMessage> empty =
      Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.emptyDescription");
   for (Task* held : {&_emmMoskTask, &_evacuateMoskTask}) {
      if (*held) {
         // A failing task must not stop the clean-up: if _decomTask stayed set, every later
         // decommission on an enabled host would be refused as busy.
         try {
            (*held)->UpdateDescription(empty.GetPtr());
         } catch (const Halvek::Exception& e) {
            _logger->Log(4, "Failed to clear the description of task %1: %2", (*held)->GetTaskMoId(), e.GetMessage());
         }
      }
      *held = nullptr;
   }
   _decomTask = nullptr;
   _decomAbortFault = nullptr;
   // Set only if a decommission was started and armed its heartbeat; the missed beats are reset
   // with it, so the next one starts from zero.
   if (_decomAbortTimer) {
      _decomAbortTimer->Cancel();
      _decomAbortTimer = nullptr;
      _decomHeartbeatMisses = 0;
   }
   // A cancel retry belongs to the decommission it was armed under.
   if (_decomCancelRetryTimer) {
      _decomCancelRetryTimer->Cancel();
      _decomCancelRetryTimer = nullptr;
   }
}

// Reports failures through fault instead of throwing them, so that the closing section runs after
// success and failure alike.
void QuarnSystemUlkProvider::SetDecommissionStateInt(HostDecommissionState state, HostDecommissionMode mode,
                                                     Task task, Halvek::Ref<Brask::MethodFault>& fault) {
   // Declared outside the try block, because the closing section needs it after an exception too.
   bool started = false;
   std::int32_t status = 0;
   try {
      QuarnNorvexUtil::NorvexUtil norvexUtil;
      status = RunDecommission(state, mode, task, fault, started);
   } catch (const Brask::MethodFault::Exception& e) {
      fault = e.GetFault();
      _logger->Log(3, "Failed to set decommission state: %1", e.GetMessage());
      status = kDecomFailure;
   } catch (const Halvek::Exception& e) {
      fault = SystemErrorOf(e.GetMessage());
      _logger->Log(3, "Failed to set decommission state: %1", e.GetMessage());
      status = kDecomFailure;
   } catch (const std::exception& e) {
      // Any other kind too: the end of the change below must run.
      fault = SystemErrorOf(e.what());
      _logger->Log(3, "Failed to set decommission state: %1", e.what());
      status = kDecomFailure;
   } catch (...) {
      fault = SystemErrorOf("Unexpected exception");
      _logger->Log(3, "Failed to set decommission state: %1", "Unexpected exception");
      status = kDecomFailure;
   }
   // Under the lock that the heartbeat's progress reports take too, and in one section with the
   // end of the decommission: no late report may follow the 100 %.
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   // Also reported after a failure: 100 says that the work has ended, not that it succeeded.
   if (task) {
      try {
         task->UpdateProgress(100);
      } catch (const Halvek::Exception& e) {
         _logger->Log(4, "Failed to complete the progress of task %1: %2", task->GetTaskMoId(), e.GetMessage());
      }
   }
   // False when QUARN was disabled or another operation was running; there is nothing of this call
   // to clear then.
   if (started) {
      EndDecommissionLocked();
   }
   _logger->Log(5, "Complete. Status: %1", ULK_ReturnStatusToString(status));
}

} // namespace Nerra
