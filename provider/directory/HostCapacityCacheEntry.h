// The host's totals and their publication: when the record goes out, and the one work item
// that publishes it. Only the publication state is locked, never during the publication call.
#pragma once

#include "CapacityCacheEntries.h"
#include "halvek/Mutex.h"
#include "halvek/Ref.h"
#include "norvex/Norvex.h"
#include "ulkctl/QuarnHostCapacity.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QuarnCapacity {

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

} // namespace QuarnCapacity
