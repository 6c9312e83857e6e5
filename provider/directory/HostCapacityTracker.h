// The host's capacity record, kept from the directory's notifications of the host's own
// entries: every capacity disk and disk group is cached, each change is applied as a difference
// to its group and to the host, and the record is published when it has moved far enough or
// enough time has passed.
//
// The caches and counters take no lock: the callers hand in one notification at a time. Only the
// host entry's publication state and the statistics printing are locked.
#pragma once

#include "halvek/Logger.h"
#include "halvek/Mutex.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"
#include "norvex/Norvex.h"
#include "ulkctl/QuarnHostCapacity.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace QuarnCapacity {

// The eight totals, in this order.
enum CapacityMember : std::size_t {
   kCapacity,
   kLogicalCapacity,
   kDedupMetadata,
   kCapacityUsed,
   kLogicalCapacityUsed,
   kDiskLogicalFSOverhead,
   kDiskBlkAttrOverhead,
   kTransientCapacityUsed,
   kCapacityMemberCount
};
// The members a disk adds to its group as they are; the transient use has rules of its own.
constexpr std::size_t kPlainMemberCount = kTransientCapacityUsed;
// Sums and differences wrap modulo 2^64.
using CapacityValues = std::array<std::uint64_t, kCapacityMemberCount>;

// The tracker's logger, process-wide; the provider's factory sets it. Until then the default.
void SetLogger(Halvek::Service::Logger* logger);
Halvek::Service::Logger* GetLogger();

// Orders UUIDs for the caches.
struct QuarnUuidLess {
   bool operator()(const QUARNUUID& a, const QUARNUUID& b) const;
};

class DiskGroupCapacityCacheEntry;

// One capacity disk.
class DiskCapacityCacheEntry {
public:
   DiskCapacityCacheEntry();
   DiskCapacityCacheEntry(const DiskCapacityCacheEntry& other);
   DiskCapacityCacheEntry& operator=(const DiskCapacityCacheEntry& other) = default;
   ~DiskCapacityCacheEntry();
   // Live objects, temporary copies included.
   static std::uint32_t LiveCount();

   // The first seven members of the value set; the eighth is the disk's own transient use.
   CapacityValues Values() const;

   QUARNUUID uuid{};
   QUARNUUID ssdUuid{};
   std::weak_ptr<DiskGroupCapacityCacheEntry> group;
   bool dedup = false;
   bool healthy = true;
   bool encrypted = false;
   // DISK
   std::uint64_t capacity = 0;
   std::uint64_t logicalCapacity = 0;
   std::uint64_t dedupMetadata = 0;
   // DISK_STATUS
   std::uint64_t capacityUsed = 0;
   std::uint64_t logicalCapacityUsed = 0;
   // DISK_USAGE
   std::uint64_t diskLogicalFSOverhead = 0;
   std::uint64_t diskBlkAttrOverhead = 0;
   std::uint64_t diskTransientCapacityUsed = 0;
   std::uint64_t dgTransientCapacityUsed = 0;

private:
   static std::atomic<std::uint32_t> sLiveCount;
};

// One disk group, named by its cache device.
class DiskGroupCapacityCacheEntry {
public:
   DiskGroupCapacityCacheEntry();
   DiskGroupCapacityCacheEntry(const DiskGroupCapacityCacheEntry& other);
   DiskGroupCapacityCacheEntry& operator=(const DiskGroupCapacityCacheEntry& other) = default;
   ~DiskGroupCapacityCacheEntry();
   static std::uint32_t LiveCount();

   // The group's sums from a disk's change; `before` is the disk as it was.
   void UpdateFromDisk(const DiskCapacityCacheEntry& before, const DiskCapacityCacheEntry& after);
   void AddDisk(const std::shared_ptr<DiskCapacityCacheEntry>& disk);
   void RemoveDisk(const std::shared_ptr<DiskCapacityCacheEntry>& disk);

   QUARNUUID ssdUuid{};
   std::vector<std::shared_ptr<DiskCapacityCacheEntry>> disks;  // in order of adding
   bool healthy = true;
   CapacityValues values{};

private:
   // A healthy disk's values join or leave the sums; `onlyDisk`: no other disk shares the
   // group's transient use.
   void AddHealthyDisk(const DiskCapacityCacheEntry& disk, bool onlyDisk);
   void SubtractHealthyDisk(const DiskCapacityCacheEntry& disk, bool onlyDisk);

   static std::atomic<std::uint32_t> sLiveCount;
};

// The host's totals and its publication state.
class HostCapacityCacheEntry : public std::enable_shared_from_this<HostCapacityCacheEntry> {
public:
   HostCapacityCacheEntry();

   // The host's sums from a group's change; `before` is the group as it was.
   void UpdateFromGroup(const DiskGroupCapacityCacheEntry& before, const DiskGroupCapacityCacheEntry& after);
   // Zeros while the node contributes no capacity or is being decommissioned; in the order of
   // the published record.
   UlkCtl::Quarn::NorvexHostCapacity GetHostCapacity() const;
   // `diskCount` capacity disks make the absolute limit.
   bool ShouldPublish(const UlkCtl::Quarn::NorvexHostCapacity& values, std::size_t diskCount);
   // Queues the values for publication when they have moved far enough; one work item publishes.
   void CheckAndPublishHostCapacityEntry(const QUARNUUID& cluster, std::size_t diskCount);
   // The work item: publishes what is pending until nothing is.
   void PublishHostCapacityEntry(const QUARNUUID& cluster);
   // Everything but the node UUID, the scheduled flag and the publication count.
   void Reset();

   std::uint32_t GetPublicationCount();
   // The values of the last publication that counts.
   UlkCtl::Quarn::NorvexHostCapacity GetLastPublished();

   CapacityValues values{};
   bool nodeFlag = false;
   bool decomFlag = false;

private:
   Halvek::Ref<Halvek::System::Mutex> _mutex;
   QUARNUUID _nodeUuid{};
   UlkCtl::Quarn::NorvexHostCapacity _pending{};
   bool _pendingFlag = false;
   bool _scheduled = false;
   bool _record = false;
   UlkCtl::Quarn::NorvexHostCapacity _lastPublished{};
   std::int64_t _lastPublicationTime = 0;  // seconds since the epoch
   std::uint32_t _publicationCount = 0;
};

// The tracker's timing statistics: six entry kinds by three outcomes, each a histogram of 16
// buckets of 100 us bounds 1, 2, 4 .. 16384 and beyond.
class CapacityUpdateStats {
public:
   static constexpr int kKinds = 6;
   static constexpr int kOutcomes = 3;
   static constexpr int kBuckets = 16;
   enum Outcome { kOk, kNotFound, kEoverflow };

   static int KindOf(std::uint8_t entryType);
   static int BucketOf(std::int64_t duration100us);
   void Count(int kind, int outcome, std::int64_t duration100us);
   void CountOverflow() { _overflowCount.fetch_add(1, std::memory_order_relaxed); }

   // The table and the overflow line of the printed text.
   std::string FormatHistogram() const;
   std::uint32_t GetOverflowCount() const { return _overflowCount.load(std::memory_order_relaxed); }
   std::uint32_t GetCount(int kind, int outcome, int bucket) const;

private:
   struct Cell {
      std::array<std::atomic<std::uint32_t>, kBuckets> counts{};
      std::atomic<bool> used{false};
   };
   std::array<std::array<Cell, kOutcomes>, kKinds> _cells;
   std::atomic<std::uint32_t> _overflowCount{0};
};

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
