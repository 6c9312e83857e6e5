/*
 * Keeps the capacity sums of a disk group in step with its disks by applying differences, without
 * adding up all disks again. AddDisk, RemoveDisk and UpdateFromDisk change the sums, and only
 * healthy disks count in them. This works as long as a disk is subtracted with the same values it
 * was added with, so a changed disk has to be passed as it was before and as it is after. Nothing
 * here locks the sums or the disk list; only the live-object counters are atomic.
 */
#include "CapacityCacheEntries.h"

#include <algorithm>
#include <cstring>

namespace QuarnCapacity {

// Compares byte by byte from the first; equal UUIDs give false, as an ordered container needs.
bool QuarnUuidLess::operator()(const QUARNUUID& a, const QUARNUUID& b) const {
   return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) < 0;
}

std::atomic<std::uint32_t> DiskCapacityCacheEntry::sLiveCount{0};
std::atomic<std::uint32_t> DiskGroupCapacityCacheEntry::sLiveCount{0};

DiskCapacityCacheEntry::DiskCapacityCacheEntry() { sLiveCount.fetch_add(1, std::memory_order_relaxed); }
// Written out because a defaulted copy would skip the count while the destructor still lowers it.
// A field added to the class must be added to this list too, or copies silently get its default
// value.
DiskCapacityCacheEntry::DiskCapacityCacheEntry(const DiskCapacityCacheEntry& other)
   : uuid(other.uuid), ssdUuid(other.ssdUuid), group(other.group), dedup(other.dedup), healthy(other.healthy),
     encrypted(other.encrypted), capacity(other.capacity), logicalCapacity(other.logicalCapacity),
     dedupMetadata(other.dedupMetadata), capacityUsed(other.capacityUsed),
     logicalCapacityUsed(other.logicalCapacityUsed), diskLogicalFSOverhead(other.diskLogicalFSOverhead),
     diskBlkAttrOverhead(other.diskBlkAttrOverhead), diskTransientCapacityUsed(other.diskTransientCapacityUsed),
     dgTransientCapacityUsed(other.dgTransientCapacityUsed) {
   // Relaxed order is enough: the counter guards no other data.
   sLiveCount.fetch_add(1, std::memory_order_relaxed);
}
DiskCapacityCacheEntry::~DiskCapacityCacheEntry() { sLiveCount.fetch_sub(1, std::memory_order_relaxed); }
std::uint32_t DiskCapacityCacheEntry::LiveCount() { return sLiveCount.load(std::memory_order_relaxed); }

// The order must match CapacityMember, since the group's sums are indexed by it. The group-wide
// transient use is left out.
CapacityValues DiskCapacityCacheEntry::Values() const {
   return {capacity,      logicalCapacity,     dedupMetadata,       capacityUsed, logicalCapacityUsed,
           diskLogicalFSOverhead, diskBlkAttrOverhead, diskTransientCapacityUsed};
}

DiskGroupCapacityCacheEntry::DiskGroupCapacityCacheEntry() { sLiveCount.fetch_add(1, std::memory_order_relaxed); }
// Copies the shared pointers, not the disks: both groups then refer to the same disk entries.
DiskGroupCapacityCacheEntry::DiskGroupCapacityCacheEntry(const DiskGroupCapacityCacheEntry& other)
   : ssdUuid(other.ssdUuid), disks(other.disks), healthy(other.healthy), values(other.values) {
   sLiveCount.fetch_add(1, std::memory_order_relaxed);
}
DiskGroupCapacityCacheEntry::~DiskGroupCapacityCacheEntry() { sLiveCount.fetch_sub(1, std::memory_order_relaxed); }
std::uint32_t DiskGroupCapacityCacheEntry::LiveCount() { return sLiveCount.load(std::memory_order_relaxed); }

// The loop stops before the transient use. If two disks of a deduplicating group both report a
// group-wide 50, adding each would give 100; taking it from the only disk keeps 50.
void DiskGroupCapacityCacheEntry::AddHealthyDisk(const DiskCapacityCacheEntry& disk, bool onlyDisk) {
   const CapacityValues added = disk.Values();
   for (std::size_t i = 0; i < kPlainMemberCount; ++i) {
      values[i] += added[i];
   }
   // A deduplicating group's transient use is group-wide: its first disk brings it.
   if (!disk.dedup) {
      values[kTransientCapacityUsed] += disk.diskTransientCapacityUsed;
   } else if (onlyDisk) {
      values[kTransientCapacityUsed] = disk.dgTransientCapacityUsed;
   }
}

void DiskGroupCapacityCacheEntry::SubtractHealthyDisk(const DiskCapacityCacheEntry& disk, bool onlyDisk) {
   const CapacityValues taken = disk.Values();
   for (std::size_t i = 0; i < kPlainMemberCount; ++i) {
      values[i] -= taken[i];
   }
   if (!disk.dedup) {
      values[kTransientCapacityUsed] -= disk.diskTransientCapacityUsed;
   } else if (onlyDisk) {
      // While other disks remain, the group-wide value still belongs to them and stays.
      values[kTransientCapacityUsed] = 0;
   }
}

// A disk unhealthy both before and after changes nothing. The disk is already in `disks`, so a
// size of 1 means that it is alone.
void DiskGroupCapacityCacheEntry::UpdateFromDisk(const DiskCapacityCacheEntry& before,
                                                 const DiskCapacityCacheEntry& after) {
   if (before.healthy && after.healthy) {
      const CapacityValues old = before.Values();
      const CapacityValues now = after.Values();
      for (std::size_t i = 0; i < kPlainMemberCount; ++i) {
         // The difference may wrap and still come out right: with a sum of 250 and a disk going
         // from 100 to 70, adding 2^64 - 30 gives 220.
         values[i] += now[i] - old[i];
      }
      if (after.dedup) {
         // Replaced, not added to: each disk of the group reports the same shared figure.
         values[kTransientCapacityUsed] = after.dgTransientCapacityUsed;
      } else {
         values[kTransientCapacityUsed] += after.diskTransientCapacityUsed - before.diskTransientCapacityUsed;
      }
   } else if (before.healthy) {
      SubtractHealthyDisk(before, disks.size() == 1);
   } else if (after.healthy) {
      AddHealthyDisk(after, disks.size() == 1);
   }
}

void DiskGroupCapacityCacheEntry::AddDisk(const std::shared_ptr<DiskCapacityCacheEntry>& disk) {
   // Added before the size is tested, so that 1 means no other disk was there.
   disks.push_back(disk);
   if (disk->healthy) {
      AddHealthyDisk(*disk, disks.size() == 1);
   }
}

void DiskGroupCapacityCacheEntry::RemoveDisk(const std::shared_ptr<DiskCapacityCacheEntry>& disk) {
   // Finds the disk by pointer, not by UUID; another object for the same disk isn't found and
   // changes nothing.
   auto found = std::find(disks.begin(), disks.end(), disk);
   if (found == disks.end()) {
      return;
   }
   disks.erase(found);
   // An unhealthy disk's values are not in the sums; the group-wide transient use goes with
   // the last disk.
   if (disk->healthy) {
      SubtractHealthyDisk(*disk, disks.empty());
   }
}

} // namespace QuarnCapacity
