// Removing disks or disk mappings and unmounting with data evacuation: decommission operations
// that exclude each other, honour the caller's time-out and the user's cancel, and report one
// result per item with one accumulated fault.
#include "QuarnSystemUlkProvider.h"

#include "NorvexDecomStateEntry.h"
#include "OnScopeExit.h"
#include "PoolBlockingScope.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnDiskResults.h"
#include "QuarnFaults.h"
#include "QuarnLibManager.h"
#include "TaskMonitor.h"
#include "halvek/AtomicGuard.h"
#include "ulkctl/QuarnUtil.h"

#include <cstring>

namespace Nerra {

using Halvek::System::AutoLock;
using Ostra::Quarn::Host::DecommissionMode;

namespace {

constexpr std::size_t kQuarnPrefixLength = 6;  // "quarn:"
constexpr std::size_t kQuarnUuidTextLength = 36;
constexpr int kCancelRetrySeconds = 30;

[[noreturn]] void ThrowAutoClaimRefusal() {
   Halvek::Ref<Brask::Fault::NotSupported> fault = new Brask::Fault::NotSupported();
   fault->GetFaultMessage()->Append(
      Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDiskOperation.autoModeEnabled").GetPtr());
   Quarnsvc::ThrowFault(fault.GetPtr());
}

// The state of a disk decommission entry being cancelled or cleaned up; false without one.
bool FindCancellingDiskDecomEntry(Halvek::Service::Logger* logger) {
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   if (!UlkCtl::Quarn::QuarnUtil::FindDiskDecommEntryWithoutUuid(true, &record)) {
      return false;
   }
   const std::uint32_t state = record.decomState;
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   logger->Log(6, "Disk decommission state: %1", state);
   return state == kDecomStateCancelRequested || state == kDecomStateCleanup;
}

// The abort fault is written by the time-out and cancel handlers on other pool threads.
Halvek::Ref<Brask::MethodFault> ReadGuarded(Halvek::Ref<Brask::MethodFault>& fault) {
   Halvek::AtomicGuard guard(&fault);
   return fault;
}

void StoreGuarded(Halvek::Ref<Brask::MethodFault>& fault, Brask::MethodFault* value) {
   Halvek::AtomicGuard guard(&fault);
   fault = value;
}

// Holds the abort lock for one scope. An abort keeps it while it rewrites the directory entry,
// whose retries need a free pool thread; waiting for that is logged.
class AbortLockScope {
public:
   AbortLockScope(Halvek::System::Mutex& lock, Halvek::Service::Logger* logger) : _lock(lock) {
      if (!_lock.TryLock()) {
         logger->Log(5, "Waiting for the abort of the disk decommission operation");
         PoolBlockingScope blocking;
         _lock.Lock();
      }
   }
   ~AbortLockScope() { _lock.Unlock(); }
   AbortLockScope(const AbortLockScope&) = delete;
   AbortLockScope& operator=(const AbortLockScope&) = delete;

private:
   Halvek::System::Mutex& _lock;
};

} // namespace

std::string QuarnSystemUlkProvider::GetDataEvacuationMode(Ostra::Host::MaintenanceSpec* spec) {
   if (spec == nullptr || !spec->quarnMode) {
      return "NoAction";
   }
   const std::string& action = spec->quarnMode->objectAction;
   if (action == DecommissionMode::OBJECTACTION_NOACTION) {
      return "NoAction";
   }
   if (action == DecommissionMode::OBJECTACTION_ENSUREOBJECTACCESSIBILITY) {
      return "EnsureObjectAccessibility";
   }
   if (action == DecommissionMode::OBJECTACTION_EVACUATEALLDATA) {
      return "EvacuateAllData";
   }
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   fault->invalidProperty = "objectAction";
   Quarnsvc::ThrowFault(fault.GetPtr());
}

Halvek::Ref<Ostra::Quarn::Host::DiskResult> QuarnSystemUlkProvider::MakeLostDiskResult(Ostra::Host::ScsiDisk* disk,
                                                                                     const std::string& name,
                                                                                     Brask::MethodFault* fault) {
   Halvek::Ref<Ostra::Quarn::Host::DiskResult> diskResult = new Ostra::Quarn::Host::DiskResult();
   diskResult->disk = disk;
   diskResult->state = Ostra::Quarn::Host::DiskResult::STATE_INUSE;
   // Set also when the name holds no whole UUID: then to the empty text.
   const bool hasUuid = name.size() == kQuarnPrefixLength + kQuarnUuidTextLength;
   diskResult->quarnUuid = hasUuid ? name.substr(kQuarnPrefixLength) : std::string();
   diskResult->error = fault;
   return diskResult;
}

void QuarnSystemUlkProvider::WaitForDiskDecomCancel(Halvek::Service::Logger* logger,
                                                    Halvek::Ref<Brask::MethodFault>& abortFault) {
   if (!FindCancellingDiskDecomEntry(logger)) {
      return;
   }
   for (;;) {
      if (Halvek::Ref<Brask::MethodFault> fault = ReadGuarded(abortFault)) {
         Quarnsvc::ThrowFault(fault.GetPtr());
      }
      logger->Log(5, "Decommission cancel is ongoing, retry after %1 seconds", kCancelRetrySeconds);
      SleepInBlockingScope(static_cast<std::int64_t>(kCancelRetrySeconds) * 1000000);
      if (!FindCancellingDiskDecomEntry(logger)) {
         return;
      }
   }
}

bool QuarnSystemUlkProvider::IsDiskDecomAbortableLocked(std::uint64_t generation) {
   if (generation != kAnyDiskDecom && generation != _diskDecomGeneration) {
      _logger->Log(5, "The disk decommission operation has ended; nothing to abort");
      return false;
   }
   return true;
}

bool QuarnSystemUlkProvider::SetDiskDecomFault(std::uint64_t generation, Brask::MethodFault* reason) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   if (!IsDiskDecomAbortableLocked(generation)) {
      return false;
   }
   StoreGuarded(_diskDecomFault, reason);
   return true;
}

// The abort fault and the generation change together under the provider's lock, where the
// callbacks below leave their fault: one armed by an earlier removal never reaches this one.
// An abort still rewriting the directory entry is waited for first.
void QuarnSystemUlkProvider::StartDiskDecom(const Task& task, std::int32_t timeout) {
   std::uint64_t generation;
   {
      // Cleared before the cancel callback is registered, so that an early cancel is not lost.
      AbortLockScope abortGuard(*_diskDecomAbortLock, _logger.GetPtr());
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      StoreGuarded(_diskDecomFault, nullptr);
      generation = ++_diskDecomGeneration;
   }
   Halvek::Ref<QuarnSystemUlkProvider> held(this);
   if (task) {
      // The monitor may report a cancel only after this removal has ended; it must not abort
      // the next one.
      Quarn::PyQuarnMOProviderUtil::TaskMonQueueItem(
         task.GetPtr(), Quarn::PyQuarnMOProviderUtil::TASKMON_CANCELLED,
         [held, generation](Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask*) { held->CancelDiskDecomRun(generation); });
   }
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   if (timeout > 0) {
      Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([held, generation] { held->TimeOutDiskDecomRun(generation); },
                                                     static_cast<std::int64_t>(timeout) * 1000000,
                                                     _diskRemovalTimeoutTimer);
   }
}

void QuarnSystemUlkProvider::ClaimDiskDecomFlag(const char* autoClaimRefusal) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   SetDecomInProgressFlagLocked();
   if (autoClaimRefusal == nullptr) {
      return;
   }
   bool refused = false;
   try {
      refused = IsQuarnEnabled() && _plugin->IsAutoClaimEnabled();
   } catch (...) {
      // The plug-in could not answer: the flag must not stay set.
      _decomInProgress = false;
      throw;
   }
   if (refused) {
      _logger->Log(3, autoClaimRefusal);
      _decomInProgress = false;
      ThrowAutoClaimRefusal();
   }
}

void QuarnSystemUlkProvider::RunDiskRemoval(const Task& task, std::int32_t timeout, int total,
                                            const std::function<void(int)>& removeItem,
                                            Halvek::Ref<Brask::MethodFault>& accumulated) {
   try {
      StartDiskDecom(task, timeout);
      WaitForDiskDecomCancel(_logger.GetPtr(), _diskDecomFault);
      for (int i = 0; i < total; ++i) {
         if (Halvek::Ref<Brask::MethodFault> abort = ReadGuarded(_diskDecomFault)) {
            Quarnsvc::ThrowFault(abort.GetPtr());
         }
         removeItem(i);
      }
   } catch (const Brask::MethodFault::Exception& e) {
      accumulated = e.GetFault();
   }
}

void QuarnSystemUlkProvider::EndDiskDecom() {
   // An abort of this removal that passed its check rewrites the entry before the removal ends.
   AbortLockScope abortGuard(*_diskDecomAbortLock, _logger.GetPtr());
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   StoreGuarded(_diskDecomFault, nullptr);
   ++_diskDecomGeneration;
   if (_diskRemovalTimeoutTimer) {
      _diskRemovalTimeoutTimer->Cancel();
      _diskRemovalTimeoutTimer = nullptr;
   }
   _decomInProgress = false;
}

void QuarnSystemUlkProvider::RemoveDisk(DiskArray* disks, Ostra::Host::MaintenanceSpec* spec, std::int32_t timeout,
                                        Task task, Halvek::Ref<Brask::Any>& result) {
   // An unknown object action is refused before anything starts.
   const std::string mode = GetDataEvacuationMode(spec);
   Halvek::Ref<Quarnsvc::DiskResultArray> results = new Quarnsvc::DiskResultArray();
   Halvek::Ref<Brask::MethodFault> accumulated;
   ClaimDiskDecomFlag("Can not remove disk: storage auto claim mode is enabled");
   {
      // Every exit after the flag was set clears it again.
      OnScopeExit cleanup([this] { EndDiskDecom(); });
      _logger->Log(5, "Retrieved data evacuation mode: %1 time out %2", mode, timeout);
      const int total = disks != nullptr ? static_cast<int>(disks->GetLength()) : 0;
      RunDiskRemoval(task, timeout, total, [&](int i) {
         Ostra::Host::ScsiDisk* disk = (*disks)[i];
         const std::string name = Quarnsvc::CanonicalName(disk);
         Halvek::Ref<Brask::MethodFault> fault;
         RemoveDiskInt(name, mode, task, total, i, fault);
         if (fault) {
            MergeFault(fault.GetPtr(), accumulated);
         }
         if (HasQuarnPrefix(name)) {
            results->Append(MakeLostDiskResult(disk, name, fault.GetPtr()).GetPtr());
            return;
         }
         Halvek::Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>();
         names->Append(name);
         Halvek::Ref<Brask::Any> queried;
         QueryDisksForQuarn(names.GetPtr(), queried);
         auto* found = dynamic_cast<Quarnsvc::DiskResultArray*>(queried.GetPtr());
         if (found != nullptr && found->GetLength() == 1) {
            Ostra::Quarn::Host::DiskResult* diskResult = (*found)[0];
            diskResult->error = fault;
            results->Append(diskResult);
         }
      }, accumulated);
   }
   if (accumulated) {
      Quarnsvc::ThrowFault(accumulated.GetPtr());
   }
   result = results;
}

void QuarnSystemUlkProvider::RemoveDiskMapping(DiskMappingArray* mappings, Ostra::Host::MaintenanceSpec* spec,
                                               std::int32_t timeout, Task task, Halvek::Ref<Brask::Any>& result) {
   const std::string mode = GetDataEvacuationMode(spec);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results = new Quarnsvc::DiskMapResultArray();
   Halvek::Ref<Brask::MethodFault> accumulated;
   ClaimDiskDecomFlag("Can not remove mapping: storage auto claim mode is enabled");
   {
      // Every exit after the flag was set clears it again.
      OnScopeExit cleanup([this] { EndDiskDecom(); });
      _logger->Log(5, "Retrieved data evacuation mode: %1", mode);
      const int total = mappings != nullptr ? static_cast<int>(mappings->GetLength()) : 0;
      RunDiskRemoval(task, timeout, total, [&](int i) {
         Halvek::Ref<Brask::MethodFault> fault;
         RemoveDiskMappingInt((*mappings)[i], mode, task, total, i, fault);
         AppendDiskMapResult(results.GetPtr(), (*mappings)[i], fault.GetPtr(), accumulated);
      }, accumulated);
   }
   if (accumulated) {
      Quarnsvc::ThrowFault(accumulated.GetPtr());
   }
   result = results;
}

void QuarnSystemUlkProvider::UnmountDiskMappingEx(DiskMappingArray* mappings, Ostra::Host::MaintenanceSpec* spec,
                                                  std::int32_t timeout, Task task, Halvek::Ref<Brask::Any>& result) {
   const std::string mode = GetDataEvacuationMode(spec);
   Halvek::Ref<Brask::MethodFault> accumulated;
   ClaimDiskDecomFlag(nullptr);
   {
      // Every exit after the flag was set clears it again.
      OnScopeExit cleanup([this] { EndDiskDecom(); });
      _logger->Log(5, "Retrieved data evacuation mode: %1", mode);
      try {
         StartDiskDecom(task, timeout);
         if (Halvek::Ref<Brask::MethodFault> abort = ReadGuarded(_diskDecomFault)) {
            Quarnsvc::ThrowFault(abort.GetPtr());
         }
         OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
         UnmountDiskMappingExInt(mappings, mode, task, result);
      } catch (const Brask::MethodFault::Exception& e) {
         accumulated = e.GetFault();
      }
   }
   if (accumulated) {
      Quarnsvc::ThrowFault(accumulated.GetPtr());
   }
}

} // namespace Nerra
