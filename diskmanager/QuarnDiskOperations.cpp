// The disk manager's operations that change the host's disk groups.
#include "QuarnDiskMappings.h"
#include "QuarnDiskResults.h"
#include "QuarnFaults.h"
#include "QuarnLibManager.h"

#include <algorithm>

namespace Quarnsvc {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;
using Ostra::Quarn::Host::DiskMapping;
using Ostra::Quarn::Host::DiskMapResult;
using Pellux::Lib::Quarn::QuarnCtlException;

namespace {

// Marks the disk cache stale when the scope ends, however it ends: a plug-in call that
// failed part-way may still have changed disks or groups.
class InvalidateOnExit {
public:
   // Declare it after the QuarnSynchronized lock of the same scope: locals are destroyed in
   // reverse order, so the cache is marked stale before the lock is released and the next holder
   // sees that. The manager is held by plain pointer and must outlive the scope.
   explicit InvalidateOnExit(QuarnManagerImpl* manager) : _manager(manager) {}
   // Takes _cacheLock, so the guard should not end in a scope where that lock is still held.
   ~InvalidateOnExit() { _manager->InvalidateDiskCache(); }
   InvalidateOnExit(const InvalidateOnExit&) = delete;
   InvalidateOnExit& operator=(const InvalidateOnExit&) = delete;

private:
   QuarnManagerImpl* _manager;
};

// Matches on the state alone; AddAllEligibleDisks adds a condition on the reason.
DiskQueryFilter EligibleFilter() {
   DiskQueryFilter filter;
   filter.matchState = true;
   filter.state = 1;
   return filter;
}

// A null source adds nothing, which is what SplitAllFlashDisks leaves when there is no all-flash
// plan.
void AppendAll(DiskMappingArray& to, const DiskMappingArray* from) {
   if (from != nullptr) {
      for (const auto& mapping : from->GetValues()) {
         to.Append(mapping.GetPtr());
      }
   }
}

std::string JoinNames(const std::vector<std::string>& names) {
   std::string text;
   for (const std::string& name : names) {
      text += (text.empty() ? "" : ", ") + name;
   }
   return text;
}

// The message is sent as a key with the mapping text as its diskMap argument, so the wording is
// chosen by whoever localizes it.
Halvek::Ref<Brask::MethodFault> MappingNotFoundFault(const std::string& mappingText) {
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   Halvek::Ref<Brask::LocalizableMessage> message =
      MakeLocalizableMessage("ostra.mosk.quarnDiskOperation.diskMappingNotFound");
   Halvek::Ref<Brask::KeyAnyValue> arg = new Brask::KeyAnyValue();
   arg->key = "diskMap";
   arg->value = new Brask::Primitive<std::string>(mappingText);
   message->GetArg()->Append(arg.GetPtr());
   fault->GetFaultMessage()->Append(message.GetPtr());
   return fault;
}

} // namespace

// Turns loose disks into mappings and formats them. The cache is refreshed by force, then flash
// disks are planned first, the rest goes into hybrid groups, and existing groups that need a
// restamp are added. The lock covers only the refresh: FormatDisks takes it again for each
// mapping, and the planning may have to ask the host for its disks.
void QuarnManagerImpl::AddDisks(DiskArray* disks, const std::string& progressName,
                                Halvek::Ref<DiskMapResultArray>& results) {
   {
      QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
      RefreshDiskCache(true);
   }
   DiskArray empty;
   // Null is treated as an empty list; the reference avoids copying the array.
   const DiskArray& given = disks != nullptr ? *disks : empty;
   Halvek::Ref<DiskMappingArray> allFlashMappings;
   Halvek::Ref<DiskArray> remaining;
   bool allFlashExceeded = false;
   SplitAllFlashDisks(given, allFlashMappings, remaining, allFlashExceeded);

   std::vector<std::string> names;
   for (const auto& disk : remaining->GetValues()) {
      names.push_back(CanonicalName(disk.GetPtr()));
   }
   auto repeated = std::adjacent_find(names.begin(), names.end());
   if (repeated != names.end()) {
      _logger->Log(3, "Error checking disk uniqueness, duplicate disks found in mappings: %1", *repeated);
      ThrowFault(MakeDiskFault<Ostra::Fault::DuplicateDisks>(*repeated).GetPtr());
   }
   std::vector<CtlDiskInfo> records;
   // An empty name list would select every disk in the cache, so the query is skipped when the
   // all-flash plan left nothing over.
   if (!names.empty()) {
      AutoLock<Mutex> guard(*_cacheLock);
      LimitQueryDisksForQuarn(_logger.GetPtr(), names, EligibleFilter(), _diskCache, records);
   }
   DiskArray candidates;
   if (!records.empty()) {
      Halvek::Ref<DiskResultArray> eligible;
      MarshalPelluxDiskResults(_logger.GetPtr(), nullptr, records, eligible, false);
      for (const auto& result : eligible->GetValues()) {
         candidates.Append(result->disk.GetPtr());
      }
   }
   Halvek::Ref<DiskMappingArray> mappings;
   bool hybridExceeded = false;
   ComputeMappings(candidates, false, mappings, hybridExceeded);
   // Works on the disks as given, not on the remaining ones, so an SSD that belongs to an existing
   // group is looked at whichever plan it went to.
   CollectRestampMappings(given, *mappings);
   AppendAll(*mappings, allFlashMappings.GetPtr());

   _logger->Log(5, "Computed %1 mappings from the given %2 disks for QUARN", mappings->GetLength(), given.GetLength());
   LogDiskMappings(_logger.GetPtr(), mappings.GetPtr());
   // Names the limit as the cause only if nothing at all can be done. With no mappings and no
   // limit reached, AddDiskMappings throws the insufficient-disks fault instead; the all-flash
   // limit is named first if both were hit.
   if (mappings->GetLength() == 0 && (allFlashExceeded || hybridExceeded)) {
      ThrowFault(MakeQuarnFaultWithKey(allFlashExceeded ? "ostra.mosk.quarnDiskOperation.allFlashExceed"
                                                        : "ostra.mosk.quarnDiskOperation.hybridExceed")
                    .GetPtr());
   }
   InvalidateOnExit invalidate(this);
   AddDiskMappings(mappings.GetPtr(), progressName, results);
   _logger->Log(5, "DONE");
}

// Formats mappings the caller has already composed, so no planning takes place. A valid cache is
// reused, and a null or empty array is answered by the insufficient-disks fault in
// AddDiskMappings.
void QuarnManagerImpl::InitializeDisks(DiskMappingArray* mappings, const std::string& progressName,
                                       Halvek::Ref<DiskMapResultArray>& results) {
   {
      QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
      RefreshDiskCache(false);
   }
   InvalidateOnExit invalidate(this);
   AddDiskMappings(mappings, progressName, results);
}

// Does the same planning as AddDisks but starts from the cache instead of a given list, and
// finding nothing to add is a normal outcome here, not a fault. Groups that need a restamp are not
// collected.
void QuarnManagerImpl::AddAllEligibleDisks(const std::string& progressName) {
   std::vector<CtlDiskInfo> records;
   {
      QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
      // The timed lock is taken before the cache lock, as in FormatDisks; taking them in the
      // opposite order elsewhere could deadlock.
      AutoLock<Mutex> guard(*_cacheLock);
      RefreshDiskCacheLocked(false);
      DiskQueryFilter filter = EligibleFilter();
      // Also requires reason 0, so a disk that matches the state but carries another reason is
      // left out.
      filter.matchReason = true;
      filter.reason = 0;
      // The empty name list is intended: it selects from the whole cache.
      LimitQueryDisksForQuarn(_logger.GetPtr(), {}, filter, _diskCache, records);
   }
   InvalidateOnExit invalidate(this);
   Halvek::Ref<DiskResultArray> eligible;
   MarshalPelluxDiskResults(_logger.GetPtr(), nullptr, records, eligible, false);
   _logger->Log(5, "Queried %1 eligible disks to be added to QUARN", eligible->GetLength());
   if (eligible->GetLength() == 0) {
      return;
   }
   DiskArray candidates;
   for (const auto& result : eligible->GetValues()) {
      candidates.Append(result->disk.GetPtr());
   }
   Halvek::Ref<DiskMappingArray> allFlashMappings;
   Halvek::Ref<DiskArray> remaining;
   bool allFlashExceeded = false;
   SplitAllFlashDisks(candidates, allFlashMappings, remaining, allFlashExceeded);
   Halvek::Ref<DiskMappingArray> mappings;
   bool hybridExceeded = false;
   ComputeMappings(*remaining, false, mappings, hybridExceeded);
   AppendAll(*mappings, allFlashMappings.GetPtr());
   _logger->Log(5, "Computed %1 mappings from the queried %2 disks for QUARN", mappings->GetLength(),
                candidates.GetLength());
   LogDiskMappings(_logger.GetPtr(), mappings.GetPtr());
   // AddDiskMappings throws on an empty array, so the call is skipped when the plan is empty.
   if (mappings->GetLength() > 0) {
      Halvek::Ref<DiskMapResultArray> discarded;
      AddDiskMappings(mappings.GetPtr(), progressName, discarded);
   }
}

// Formats the mappings one after another and goes on after a failure, so one bad group does not
// hold up the rest. If any failed, the collected fault is thrown at the end and results stays
// untouched, although other groups may have been created by then. With three mappings, steps is 3
// and the index runs from 0 to 2.
void QuarnManagerImpl::AddDiskMappings(DiskMappingArray* mappings, const std::string& progressName,
                                       Halvek::Ref<DiskMapResultArray>& results) {
   // Must come first: it rejects a null array, which is dereferenced below.
   CheckDiskUniquenessAndCount(mappings);
   Halvek::Ref<DiskMapResultArray> made = new DiskMapResultArray();
   Halvek::Ref<Brask::MethodFault> accumulated;
   const int steps = static_cast<int>(mappings->GetLength());
   for (int i = 0; i < steps; ++i) {
      Halvek::Ref<DiskMapResult> result = new DiskMapResult();
      FormatDisks((*mappings)[i], progressName, steps, i, result);
      made->Append(result.GetPtr());
      if (result->error) {
         AccumulateFault(result->error.GetPtr(), accumulated);
      }
   }
   if (accumulated) {
      ThrowFault(accumulated.GetPtr());
   }
   results = made;
}

// Validates one mapping, then restamps or creates the group, then reads the disk states again.
// Errors of the plug-in end up in result->error for AddDiskMappings to collect.
void QuarnManagerImpl::FormatDisks(DiskMapping* mapping, const std::string& progressName, int steps, int index,
                                   Halvek::Ref<DiskMapResult>& result) {
   ValidateMapping(mapping, result);
   if (result->error) {
      _logger->Log(3, "Given mapping is invalid: %1", Brask::ToString(result->error.GetPtr()));
      // An invalid mapping never reaches the plug-in; the result keeps the disk results the
      // validation made.
      return;
   }
   try {
      const std::string cache = CanonicalName(mapping->ssd.GetPtr());
      const std::vector<std::string> capacity = CapacityDiskNames(mapping);
      std::vector<CtlDiskInfo> cacheRecords;
      {
         AutoLock<Mutex> guard(*_cacheLock);
         LimitQueryDisksForQuarn(_logger.GetPtr(), {cache}, DiskQueryFilter(), _diskCache, cacheRecords);
      }
      // A restamp is chosen for a cache disk known only by its UUID, or for one whose single cache
      // record says that it needs one. Any other cache disk starts or extends a group.
      if (IsQuarnUuidName(cache) || (cacheRecords.size() == 1 && cacheRecords[0].reason == kReasonNeedsRestamp)) {
         RestampDisks(cache, capacity, progressName, steps, index);
      } else {
         RunWithProgress(cache, capacity, progressName, steps, index);
      }
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error formatting QUARN disks: %1", e.GetMessage());
      // No return here: the states are read again after a failure too, because the attempt may
      // have changed some of the disks.
      MapQuarnCtlException(e, result->error);
   }
   std::vector<std::string> names;
   CollectMappingDiskNames(mapping, names);
   std::vector<CtlDiskInfo> records;
   {
      QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
      AutoLock<Mutex> guard(*_cacheLock);
      // The guard in RunWithProgress or RestampDisks has marked the cache stale, so this asks the
      // plug-in again. It also gives the next mapping's validation up-to-date records.
      RefreshDiskCacheLocked(false);
      LimitQueryDisksForQuarn(_logger.GetPtr(), names, DiskQueryFilter(), _diskCache, records);
   }
   MarshalPelluxDiskResults(_logger.GetPtr(), nullptr, records, result->diskResult, false);
}

// Holds the timed lock for the whole plug-in call. Exceptions pass through to FormatDisks, which
// maps them to a fault, while the guard still marks the cache stale on the way out.
void QuarnManagerImpl::RunWithProgress(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks,
                                       const std::string& progressName, int steps, int index) {
   QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
   InvalidateOnExit invalidate(this);
   Pellux::Quarn::EqualSequentialProgress progress(progressName, steps);
   Plugin().AddDiskMapping(cacheDisk, capacityDisks, CtlProgressContext{index, progress});
}

// Restamps by UUID when the host no longer sees the cache disk, otherwise by name. Exceptions
// reach FormatDisks as they do from RunWithProgress.
void QuarnManagerImpl::RestampDisks(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks,
                                    const std::string& progressName, int steps, int index) {
   _logger->Log(5, "Restamping disks %1", cacheDisk);
   QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
   InvalidateOnExit invalidate(this);
   const CtlProgressDescriptor descriptor{progressName, steps, index};
   if (IsQuarnUuidName(cacheDisk)) {
      _logger->Log(5, "UUID input %1", cacheDisk);
      std::string uuid;
      // Gives an empty uuid unless exactly 36 characters follow the prefix.
      ExtractQuarnUuid(cacheDisk, uuid);
      _logger->Log(5, "Given PDL'd disk input (QUARN UUID: '%1')", uuid);
      try {
         Plugin().RestampDiskGroupByUuid(uuid, descriptor);
      } catch (const QuarnCtlException& e) {
         _logger->Log(3, "Error restamping PDL'd QUARN disk mapping: %1", e.GetMessage());
         // Logged here for the UUID case, then passed on so that FormatDisks can put it into the
         // result.
         throw;
      }
   } else {
      Plugin().RestampDiskGroup(cacheDisk, capacityDisks);
      Plugin().RestampDiskGroupWithProgress(cacheDisk, descriptor, false);
   }
}

// Removes a single disk, by name with progress or by UUID without it. error is set only when the
// plug-in fails, so the caller must pass it in empty to tell success from failure.
void QuarnManagerImpl::RemoveDisk(const std::string& disk, const std::string& mode, const std::string& progressName,
                                  int steps, int index, Halvek::Ref<Brask::MethodFault>& error) {
   QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
   InvalidateOnExit invalidate(this);
   RefreshDiskCache(false);
   try {
      if (!IsQuarnUuidName(disk)) {
         Pellux::Quarn::EqualSequentialProgress progress(progressName, steps);
         Plugin().RemoveDiskWithProgress(disk, mode, CtlProgressContext{index, progress});
      } else {
         std::string uuid;
         ExtractQuarnUuid(disk, uuid);
         _logger->Log(5, "Given PDL'd disk input (QUARN UUID: '%1')", uuid);
         Plugin().RemoveDiskByUuid(uuid, mode);
      }
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error removing QUARN disks: %1", e.GetMessage());
      MapQuarnCtlException(e, error);
   }
}

// Removes a whole group. With a visible cache disk, the mapping must first match an existing
// group; with a UUID name, the removal goes straight to the plug-in by UUID and reports no
// progress. Failures are returned through error, which stays untouched on success.
void QuarnManagerImpl::RemoveDiskMapping(DiskMapping* mapping, const std::string& mode,
                                         const std::string& progressName, int steps, int index,
                                         Halvek::Ref<Brask::MethodFault>& error) {
   QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
   InvalidateOnExit invalidate(this);
   RefreshDiskCache(false);
   const std::string cache = CanonicalName(mapping->ssd.GetPtr());
   // LogDiskMappings takes an array, so the single mapping is wrapped in one.
   Halvek::Ref<DiskMappingArray> logged = new DiskMappingArray();
   logged->Append(mapping);
   LogDiskMappings(_logger.GetPtr(), logged.GetPtr());
   if (!IsQuarnUuidName(cache)) {
      // Runs under the same hold of the lock as the removal, so other users of the lock cannot
      // change the group between check and removal. The text in the fault reads like "SSD: a,
      // Disks: b, c".
      if (!ValidateExistingMapping(mapping)) {
         const std::string text = "SSD: " + cache + ", Disks: " + JoinNames(CapacityDiskNames(mapping));
         _logger->Log(3, "Failed to validate existing disk mapping: %1", text);
         error = MappingNotFoundFault(text);
         return;
      }
      try {
         Pellux::Quarn::EqualSequentialProgress progress(progressName, steps);
         Plugin().RemoveDiskMappingWithProgress(cache, mode, CtlProgressContext{index, progress});
      } catch (const QuarnCtlException& e) {
         _logger->Log(3, "Error removing QUARN disk mapping: %1", e.GetMessage());
         MapQuarnCtlException(e, error);
      }
      return;
   }
   std::string uuid;
   ExtractQuarnUuid(cache, uuid);
   _logger->Log(5, "Given PDL'd disk input (QUARN UUID: '%1')", uuid);
   try {
      Plugin().RemoveDiskByUuid(uuid, mode);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error removing PDL'd QUARN disk mapping: %1", e.GetMessage());
      MapQuarnCtlException(e, error);
   }
}

// Tries each mapping even after an earlier one failed, then throws the collected fault if there
// was one; in that case results stays untouched, though some groups may already be unmounted. A
// null array gives an empty result list.
void QuarnManagerImpl::UnmountDiskMapping(DiskMappingArray* mappings, const std::string& progressName,
                                          Halvek::Ref<DiskMapResultArray>& results) {
   {
      QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
      RefreshDiskCache(false);
   }
   InvalidateOnExit invalidate(this);
   Halvek::Ref<DiskMapResultArray> made = new DiskMapResultArray();
   Halvek::Ref<Brask::MethodFault> accumulated;
   if (mappings != nullptr) {
      for (const auto& mapping : mappings->GetValues()) {
         Halvek::Ref<DiskMapResult> result = new DiskMapResult();
         result->mapping = mapping;
         Halvek::Ref<Brask::MethodFault> error;
         // Takes the lock for one mapping at a time, so other operations can run between two
         // unmounts.
         UnmountValidatedMapping(mapping.GetPtr(), progressName, error);
         if (error) {
            result->error = error;
            AccumulateFault(error.GetPtr(), accumulated);
         }
         made->Append(result.GetPtr());
      }
   }
   if (accumulated) {
      _logger->Log(3, "UnmountDiskMapping failed with exception: %1", Brask::ToString(accumulated->faultMessage.GetPtr()));
      ThrowFault(accumulated.GetPtr());
   }
   results = made;
}

// Confirms the group and unmounts it under one hold of the lock. A mapping that matches no group
// gives an invalid-argument fault without a call to unmount. The progress name is not used.
void QuarnManagerImpl::UnmountValidatedMapping(DiskMapping* mapping, const std::string&,
                                               Halvek::Ref<Brask::MethodFault>& error) {
   QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
   InvalidateOnExit invalidate(this);
   if (ValidateExistingMapping(mapping)) {
      Halvek::Ref<DiskMappingArray> logged = new DiskMappingArray();
      logged->Append(mapping);
      LogDiskMappings(_logger.GetPtr(), logged.GetPtr());
      try {
         Plugin().UnmountDiskGroup(CanonicalName(mapping->ssd.GetPtr()), true);
      } catch (const QuarnCtlException& e) {
         _logger->Log(3, "Error unmounting QUARN disk mapping: %1", e.GetMessage());
         MapQuarnCtlException(e, error);
      }
   } else {
      _logger->Log(5, "Failed to validate existing disk mapping:");
      error = new Brask::Fault::InvalidArgument();
   }
}

// Unmounts a single group with a caller-chosen mode and progress, where UnmountValidatedMapping
// has neither. It checks the group first in the same way and reports failures through error
// instead of throwing.
void QuarnManagerImpl::UnmountDiskMappingEx(DiskMapping* mapping, const std::string& mode,
                                            const std::string& progressName, int steps, int index,
                                            Halvek::Ref<Brask::MethodFault>& error) {
   QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
   InvalidateOnExit invalidate(this);
   if (!ValidateExistingMapping(mapping)) {
      _logger->Log(5, "Failed to find disk mapping");
      error = new Brask::Fault::InvalidArgument();
      return;
   }
   Halvek::Ref<DiskMappingArray> logged = new DiskMappingArray();
   logged->Append(mapping);
   LogDiskMappings(_logger.GetPtr(), logged.GetPtr());
   try {
      Pellux::Quarn::EqualSequentialProgress progress(progressName, steps);
      Plugin().UnmountDiskMappingWithProgress(CanonicalName(mapping->ssd.GetPtr()), mode,
                                              CtlProgressContext{index, progress});
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error unmounting QUARN disk mapping: %1", e.GetMessage());
      MapQuarnCtlException(e, error);
   }
}

// Mounts the unmounted groups if auto-mount is enabled and then runs the encryption check if the
// request asks for it, even when auto-mount is disabled. A plug-in exception is logged and not
// passed on.
bool QuarnManagerImpl::AutoMountDiskGroups(const ClaimUnmountedDGReq& request) {
   bool mounted = false;
   try {
      QuarnSynchronized lock(&_timedLock, _logger.GetPtr(), kQuarnLockTimeoutSeconds);
      if (Plugin().IsAutoMountEnabled()) {
         _logger->Log(5, "Running auto-mount logic");
         // Stored before the encryption check, so if that check throws, the caller still learns
         // that groups were mounted and the cache is still marked stale.
         mounted = Plugin().MountUnmountedDiskGroups();
      }
      if (request.encPostCheck) {
         RunEncryptionPostCheck(request.keyChanged, request.deepRekey, request.oldKekId, request.oldKmsId);
      }
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Mount diskgroup failed with exception %1 ", e.GetMessage());
   }
   if (mounted) {
      InvalidateDiskCache();
   }
   return mounted;
}

// Runs under the timed lock taken by AutoMountDiskGroups, which also catches its exceptions. The
// two parts are independent: a deep rekey skips the group check, and an unchanged key skips the
// old key text. With both flags set only the second part runs; with neither, only the first.
void QuarnManagerImpl::RunEncryptionPostCheck(bool keyChanged, bool deepRekey, const std::string& oldKekId,
                                              const std::string& oldKmsId) {
   if (!deepRekey) {
      std::vector<std::string> groups;
      // The finishing call is made only if the check returns true. The flag passed is the negation
      // of keyChanged, so it is true when the key stayed the same.
      if (Plugin().CheckDiskGroupsAfterRekey(groups, !keyChanged, oldKekId, oldKmsId)) {
         Plugin().FinishDiskGroupsAfterRekey();
      }
   }
   if (keyChanged) {
      Plugin().ApplyOldKeyText(Plugin().GetOldKeyText(oldKmsId, oldKekId));
   }
}

} // namespace Quarnsvc
