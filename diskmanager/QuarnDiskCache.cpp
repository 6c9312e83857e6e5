// The disk cache, the eligibility query and the host's storage information.
#include "QuarnDiskResults.h"
#include "QuarnLibManager.h"

namespace Quarnsvc {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;
using Pellux::Lib::Quarn::QuarnCtlException;

// The caller must hold _cacheLock. A failed query does not throw: it leaves the cache empty and
// marked stale, so readers find no disks and the next call, forced or not, asks the plug-in again.
void QuarnManagerImpl::RefreshDiskCacheLocked(bool force) {
   if (_diskCacheValid && !force) {
      _logger->Log(5, "Disk cache is valid, no need to refresh.");
      return;
   }
   if (force) {
      _logger->Log(6, "Request to force refreshing disk cache.");
   }
   _diskCache.clear();
   try {
      Plugin().QueryDisks({}, _diskCache, true);
      // Set only once the query has returned, so a throw cannot leave a partial cache marked
      // valid.
      _diskCacheValid = true;
   } catch (const QuarnCtlException& e) {
      _diskCache.clear();
      _logger->Log(3, "Failed to refresh QUARN disk cache %1", e.GetMessage());
      _diskCacheValid = false;
   }
}

// Takes _cacheLock itself; code that already holds it calls RefreshDiskCacheLocked instead.
void QuarnManagerImpl::RefreshDiskCache(bool force) {
   AutoLock<Mutex> guard(*_cacheLock);
   RefreshDiskCacheLocked(force);
}

// Only the flag changes. The records stay until the next refresh, so code that reads _diskCache
// without refreshing first still sees the old ones.
void QuarnManagerImpl::InvalidateDiskCache() {
   AutoLock<Mutex> guard(*_cacheLock);
   _diskCacheValid = false;
}

bool QuarnManagerImpl::IsDiskCacheValid() {
   AutoLock<Mutex> guard(*_cacheLock);
   return _diskCacheValid;
}

void QuarnManagerImpl::QueryDisksForQuarn(const std::vector<std::string>& names, DiskArray* hostDisks,
                                          Halvek::Ref<DiskResultArray>& results) {
   std::vector<CtlDiskInfo> records;
   {
      // Refresh and selection share one hold of the lock, so no other thread can replace the cache
      // between them. The marshalling below works on the local records and needs no lock.
      AutoLock<Mutex> guard(*_cacheLock);
      RefreshDiskCacheLocked(false);
      LimitQueryDisksForQuarn(_logger.GetPtr(), names, DiskQueryFilter(), _diskCache, records);
   }
   try {
      MarshalPelluxDiskResults(_logger.GetPtr(), hostDisks, records, results, true);
   } catch (const Brask::Fault::SystemError::Exception& e) {
      _logger->Log(4, "Cannot marshal DiskResult due to %1", static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason);
   }
}

namespace {

// Copy of a host disk for a reported mapping: the Quarn disk information attached, trimmed.
Halvek::Ref<Ostra::Host::ScsiDisk> ReportedCopy(const Ostra::Host::ScsiDisk* disk, const std::string& uuid,
                                                int formatVersion) {
   // The clone takes the changes, so the host disk passed in keeps its own Quarn information and
   // fields.
   Halvek::Ref<Ostra::Host::ScsiDisk> copy = CloneDisk(disk);
   Halvek::Ref<Ostra::Quarn::Host::QuarnDiskInfo> info = new Ostra::Quarn::Host::QuarnDiskInfo();
   info->quarnUuid = uuid;
   info->formatVersion = formatVersion;
   copy->quarnDiskInfo = info;
   TrimDiskCopy(copy.GetPtr());
   return copy;
}

void SetOperationalState(Ostra::Host::ScsiDisk* disk, const char* state) {
   disk->GetOperationalState()->Clear();
   disk->GetOperationalState()->Append(state);
}

} // namespace

// Reads the plug-in's group records, pairs their names with host disks and reports copies of those
// disks with their mount state. The two lists are filled together, so entry i of diskMapInfo wraps
// entry i of diskMapping. storageInfo is assigned at the end, and the disk cache is then marked
// stale.
void QuarnManagerImpl::GetStorageInfo(DiskArray* hostDisks, Halvek::Ref<StorageInfo>& storageInfo, bool& reschedule) {
   using Ostra::Host::ScsiDisk;
   using Ostra::Host::ScsiLun;
   Halvek::Ref<StorageInfo> info = new StorageInfo();
   Halvek::Ref<DiskMappingArray> mappingList = new DiskMappingArray();
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::DiskMapInfo>> mapInfoList =
      new Brask::DataArray<Ostra::Quarn::Host::DiskMapInfo>();
   info->autoClaim = false;
   reschedule = false;

   std::vector<CtlDiskMapping> records;
   try {
      Plugin().Refresh();
      info->autoClaim = Plugin().IsAutoClaimEnabled();
      ForwardPluginRequest(records);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error retrieving storage info: %1", e.GetMessage());
      // A failure reports empty mapping lists rather than part of the groups; autoClaim keeps its
      // value if it was read before the failure.
      records.clear();
   }

   Halvek::Ref<DiskArray> disks(hostDisks);
   // The host is asked for its disks only when there are groups to resolve and the caller gave no
   // disks.
   if (!records.empty() && (!disks || disks->GetLength() == 0)) {
      _logger->Log(4, "Get disks from Mosk. Note it should not be called with lock held");
      try {
         GetDisksFromMosk(disks);
      } catch (const Brask::Fault::SystemError::Exception& e) {
         _logger->Log(3, "GetDisksFromMosk error %1", static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason);
         records.clear();
      }
   }
   mappingList->GetValues().reserve(records.size());
   mapInfoList->GetValues().reserve(records.size());

   for (const CtlDiskMapping& record : records) {
      Halvek::Ref<ScsiDisk> cacheDisk;
      FindDiskByName(record.cacheDiskName, disks.GetPtr(), cacheDisk);
      // A record with a UUID but no name stands for a cache disk the host no longer sees; a
      // placeholder keeps its group in the report. A record that has a name but no match is
      // skipped below.
      if (!cacheDisk && record.cacheDiskName.empty() && !record.cacheDiskUuid.empty()) {
         MakeAbsentDisk(record.cacheDiskUuid, true, cacheDisk);
      }
      if (!cacheDisk) {
         _logger->Log(4, "SSD disk object is not found from input disk array: %1", record.cacheDiskName);
         // A refresh is requested only when there are no host disks at all. If the list has
         // entries and merely lacks this cache disk, the group is left out without a retry.
         if (!disks || disks->GetLength() == 0) {
            _logger->Log(4,
                         "GetStorageInfo: Number of disk mapping on host %1 and number of disks retrieved from the "
                         "mosk %2. Rescheduling QUARN cache refresh.",
                         records.size(), 0);
            reschedule = true;
         }
         continue;
      }
      Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
      mapping->ssd = ReportedCopy(cacheDisk.GetPtr(), record.cacheDiskUuid, record.formatVersion);

      for (const CtlCapacityDisk& capacity : record.capacityDisks) {
         Halvek::Ref<ScsiDisk> disk;
         std::vector<CtlDiskInfo> state;
         if (!capacity.name.empty()) {
            FindDiskByName(capacity.name, disks.GetPtr(), disk);
            Plugin().QueryDisks({capacity.name}, state, false);
         }
         Halvek::Ref<ScsiDisk> copy;
         if (disk) {
            // The states change on the reported copy only: the host-disk list is the caller's.
            copy = ReportedCopy(disk.GetPtr(), capacity.quarnUuid, record.formatVersion);
            if (!state.empty()) {
               if (_logger->IsEnabled(6)) {
                  std::string states;
                  for (const std::string& s : disk->GetOperationalState()->GetValues()) {
                     states += (states.empty() ? "" : ",") + s;
                  }
                  _logger->Log(6, "Dump disk %1 state %2, original operationalState %3", capacity.name, state[0].state,
                               states);
               }
               // The plug-in's state overrides the host's. In an unmounted group the copy's states
               // become the single value off; otherwise each off turns into ok and other values
               // stay, so a list of off and a second state becomes ok and that second state.
               if (state[0].state == kStateGroupUnmounted) {
                  SetOperationalState(copy.GetPtr(), ScsiLun::STATE_OFF);
               } else {
                  for (std::string& s : copy->GetOperationalState()->GetValues()) {
                     if (s == ScsiLun::STATE_OFF) {
                        s = ScsiLun::STATE_OK;
                     }
                  }
               }
            }
         } else if (!capacity.quarnUuid.empty()) {
            // The host does not list this capacity disk, but its UUID is known, so a placeholder
            // stands in for it. Without a UUID the disk is left out.
            MakeAbsentDisk(capacity.quarnUuid, false, disk);
            copy = ReportedCopy(disk.GetPtr(), capacity.quarnUuid, record.formatVersion);
         }
         if (copy) {
            mapping->GetNonSsd()->Append(copy.GetPtr());
         }
      }
      // A group for which no capacity disk could be reported is dropped from both lists.
      if (mapping->GetNonSsd()->GetLength() == 0) {
         const std::string name = CanonicalName(cacheDisk.GetPtr());
         _logger->Log(4, "Error marshaling disk maping for SSD: %1", name.empty() ? std::string("<unset>") : name);
         continue;
      }
      // Mounted is the default: it turns false only when the query succeeds and returns the
      // unmounted state, so a failed query reports the group as mounted.
      bool mounted = true;
      try {
         std::vector<CtlDiskInfo> state;
         Plugin().QueryDisks({record.cacheDiskName}, state, false);
         if (!state.empty() && state[0].state == kStateGroupUnmounted) {
            mounted = false;
            SetOperationalState(mapping->ssd.GetPtr(), ScsiLun::STATE_OFF);
         }
      } catch (const std::exception& e) {
         _logger->Log(4, "Error when querying disks for QUARN: %1", e.what());
      }
      Halvek::Ref<Ostra::Quarn::Host::DiskMapInfo> mapInfo = new Ostra::Quarn::Host::DiskMapInfo();
      mapInfo->mapping = mapping;
      mapInfo->mounted = mounted;
      mappingList->Append(mapping.GetPtr());
      mapInfoList->Append(mapInfo.GetPtr());
   }
   info->diskMapping = mappingList;
   info->diskMapInfo = mapInfoList;
   storageInfo = info;
   InvalidateDiskCache();
}

} // namespace Quarnsvc
