// Readers of one directory entry of the host for the capacity tracker: each finds the entry,
// decodes its record and keeps the fields the tracker needs. A failure is reported through the
// utility library's warnings and leaves the reader's defaults.
#pragma once

#include "NorvexEntryRecords.h"
#include "norvex/Norvex.h"

#include <cstdint>

namespace QuarnCapacity {

template <typename Record>
class NORVEXEntryInfo {
public:
   explicit NORVEXEntryInfo(std::uint8_t entryType) : _entryType(entryType) {}
   virtual ~NORVEXEntryInfo() = default;

   // The entry of this UUID that the local node owns; 0 or the failing status.
   virtual NORVEX_Status QueryByUuid(const QUARNUUID& uuid);
   // The full entry a notification's header names, in that cluster; 0 or the failing status.
   virtual NORVEX_Status RetrieveFullEntry(const NORVEX_EntryHeader& header, const QUARNUUID& cluster);
   virtual void TakeFields(const NORVEX_EntryHeader& entry, const Record& record) = 0;

protected:
   enum Stage { kQuerying, kRetrieving, kUnmarshalling };
   virtual std::uint8_t QueryFlags() const { return NORVEX_QUERY_REMOTE; }
   virtual void Warn(Stage stage, const QUARNUUID& uuid, std::int32_t status) const;

private:
   // Decodes a full entry from the default allocator and frees it.
   NORVEX_Status TakeEntry(NORVEX_EntryHeader* full, const QUARNUUID& uuid);

   std::uint8_t _entryType;
};

class NorvexDiskEntryInfo : public NORVEXEntryInfo<NorvexDiskEntry> {
public:
   NorvexDiskEntryInfo() : NORVEXEntryInfo(NorvexEntryTypes::kDisk) {}
   void TakeFields(const NORVEX_EntryHeader& entry, const NorvexDiskEntry& record) override;

   QUARNUUID uuid{};
   bool isSsd = false;
   bool dedup = false;
   bool encrypted = false;
   QUARNUUID ssdUuid{};
   std::uint64_t capacity = 0;
   std::uint64_t logicalCapacity = 0;
   std::uint64_t dedupMetadata = 0;
};

class NorvexDiskStatusInfo : public NORVEXEntryInfo<NorvexDiskStatus> {
public:
   NorvexDiskStatusInfo() : NORVEXEntryInfo(NorvexEntryTypes::kDiskStatus) {}
   void TakeFields(const NORVEX_EntryHeader& entry, const NorvexDiskStatus& record) override;

   std::uint64_t capacityUsed = 0;
   std::uint64_t logicalCapacityUsed = 0;
};

class NorvexDiskUsageInfo : public NORVEXEntryInfo<NorvexDiskUsage> {
public:
   NorvexDiskUsageInfo() : NORVEXEntryInfo(NorvexEntryTypes::kDiskUsage) {}
   void TakeFields(const NORVEX_EntryHeader& entry, const NorvexDiskUsage& record) override;

   std::uint64_t diskLogicalFSOverhead = 0;
   std::uint64_t diskBlkAttrOverhead = 0;
   std::uint64_t diskTransientCapacityUsed = 0;
   std::uint64_t dgTransientCapacityUsed = 0;
};

class NorvexDiskHealthInfo : public NORVEXEntryInfo<NorvexHealthStatusEntry> {
public:
   NorvexDiskHealthInfo() : NORVEXEntryInfo(NorvexEntryTypes::kHealthStatus) {}
   void TakeFields(const NORVEX_EntryHeader& entry, const NorvexHealthStatusEntry& record) override;

   bool healthy = true;

protected:
   std::uint8_t QueryFlags() const override { return NORVEX_QUERY_REMOTE_WAIT; }
   void Warn(Stage stage, const QUARNUUID& uuid, std::int32_t status) const override;
};

class NorvexNodeTypeInfo : public NORVEXEntryInfo<NorvexNodeEntry> {
public:
   NorvexNodeTypeInfo() : NORVEXEntryInfo(NorvexEntryTypes::kNode) {}
   void TakeFields(const NORVEX_EntryHeader& entry, const NorvexNodeEntry& record) override;

   // The node contributes no capacity.
   bool nodeFlag = false;
};

class NorvexNodeDecommissionInfo : public NORVEXEntryInfo<NorvexDecomStateEntry> {
public:
   NorvexNodeDecommissionInfo() : NORVEXEntryInfo(NorvexEntryTypes::kNodeDecomState) {}
   void TakeFields(const NORVEX_EntryHeader& entry, const NorvexDecomStateEntry& record) override;

   // Decommissioning or decommissioned.
   bool decommissioning = false;
};

} // namespace QuarnCapacity
