// A cluster in the directory stand-in for the resync summary: disks in disk groups with their
// write statistics, objects whose configuration trees hold syncing components, and queued
// intents. UUIDs are made from a family byte and a number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NorvexRecordEncoder.h"
#include "SyncingObjectsSummary.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnVexo.h"

#include <gtest/gtest.h>

namespace QuarnTest {

// The family goes into byte 0 and the number, high byte first, into the last four.
// ComponentUuid(200) therefore starts with cc and ends in c8, and equal numbers of different
// families never collide.
inline QUARNUUID FamilyUuid(std::uint8_t family, std::uint32_t n) {
   QUARNUUID uuid = Norvex::Test::UuidFromText("00000000-0000-4000-8000-000000000000");
   uuid.bytes[0] = family;
   uuid.bytes[12] = static_cast<std::uint8_t>(n >> 24);
   uuid.bytes[13] = static_cast<std::uint8_t>(n >> 16);
   uuid.bytes[14] = static_cast<std::uint8_t>(n >> 8);
   uuid.bytes[15] = static_cast<std::uint8_t>(n);
   return uuid;
}

inline QUARNUUID DiskUuid(std::uint32_t n) { return FamilyUuid(0xd1, n); }
// Also the UUID of the group's cache device: PutDisk names it in the disk entry and PutGroupWrites
// stores the status under it, which is how a disk leads to its group's statistics.
inline QUARNUUID GroupUuid(std::uint32_t n) { return FamilyUuid(0xc9, n); }
inline QUARNUUID NodeUuid(std::uint32_t n) { return FamilyUuid(0xe0, n); }
inline QUARNUUID ObjectUuid(std::uint32_t n) { return FamilyUuid(0x0b, n); }
inline QUARNUUID ComponentUuid(std::uint32_t n) { return FamilyUuid(0xcc, n); }
inline std::string Text(const QUARNUUID& uuid) { return Norvex::Test::UuidToText(uuid); }

constexpr std::uint32_t kRepairFlag = 0x00010000;
constexpr std::uint32_t kEvacuateFlag = 0x00020000;

// The defaults describe a component that counts as active, has the repair reason and reports no
// estimate of its own. Tests change single fields from there.
struct SyncingComponent {
   std::uint32_t disk = 0;
   std::uint64_t bytes = 0;
   bool suspended = false;
   // When false, the flags are absent from the tree, which differs from flags of value 0.
   bool hasFlags = true;
   std::uint32_t flags = kRepairFlag;
   bool hasEta = false;
   std::uint32_t eta = 0;
   std::uint8_t kind = 7;
   std::uint64_t state = 6;
};

// The letters are those used in the worked figures of the estimate tests. R, T and D are averages
// per second; S less U is the free room in the buffer.
struct GroupWrites {
   std::uint64_t recoveryWrite = 0;  // R
   std::uint64_t totalWrite = 0;     // T
   std::uint64_t bufferSize = 0;     // S
   std::uint64_t bufferUsage = 0;    // U
   std::uint64_t destage = 0;        // D
};

using SlackItem = Quarn::PyQuarnMOProviderUtil::NorvexSlackSpaceResyncItem;

// A DISK entry owned by the node, naming its group's cache device.
inline void PutDisk(std::uint32_t disk, std::uint32_t group, std::uint32_t node) {
   // Starts from a zeroed record so that the fields not set here have a defined value when
   // encoded.
   NorvexDiskEntry record = ZeroNorvexRecord<NorvexDiskEntry>();
   record.ssdUuid = GroupUuid(group);
   // The owning node is what the summary reports as the host of components on this disk.
   Norvex::Test::PutEntry(QUARNUUID{}, NorvexEntryTypes::kDisk, DiskUuid(disk), NodeUuid(node),
                          EncodeNorvexRecord(record));
}

inline void PutGroupWrites(std::uint32_t group, const GroupWrites& writes) {
   NorvexDiskStatus record = ZeroNorvexRecord<NorvexDiskStatus>();
   record.dgAvgRecWriteBytesPerSec = writes.recoveryWrite;
   record.dgAvgTotalWriteBytesPerSec = writes.totalWrite;
   record.writeBufferSize = writes.bufferSize;
   record.writeBufferUsage = writes.bufferUsage;
   record.dgAvgDataDestageBytesSec = writes.destage;
   // Storing a group again replaces its statistics, which the table of estimate cases relies on.
   Norvex::Test::PutEntry(QUARNUUID{}, NorvexEntryTypes::kDiskStatus, GroupUuid(group), NodeUuid(0),
                          EncodeNorvexRecord(record));
}

// Components are numbered object * 100 + place; the tree's root node comes first.
inline void PutObject(std::uint32_t object, const std::vector<SyncingComponent>& components) {
   std::vector<Norvex::Test::VexoNode> nodes(1);
   nodes[0].kind = 1;
   std::uint32_t place = 0;
   for (const SyncingComponent& component : components) {
      Norvex::Test::VexoNode node;
      node.kind = component.kind;
      // The first component of object 2 is number 200. Beyond 100 components the numbers would run
      // into those of the next object.
      node.uuid = ComponentUuid(object * 100 + place++);
      node.diskUuid = DiskUuid(component.disk);
      node.state = component.state;
      // Set for each component, so 0 bytes to sync is stored as a value and not as a missing one.
      node.hasBytesToSync = true;
      node.bytesToSync = component.bytes;
      node.hasFlags = component.hasFlags;
      node.flags = component.flags;
      node.hasRecoveryEta = component.hasEta;
      node.recoveryEta = component.eta;
      node.resyncSuspended = component.suspended;
      nodes.push_back(node);
   }
   Norvex::Test::PutEntry(QUARNUUID{}, 13, ObjectUuid(object), NodeUuid(0),
                          Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", nodes));
}

inline void PutQueuedIntents(std::uint32_t entry, const std::vector<SlackItem>& items, bool ownerHealthy = true) {
   Quarn::PyQuarnMOProviderUtil::NorvexSlackSpaceResyncBytes record{};
   record.numEntries = static_cast<std::uint32_t>(items.size());
   // The record holds a fixed array, so the copy stops at its size even for a longer list.
   for (std::size_t i = 0; i < items.size() && i < EXPR_CUSTOM_LIST_ITEMS; ++i) {
      record.items[i] = items[i];
   }
   char buffer[1024];
   // Goes in as the capacity of the buffer and comes back as the encoded size, which bounds the
   // payload below.
   std::uint32_t length = sizeof buffer;
   EXPECT_EQ(ExprMsh_MshSingleStructure(Quarn::PyQuarnMOProviderUtil::kNorvexSlackSpaceResyncBytesTable,
                                        Quarn::PyQuarnMOProviderUtil::kNorvexSlackSpaceResyncBytesName, &record,
                                        &length, buffer),
             EXPRMSH_OK);
   // The entry number gives both the UUID and the owning node, so entries stay distinct. With an
   // unhealthy owner the summary skips the entry.
   Norvex::Test::PutEntry(QUARNUUID{}, 55, FamilyUuid(0x55, entry), NodeUuid(entry), std::string(buffer, length),
                          ownerHealthy);
}

} // namespace QuarnTest
