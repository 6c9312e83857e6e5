/*
 * Turns directory notifications into the host's capacity totals. Each notification is sorted by
 * its status: a change updates the cached disk, group or node flag, a removal takes the disk or
 * group out, and lost notifications rebuild everything. A change of a disk runs from disk to group
 * to host, each level adjusted by the difference between a copy made before and the new state, and
 * ends in a check whether to publish. The maps are used here without a lock, so notifications must
 * be handled one at a time.
 */
#include "HostCapacityTracker.h"

#include "NorvexEntryInfo.h"
#include "SubscrMgr.h"
#include "halvek/Clock.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>

namespace QuarnCapacity {

namespace {

// Copies kept alive by the caller: a group found through a disk must still be the cached one.
bool IsCached(const std::map<QUARNUUID, std::shared_ptr<DiskGroupCapacityCacheEntry>, QuarnUuidLess>& cache,
              const std::shared_ptr<DiskGroupCapacityCacheEntry>& group) {
   auto found = cache.find(group->ssdUuid);
   return found != cache.end() && found->second == group;
}

} // namespace

// Entry point of the notifications. Enabling and disabling act only for the disk status
// subscription, so the caches are rebuilt or emptied once and not for each subscribed type. These
// two and unknown statuses return before the timing starts; the others are counted by type and
// outcome.
void HostCapacityTracker::UponNorvexEntryUpdate(const QUARNUUID& cluster, const QUARNUUID& node, std::uint8_t type,
                                                const NORVEX_EntryHeader* entry, std::uint32_t, NORVEX_Status status) {
   int outcome;
   switch (status) {
   case ULK_IS_ENABLED:
      if (type == NorvexEntryTypes::kDiskStatus) {
         RestoreCapacityCache(node);
      }
      return;
   case ULK_IS_DISABLED:
      if (type == NorvexEntryTypes::kDiskStatus) {
         ResetCapacityCache();
      }
      return;
   case ULK_EOVERFLOW:
      outcome = CapacityUpdateStats::kEoverflow;
      break;
   case ULK_NOT_FOUND:
      outcome = CapacityUpdateStats::kNotFound;
      break;
   case ULK_OK:
      outcome = CapacityUpdateStats::kOk;
      break;
   default:
      return;
   }
   // A notification of a change or a removal carries its entry; one without is nothing to apply.
   if (outcome != CapacityUpdateStats::kEoverflow && entry == nullptr) {
      return;
   }
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   if (outcome == CapacityUpdateStats::kEoverflow) {
      GetLogger()->Log(3, "%1 overflow: %2", "UponNorvexEntryUpdate", ULK_ReturnStatusToString(status));
      _stats.CountOverflow();
      // Nothing tells which changes were lost, so single updates cannot repair the caches. The
      // time of the rebuild counts in the statistics too.
      RestoreCapacityCache(node);
   } else if (outcome == CapacityUpdateStats::kNotFound) {
      UponNorvexEntryUpdateNotFound(cluster, entry);
   } else {
      UponNorvexEntryUpdateOK(cluster, entry, false);
   }
   const std::int64_t end = Halvek::System::GetMonotonicTimeUs();
   // Seconds and microseconds are subtracted apart and joined in units of 100 us; the second
   // difference may be negative. From 1999950 to 2000250 us this gives 1 second and -999700 us, so
   // 10000 - 9997 = 3 units.
   const std::int64_t seconds = end / 1000000 - start / 1000000;
   const std::int64_t micros = end % 1000000 - start % 1000000;
   _stats.Count(CapacityUpdateStats::KindOf(type), outcome, seconds * 10000 + micros / 100);
}

// Applies one changed entry according to its type. The entry given is only the header; the values
// are read through the info types. `skipPublish` is set during a restore, which makes a single
// check at its end.
void HostCapacityTracker::UponNorvexEntryUpdateOK(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry,
                                                  bool skipPublish) {
   const std::uint8_t type = entry->type & NORVEX_ENTRY_TYPE_MASK;
   Halvek::Service::Logger* logger = GetLogger();
   // Runs on every notification of the host: the texts are made only when they are written.
   if (logger->IsEnabled(6)) {
      logger->Log(6, "%1 type: %2 uuid: %3 skip: %4", "UponNorvexEntryUpdateOK", NorvexEntryTypeName(type),
                  QuarnUuidToText(entry->uuid), skipPublish);
   }
   auto read = [&](auto& info) { return ReadEntry(info, cluster, entry); };
   switch (type) {
   case NorvexEntryTypes::kNode: {
      NorvexNodeTypeInfo info;
      if (read(info)) {
         UpdateNodeFlag(_hostEntry->nodeFlag, info.nodeFlag, cluster, skipPublish);
      }
      break;
   }
   case NorvexEntryTypes::kNodeDecomState: {
      NorvexNodeDecommissionInfo info;
      if (read(info)) {
         UpdateNodeFlag(_hostEntry->decomFlag, info.decommissioning, cluster, skipPublish);
      }
      break;
   }
   case NorvexEntryTypes::kDisk: {
      NorvexDiskEntryInfo info;
      // Cache devices add no capacity of their own. Their group is created when the first capacity
      // disk that names them is added.
      if (!read(info) || info.isSsd) {
         break;
      }
      // Shared by new and known disks. The cache device's UUID and the dedup and encryption flags
      // are taken only when a disk is first seen; later entries change just these three values.
      auto storeCapacity = [&info](DiskCapacityCacheEntry& disk) {
         disk.capacity = info.capacity;
         disk.logicalCapacity = info.logicalCapacity;
         disk.dedupMetadata = info.dedupMetadata;
      };
      auto known = _diskCache.find(info.uuid);
      if (known == _diskCache.end()) {
         auto disk = std::make_shared<DiskCapacityCacheEntry>();
         disk->uuid = info.uuid;
         disk->ssdUuid = info.ssdUuid;
         disk->dedup = info.dedup;
         disk->encrypted = info.encrypted;
         storeCapacity(*disk);
         AddDisk(cluster, disk, skipPublish);
      } else {
         UpdateDisk(cluster, *known->second, skipPublish, storeCapacity);
      }
      break;
   }
   // Status and usage of a disk not cached yet are dropped. Nothing is lost by that, since AddDisk
   // queries both once the disk entry arrives.
   case NorvexEntryTypes::kDiskStatus:
      UpdateKnownDisk<NorvexDiskStatusInfo>(cluster, entry, skipPublish,
                                            [](const NorvexDiskStatusInfo& info, DiskCapacityCacheEntry& disk) {
                                               disk.capacityUsed = info.capacityUsed;
                                               disk.logicalCapacityUsed = info.logicalCapacityUsed;
                                            });
      break;
   case NorvexEntryTypes::kDiskUsage:
      UpdateKnownDisk<NorvexDiskUsageInfo>(cluster, entry, skipPublish,
                                           [](const NorvexDiskUsageInfo& info, DiskCapacityCacheEntry& disk) {
                                              disk.diskLogicalFSOverhead = info.diskLogicalFSOverhead;
                                              disk.diskBlkAttrOverhead = info.diskBlkAttrOverhead;
                                              disk.diskTransientCapacityUsed = info.diskTransientCapacityUsed;
                                              disk.dgTransientCapacityUsed = info.dgTransientCapacityUsed;
                                           });
      break;
   case NorvexEntryTypes::kHealthStatus: {
      // The UUID may name a capacity disk or a cache device, whose health is that of its whole
      // group. Both maps are searched before the entry is read, so entries of unknown devices cost
      // no read.
      auto disk = _diskCache.find(entry->uuid);
      auto group = _diskGroupCache.find(entry->uuid);
      if (disk == _diskCache.end() && group == _diskGroupCache.end()) {
         break;
      }
      NorvexDiskHealthInfo info;
      if (!read(info)) {
         break;
      }
      if (disk != _diskCache.end()) {
         UpdateDisk(cluster, *disk->second, skipPublish,
                    [&info](DiskCapacityCacheEntry& changed) { changed.healthy = info.healthy; });
      } else {
         // The host needs the group as it was to tell whether its values come in or go out, so the
         // copy must precede the change.
         const DiskGroupCapacityCacheEntry before(*group->second);
         group->second->healthy = info.healthy;
         UpdateHost(cluster, before, *group->second, skipPublish);
      }
      break;
   }
   default:
      break;
   }
}

template <typename Info>
bool HostCapacityTracker::ReadEntry(Info& info, const QUARNUUID& cluster, const NORVEX_EntryHeader* entry) {
   const NORVEX_Status status = info.RetrieveFullEntry(*entry, cluster);
   if (status != NORVEX_OK) {
      // The update is dropped: the caches keep the old values.
      GetLogger()->Log(3, "%1 type: %2 uuid: %3 status: %4", "UponNorvexEntryUpdateOK",
                       NorvexEntryTypeName(entry->type & NORVEX_ENTRY_TYPE_MASK), QuarnUuidToText(entry->uuid),
                       ULK_ReturnStatusToString(status));
   }
   return status == NORVEX_OK;
}

// Looks the disk up first, so the full entry is read only when there is a disk to store it in.
// `store` copies the values that this entry type carries.
template <typename Info, typename Store>
void HostCapacityTracker::UpdateKnownDisk(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry, bool skipPublish,
                                          Store store) {
   auto known = _diskCache.find(entry->uuid);
   Info info;
   if (known != _diskCache.end() && ReadEntry(info, cluster, entry)) {
      UpdateDisk(cluster, *known->second, skipPublish, [&](DiskCapacityCacheEntry& disk) { store(info, disk); });
   }
}

// The flags do not touch the sums; they decide whether the host reports zeros. A repeated value
// therefore needs no check.
void HostCapacityTracker::UpdateNodeFlag(bool& flag, bool value, const QUARNUUID& cluster, bool skipPublish) {
   const bool changed = flag != value;
   flag = value;
   if (changed && !skipPublish) {
      CheckAndPublish(cluster);
   }
}

// Carries one change of a cached disk up to the host. `change` is called only once the group is
// known to be cached; otherwise the disk keeps its old values too.
template <typename Change>
void HostCapacityTracker::UpdateDisk(const QUARNUUID& cluster, DiskCapacityCacheEntry& disk, bool skipPublish,
                                     Change change) {
   std::shared_ptr<DiskGroupCapacityCacheEntry> group = disk.group.lock();
   if (!group || !IsCached(_diskGroupCache, group)) {
      // Its cache device's entry went first: there is no group to carry the change to.
      GetLogger()->Log(3, "%1 uuid: %2 disk group %3 not in cache", "UponNorvexEntryUpdateOK",
                       QuarnUuidToText(disk.uuid), QuarnUuidToText(disk.ssdUuid));
      return;
   }
   // Both copies must be made before `change` runs: the group and the host are corrected by
   // differences, not summed anew.
   const DiskCapacityCacheEntry before(disk);
   const DiskGroupCapacityCacheEntry groupBefore(*group);
   change(disk);
   group->UpdateFromDisk(before, disk);
   UpdateHost(cluster, groupBefore, *group, skipPublish);
}

void HostCapacityTracker::AddDisk(const QUARNUUID& cluster, const std::shared_ptr<DiskCapacityCacheEntry>& disk,
                                  bool skipPublish) {
   // A UUID seen for the first time gets an empty pointer here, which the next step fills. The
   // reference is to the map's own element, so the new group is cached by that assignment.
   std::shared_ptr<DiskGroupCapacityCacheEntry>& group = _diskGroupCache[disk->ssdUuid];
   if (!group) {
      group = std::make_shared<DiskGroupCapacityCacheEntry>();
      group->ssdUuid = disk->ssdUuid;
      NorvexDiskHealthInfo cacheDeviceHealth;
      // Health notifications for this device were dropped while no group had its UUID, so the
      // current state is asked for now.
      cacheDeviceHealth.QueryByUuid(disk->ssdUuid);
      group->healthy = cacheDeviceHealth.healthy;
   }
   NorvexDiskHealthInfo health;
   NorvexDiskStatusInfo status;
   NorvexDiskUsageInfo usage;
   // Likewise for the disk: its health, status and usage may have been reported before it was
   // cached, and without these queries they would be missing until the next change.
   health.QueryByUuid(disk->uuid);
   status.QueryByUuid(disk->uuid);
   usage.QueryByUuid(disk->uuid);
   disk->healthy = health.healthy;
   disk->capacityUsed = status.capacityUsed;
   disk->logicalCapacityUsed = status.logicalCapacityUsed;
   disk->diskLogicalFSOverhead = usage.diskLogicalFSOverhead;
   disk->diskBlkAttrOverhead = usage.diskBlkAttrOverhead;
   disk->diskTransientCapacityUsed = usage.diskTransientCapacityUsed;
   disk->dgTransientCapacityUsed = usage.dgTransientCapacityUsed;
   // UpdateDisk and the removal reach the group through this link, so it is set before the disk
   // becomes visible in the cache.
   disk->group = group;
   _diskCache[disk->uuid] = disk;
   // Taken after a new group has its health but before the disk joins, so the host gains exactly
   // what the disk adds.
   const DiskGroupCapacityCacheEntry before(*group);
   group->AddDisk(disk);
   CountCacheSizes();
   UpdateHost(cluster, before, *group, skipPublish);
}

void HostCapacityTracker::UpdateHost(const QUARNUUID& cluster, const DiskGroupCapacityCacheEntry& before,
                                     const DiskGroupCapacityCacheEntry& after, bool skipPublish) {
   _hostEntry->UpdateFromGroup(before, after);
   if (!skipPublish) {
      CheckAndPublish(cluster);
   }
}

// The cache holds capacity disks only, so its size is the disk count for the absolute limit.
// Change the map before calling this.
void HostCapacityTracker::CheckAndPublish(const QUARNUUID& cluster) {
   _hostEntry->CheckAndPublishHostCapacityEntry(cluster, _diskCache.size());
}

// Only a removed disk entry matters; the removal of other types leaves the caches as they are. The
// UUID is looked up first as a capacity disk, then as a cache device.
void HostCapacityTracker::UponNorvexEntryUpdateNotFound(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry) {
   const std::uint8_t type = entry->type & NORVEX_ENTRY_TYPE_MASK;
   Halvek::Service::Logger* logger = GetLogger();
   if (logger->IsEnabled(6)) {
      logger->Log(6, "%1 type: %2 uuid: %3", "UponNorvexEntryUpdateNotFound", NorvexEntryTypeName(type),
                  QuarnUuidToText(entry->uuid));
   }
   if (type != NorvexEntryTypes::kDisk) {
      return;
   }
   auto disk = _diskCache.find(entry->uuid);
   if (disk != _diskCache.end()) {
      // Keeps the disk alive past the erase, because the group still needs its values to take them
      // out.
      const std::shared_ptr<DiskCapacityCacheEntry> removed = disk->second;
      _diskCache.erase(disk);
      CountCacheSizes();
      std::shared_ptr<DiskGroupCapacityCacheEntry> group = removed->group.lock();
      // If the cache device went first, the group's values have already left the host and there is
      // nothing more to subtract.
      if (group && IsCached(_diskGroupCache, group)) {
         const DiskGroupCapacityCacheEntry before(*group);
         group->RemoveDisk(removed);
         UpdateHost(cluster, before, *group, false);
      }
      return;
   }
   auto group = _diskGroupCache.find(entry->uuid);
   if (group != _diskGroupCache.end()) {
      // Its values leave the host as if it had turned unhealthy.
      DiskGroupCapacityCacheEntry gone(*group->second);
      // A healthy group holding 30 of a host sum of 100 leaves 70; an unhealthy one was not in the
      // sum and changes nothing. The group's disks stay in the disk cache, but UpdateDisk refuses
      // their later changes.
      gone.healthy = false;
      _hostEntry->UpdateFromGroup(*group->second, gone);
      _diskGroupCache.erase(group);
      CountCacheSizes();
      CheckAndPublish(cluster);
      return;
   }
   logger->Log(3, "delete uuid: %1 not in cache", QuarnUuidToText(entry->uuid));
}

// Publishes nothing itself. The host's sums are cleared along with the maps, because later
// differences must start from the same empty state.
void HostCapacityTracker::ResetCapacityCache() {
   _diskCache.clear();
   _diskGroupCache.clear();
   CountCacheSizes();
   _hostEntry->Reset();
}

// Must follow each change of either map. The atomic copies let the sizes be read without touching
// the maps; relaxed order is enough, as they guard no other data.
void HostCapacityTracker::CountCacheSizes() {
   _diskCacheCount.store(_diskCache.size(), std::memory_order_relaxed);
   _diskGroupCacheCount.store(_diskGroupCache.size(), std::memory_order_relaxed);
}

} // namespace QuarnCapacity
