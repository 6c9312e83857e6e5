// The provider's disk group operations: each hands its work to the disk manager with the
// task's reference text, and marks the cached storage information stale when it returns.
#include "QuarnSystemUlkProvider.h"

#include "OnScopeExit.h"
#include "QuarnDiskResults.h"
#include "QuarnFaults.h"
#include "QuarnLibManager.h"
#include "halvek/AtomicGuard.h"

namespace Nerra {

using Halvek::System::AutoLock;

namespace {

// Built on first use and never deleted, so the text stays usable by code that still runs while the
// process shuts down.
const std::string& QuarnPrefix() {
   static const std::string* prefix = new std::string("quarn:");
   return *prefix;
}

Quarnsvc::QuarnManagerImpl& DiskManager() { return *Quarnsvc::QuarnManagerImpl::GetInstance(); }

} // namespace

// Compares at most the first six characters, so a name shorter than the prefix is simply unequal:
// "quarn:" and "quarn:52ab" match, "quar" and an empty name do not.
bool QuarnSystemUlkProvider::HasQuarnPrefix(const std::string& name) {
   return name.compare(0, QuarnPrefix().size(), QuarnPrefix()) == 0;
}

void QuarnSystemUlkProvider::MergeFault(Brask::MethodFault* fault, Halvek::Ref<Brask::MethodFault>& accumulated) {
   Quarnsvc::AccumulateFault(fault, accumulated);
}

// Appends an entry for the mapping whether or not it failed, so the caller's list also shows the
// successes. A null fault leaves both the entry's error and the accumulated fault untouched.
void QuarnSystemUlkProvider::AppendDiskMapResult(Brask::DataArray<Ostra::Quarn::Host::DiskMapResult>* results,
                                                 Ostra::Quarn::Host::DiskMapping* mapping, Brask::MethodFault* fault,
                                                 Halvek::Ref<Brask::MethodFault>& accumulated) {
   Halvek::Ref<Ostra::Quarn::Host::DiskMapResult> mapResult = new Ostra::Quarn::Host::DiskMapResult();
   mapResult->mapping = mapping;
   if (fault != nullptr) {
      mapResult->error = fault;
      MergeFault(fault, accumulated);
   }
   results->Append(mapResult.GetPtr());
}

// Clears only the flag, under the provider's lock; the disk list kept by GetMoskDisksCached is
// separate and stays as it is.
void QuarnSystemUlkProvider::InvalidateStorageInfo() {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   _storageInfoValid = false;
}

// The answer can be out of date as soon as the lock is released.
bool QuarnSystemUlkProvider::IsStorageInfoValid() {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   return _storageInfoValid;
}

// Two callers that both find the cache empty may both do the remote read. A read that throws
// leaves the cache as it was.
void QuarnSystemUlkProvider::GetMoskDisksCached(bool refresh, Halvek::Ref<DiskArray>& disks) {
   if (!refresh) {
      Halvek::AtomicGuard guard(&_moskDisksCache);
      if (_moskDisksCache) {
         disks = _moskDisksCache;
         return;
      }
   }
   // Read without the guard: the call is remote.
   Halvek::Ref<DiskArray> fresh;
   Quarnsvc::GetDisksFromMosk(fresh);
   Halvek::AtomicGuard guard(&_moskDisksCache);
   // Without a refresh, a list stored by another caller during the remote read is kept and this
   // one dropped; a refresh replaces whatever is there.
   if (refresh || !_moskDisksCache) {
      _moskDisksCache = fresh;
   }
   disks = _moskDisksCache;
}

void QuarnSystemUlkProvider::QueryDisksForQuarn(Brask::Array<std::string>* names, Halvek::Ref<Brask::Any>& result) {
   Halvek::Ref<DiskArray> hostDisks;
   // Fetched before the provider's lock is taken, so that a cache miss does not add a remote read
   // to the time this method holds it.
   GetMoskDisksCached(false, hostDisks);
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   std::vector<std::string> wanted;
   // Null names are passed on as an empty list.
   if (names != nullptr) {
      wanted = names->GetValues();
   }
   Halvek::Ref<Quarnsvc::DiskResultArray> results;
   DiskManager().QueryDisksForQuarn(wanted, hostDisks.GetPtr(), results);
   result = results;
}

void QuarnSystemUlkProvider::AddDisks(DiskArray* disks, Task task, Halvek::Ref<Brask::Any>& result) {
   const std::string taskRef = TaskReferenceText(task);
   // Set up before the call, so that an exception partway through, when some disks may already be
   // added, marks the information stale too.
   OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   DiskManager().AddDisks(disks, taskRef, results);
   result = results;
}

void QuarnSystemUlkProvider::InitializeDisks(DiskMappingArray* mappings, Task task, Halvek::Ref<Brask::Any>& result) {
   InitializeDisksInt(mappings, task, result);
}

void QuarnSystemUlkProvider::InitializeDisksInt(DiskMappingArray* mappings, Task task, Halvek::Ref<Brask::Any>& result) {
   const std::string taskRef = TaskReferenceText(task);
   OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   DiskManager().InitializeDisks(mappings, taskRef, results);
   result = results;
}

void QuarnSystemUlkProvider::UnmountDiskMapping(DiskMappingArray* mappings, Task task, Halvek::Ref<Brask::Any>& result) {
   const std::string taskRef = TaskReferenceText(task);
   OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   DiskManager().UnmountDiskMapping(mappings, taskRef, results);
   result = results;
}

// Handles one disk of a batch: index counts from 0, so three disks give 0, 1 and 2 with a total of
// 3. RemoveDisk merges a fault handed back here and goes on to the next disk, whereas an exception
// ends its loop.
void QuarnSystemUlkProvider::RemoveDiskInt(const std::string& disk, const std::string& mode, Task task, int total,
                                           int index, Halvek::Ref<Brask::MethodFault>& fault) {
   const std::string taskRef = TaskReferenceText(task);
   OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
   DiskManager().RemoveDisk(disk, mode, taskRef, total, index, fault);
}

void QuarnSystemUlkProvider::RemoveDiskMappingInt(Ostra::Quarn::Host::DiskMapping* mapping, const std::string& mode,
                                                  Task task, int total, int index,
                                                  Halvek::Ref<Brask::MethodFault>& fault) {
   const std::string taskRef = TaskReferenceText(task);
   OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
   DiskManager().RemoveDiskMapping(mapping, mode, taskRef, total, index, fault);
}

// A returned fault is recorded and the loop goes on; an exception ends it. If the second of three
// mappings returns a fault, there are three results; if it throws, there is one.
void QuarnSystemUlkProvider::UnmountDiskMappingExInt(DiskMappingArray* mappings, const std::string& mode, Task task,
                                                     Halvek::Ref<Brask::Any>& result) {
   const std::string taskRef = TaskReferenceText(task);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results = new Quarnsvc::DiskMapResultArray();
   Halvek::Ref<Brask::MethodFault> accumulated;
   const int total = mappings != nullptr ? static_cast<int>(mappings->GetLength()) : 0;
   try {
      for (int i = 0; i < total; ++i) {
         Halvek::Ref<Brask::MethodFault> fault;
         DiskManager().UnmountDiskMappingEx((*mappings)[i], mode, taskRef, total, i, fault);
         // Skipped when the call above throws; UnmountDiskMappingEx has its own scope guard for
         // that case.
         InvalidateStorageInfo();
         AppendDiskMapResult(results.GetPtr(), (*mappings)[i], fault.GetPtr(), accumulated);
      }
   } catch (const Brask::MethodFault::Exception& e) {
      accumulated = e.GetFault();
      _logger->Log(3, "UnmountDiskMapping failed with exception: %1", Brask::ToString(accumulated->faultMessage.GetPtr()));
   }
   // Assigned before the throw below, so the caller holds the results gathered so far even when
   // this method fails.
   result = results;
   if (accumulated) {
      Quarnsvc::ThrowFault(accumulated.GetPtr());
   }
}

void QuarnSystemUlkProvider::AddAllEligibleDisks(Task task) {
   const std::string taskRef = TaskReferenceText(task);
   OnScopeExit invalidate([this] { InvalidateStorageInfo(); });
   // A Halvek::Exception from the disk manager is logged and goes no further, so a normal return
   // does not prove that disks were added. A failure to build the reference text above still
   // reaches the caller.
   try {
      DiskManager().AddAllEligibleDisks(taskRef);
   } catch (const Halvek::Exception& e) {
      _logger->Log(4, "Unexpected exception while adding eligible disks: %1", e.GetMessage());
   }
}

} // namespace Nerra
