// The host's own directory entries that the capacity tracker follows, put into the directory
// stand-in with chosen values, and their changes handed to a tracker as the directory's
// callbacks would. Used by the tracker's tests, its benchmark and the demonstration.
#pragma once

#include "HostCapacityTracker.h"
#include "NorvexEntryRecords.h"
#include "NorvexRecordEncoder.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnHostCapacity.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace QuarnTest {

class CapacityHost {
public:
   CapacityHost(const QUARNUUID& node, const QUARNUUID& cluster) : _node(node), _cluster(cluster) {}

   // A UUID of its own for each (kind, number): kind 'c' cache devices, 'd' capacity disks.
   static QUARNUUID Uuid(char kind, std::uint32_t number) {
      QUARNUUID uuid{};
      uuid.bytes[0] = 0x52;
      uuid.bytes[1] = static_cast<std::uint8_t>(kind);
      std::memcpy(uuid.bytes + 12, &number, sizeof number);
      return uuid;
   }

   const QUARNUUID& Node() const { return _node; }
   const QUARNUUID& Cluster() const { return _cluster; }

   // Makes the directory stand-in this host's: empty, delivering on the caller's thread.
   void TakeDirectory() const {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      Norvex::Test::SetSelfUuid(_node);
      Norvex::Test::SetLocalCluster(_cluster);
   }
   // The host's three options of the "QUARN" group that decide a publication.
   static void SetOption(const std::string& name, long long value) {
      Sim::SetSetting("ulkctl.advopt.QUARN." + name, std::to_string(value));
   }
   static void SetPublicationOptions(long long timeoutSeconds, long long thresholdPercent, long long absoluteValue) {
      SetOption("hostCapacityUpdateTimeout", timeoutSeconds);
      SetOption("hostCapacityUpdateThreshold", thresholdPercent);
      SetOption("hostCapacityUpdateAbsoluteValue", absoluteValue);
   }

   template <typename Record>
   NORVEX_EntryHeader Put(std::uint8_t type, const QUARNUUID& uuid, const Record& record) {
      return Norvex::Test::PutEntry(_cluster, type, uuid, _node, EncodeNorvexRecord(record));
   }

   NORVEX_EntryHeader PutDisk(const QUARNUUID& disk, const QUARNUUID& cacheDevice, std::uint64_t capacity,
                              std::uint64_t logicalCapacity = 0, std::uint64_t dedupMetadata = 0,
                              std::uint32_t dedupScope = 0) {
      NorvexDiskEntry record = ZeroNorvexRecord<NorvexDiskEntry>();
      record.capacity = capacity;
      record.logicalCapacity = logicalCapacity;
      record.dedupMetadata = dedupMetadata;
      record.dedupScope = dedupScope;
      record.ssdUuid = cacheDevice;
      return Put(NorvexEntryTypes::kDisk, disk, record);
   }
   NORVEX_EntryHeader PutCacheDevice(const QUARNUUID& device, std::uint64_t capacity) {
      NorvexDiskEntry record = ZeroNorvexRecord<NorvexDiskEntry>();
      record.capacity = capacity;
      record.isSsd = true;
      return Put(NorvexEntryTypes::kDisk, device, record);
   }
   NORVEX_EntryHeader PutDiskStatus(const QUARNUUID& disk, std::uint64_t capacityUsed,
                                    std::uint64_t logicalCapacityUsed = 0) {
      NorvexDiskStatus record = ZeroNorvexRecord<NorvexDiskStatus>();
      record.capacityUsed = capacityUsed;
      record.logicalCapacityUsed = logicalCapacityUsed;
      return Put(NorvexEntryTypes::kDiskStatus, disk, record);
   }
   NORVEX_EntryHeader PutDiskUsage(const QUARNUUID& disk, std::uint64_t logicalFSOverhead,
                                   std::uint64_t blkAttrOverhead, std::uint64_t diskTransient,
                                   std::uint64_t groupTransient) {
      NorvexDiskUsage record = ZeroNorvexRecord<NorvexDiskUsage>();
      record.diskLogicalFSOverhead = logicalFSOverhead;
      record.diskBlkAttrOverhead = blkAttrOverhead;
      record.diskTransientCapacityUsed = diskTransient;
      record.dgTransientCapacityUsed = groupTransient;
      return Put(NorvexEntryTypes::kDiskUsage, disk, record);
   }
   NORVEX_EntryHeader PutHealth(const QUARNUUID& disk, std::uint32_t healthFlags) {
      NorvexHealthStatusEntry record = ZeroNorvexRecord<NorvexHealthStatusEntry>();
      record.healthFlags = healthFlags;
      return Put(NorvexEntryTypes::kHealthStatus, disk, record);
   }
   NORVEX_EntryHeader PutNode(std::uint32_t flags) {
      NorvexNodeEntry record = ZeroNorvexRecord<NorvexNodeEntry>();
      record.flags = flags;
      return Put(NorvexEntryTypes::kNode, _node, record);
   }
   NORVEX_EntryHeader PutNodeDecomState(std::uint32_t state) {
      NorvexDecomStateEntry record = ZeroNorvexRecord<NorvexDecomStateEntry>();
      record.decomState = state;
      return Put(NorvexEntryTypes::kNodeDecomState, _node, record);
   }
   bool Remove(const NORVEX_EntryHeader& header) {
      return Norvex::Test::RemoveEntry(_cluster, header.type, header.uuid, header.owner);
   }

   // The change of one entry, as the provider's callback hands it on.
   void Notify(QuarnCapacity::HostCapacityTracker& tracker, const NORVEX_EntryHeader& header,
               NORVEX_Status status = NORVEX_OK) const {
      tracker.UponNorvexEntryUpdate(_cluster, _node, header.type, &header, NORVEX_HEADER_SIZE + header.length, status);
   }
   // A subscription's state change or lost notifications, which carry no entry.
   void NotifyStatus(QuarnCapacity::HostCapacityTracker& tracker, std::uint8_t type, NORVEX_Status status) const {
      tracker.UponNorvexEntryUpdate(_cluster, _node, type, nullptr, 0, status);
   }

   // The host capacity entry as last published, zeros when there is none.
   UlkCtl::Quarn::NorvexHostCapacity StoredCapacity() const {
      UlkCtl::Quarn::NorvexHostCapacity capacity{};
      for (const Norvex::Test::StoredEntry& entry : Norvex::Test::Entries()) {
         if (entry.header.type == UlkCtl::Quarn::kQuarnHostCapacityEntryType &&
             std::memcmp(entry.header.uuid.bytes, _node.bytes, 16) == 0) {
            ExprMsh_UmshSingleStructure(&exprDefaultAlloc, UlkCtl::Quarn::kNorvexHostCapacityTable,
                                        entry.payload.data(), static_cast<std::uint32_t>(entry.payload.size()),
                                        UlkCtl::Quarn::kNorvexHostCapacityName, &capacity);
         }
      }
      return capacity;
   }

private:
   QUARNUUID _node;
   QUARNUUID _cluster;
};

} // namespace QuarnTest
