// The host's capacity record, kept from the directory's notifications of the host's own
// entries: every capacity disk and disk group is cached, each change is applied as a difference
// to its group and to the host, and the record is published when it has moved far enough or
// enough time has passed.
//
// The caches and counters take no lock: the callers hand in one notification at a time. Only the
// host entry's publication state and the statistics printing are locked.
#pragma once

#include "CapacityCacheEntries.h"
#include "CapacityLogger.h"
#include "CapacityUpdateStats.h"
#include "HostCapacityCacheEntry.h"
#include "halvek/Mutex.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"
#include "norvex/Norvex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace QuarnCapacity {

class HostCapacityTracker {
public:
   // Arms the statistics timer when the new capacity approach is on.
   HostCapacityTracker();
   // Cancels the statistics timer.
   ~HostCapacityTracker();
   HostCapacityTracker(const HostCapacityTracker&) = delete;
   HostCapacityTracker& operator=(const HostCapacityTracker&) = delete;

   // The one entry point: a notification of one of the host's own entries. `entry` is the
   // header and payload (or null), `length` its full length.
   void UponNorvexEntryUpdate(const QUARNUUID& cluster, const QUARNUUID& node, std::uint8_t type,
                              const NORVEX_EntryHeader* entry, std::uint32_t length, NORVEX_Status status);
   void ResetCapacityCache();
   // Rebuilds everything from the directory and publishes once.
   void RestoreCapacityCache(const QUARNUUID& node);
   // Logs the statistics at level 5 and, while the statistics timer exists, arms it again.
   void PrintCapacityStats();

   // Read-only views, for the statistics and for tests.
   std::size_t DiskCacheCount() const { return _diskCacheCount.load(std::memory_order_relaxed); }
   std::size_t DiskGroupCacheCount() const { return _diskGroupCacheCount.load(std::memory_order_relaxed); }
   const std::shared_ptr<HostCapacityCacheEntry>& GetHostEntry() const { return _hostEntry; }
   const CapacityUpdateStats& GetStats() const { return _stats; }
   bool HasStatsTimer() const;

private:
   using DiskCache = std::map<QUARNUUID, std::shared_ptr<DiskCapacityCacheEntry>, QuarnUuidLess>;
   using DiskGroupCache = std::map<QUARNUUID, std::shared_ptr<DiskGroupCapacityCacheEntry>, QuarnUuidLess>;
   // What the statistics timer holds: it may fire while the tracker goes away.
   struct StatsTimerState {
      Halvek::Ref<Halvek::System::Mutex> mutex;
      HostCapacityTracker* tracker = nullptr;  // null once the tracker is gone
      Halvek::Ref<Halvek::System::ScheduledItem> timer;
   };

   void UponNorvexEntryUpdateOK(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry, bool skipPublish);
   void UponNorvexEntryUpdateNotFound(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry);
   void UpdateNodeFlag(bool& flag, bool value, const QUARNUUID& cluster, bool skipPublish);
   void UpdateDiskEntry(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry, bool skipPublish);
   void AddDisk(const QUARNUUID& cluster, const std::shared_ptr<DiskCapacityCacheEntry>& disk, bool skipPublish);
   void UpdateHealth(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry, bool skipPublish);
   // Reads the full entry of a notification; a failure is logged.
   template <typename Info>
   bool ReadEntry(Info& info, const QUARNUUID& cluster, const NORVEX_EntryHeader* entry);
   // A new status or usage of a cached disk; other disks are ignored.
   template <typename Info, typename Store>
   void UpdateKnownDisk(const QUARNUUID& cluster, const NORVEX_EntryHeader* entry, bool skipPublish, Store store);
   // Copies the disk, lets `change` store the new fields, and carries the difference to its
   // group and the host. A disk whose group has left the cache is left alone.
   template <typename Change>
   void UpdateDisk(const QUARNUUID& cluster, DiskCapacityCacheEntry& disk, bool skipPublish, Change change);
   void UpdateHost(const QUARNUUID& cluster, const DiskGroupCapacityCacheEntry& before,
                   const DiskGroupCapacityCacheEntry& after, bool skipPublish);
   void CheckAndPublish(const QUARNUUID& cluster);
   void CountCacheSizes();
   // The caller holds the statistics mutex.
   void ArmStatsTimerLocked();
   void PrintCapacityStatsLocked();

   DiskCache _diskCache;
   DiskGroupCache _diskGroupCache;
   std::atomic<std::size_t> _diskCacheCount{0};
   std::atomic<std::size_t> _diskGroupCacheCount{0};
   std::shared_ptr<HostCapacityCacheEntry> _hostEntry;
   CapacityUpdateStats _stats;
   std::shared_ptr<StatsTimerState> _statsTimer;
};

} // namespace QuarnCapacity
