// The cached capacity disks and disk groups, and how a disk's change moves its group's sums.
#pragma once

#include "norvex/Norvex.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

} // namespace QuarnCapacity
