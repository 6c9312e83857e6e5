/*
 * Fetches one directory entry, decodes its payload and copies selected fields into the reader.
 * Both lookups, by UUID and by a notification's header, end in TakeEntry, which calls the derived
 * reader's TakeFields only after a good decode and then frees the entry. A failure at any stage
 * goes to Warn and leaves the fields as they were. The template's bodies live here, so the
 * instantiations at the end have to name each record type in use.
 */
#include "NorvexEntryInfo.h"

#include "SubscrMgr.h"
#include "garvo/Warning.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>

// Spreads a UUID into the sixteen arguments QUARN_UUID_FORMAT expects. The macro's argument is
// evaluated sixteen times, so it should be a plain variable.
#define QUARN_UUID_BYTES(u)                                                                                        \
   (u).bytes[0], (u).bytes[1], (u).bytes[2], (u).bytes[3], (u).bytes[4], (u).bytes[5], (u).bytes[6], (u).bytes[7], \
      (u).bytes[8], (u).bytes[9], (u).bytes[10], (u).bytes[11], (u).bytes[12], (u).bytes[13], (u).bytes[14],      \
      (u).bytes[15]
#define QUARN_UUID_FORMAT "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx"

namespace QuarnCapacity {

template <typename Record>
NORVEX_Status NORVEXEntryInfo<Record>::QueryByUuid(const QUARNUUID& uuid) {
   NORVEX_Query query;
   // Gives the fields that are not set below a defined value.
   std::memset(&query, 0, sizeof query);
   query.owner = QUARN_UUID_SELF;
   query.uuid = uuid;
   query.type = _entryType;
   // Virtual, because the health reader asks with NORVEX_QUERY_REMOTE_WAIT instead of
   // NORVEX_QUERY_REMOTE.
   query.flags = QueryFlags();
   NORVEX_EntryHeader* full = nullptr;
   const NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &full);
   if (status != NORVEX_OK) {
      Warn(kQuerying, uuid, status);
      return status;
   }
   // From here TakeEntry owns the entry and frees it, so the caller must not touch it again.
   return TakeEntry(full, uuid);
}

template <typename Record>
NORVEX_Status NORVEXEntryInfo<Record>::RetrieveFullEntry(const NORVEX_EntryHeader& header, const QUARNUUID& cluster) {
   NORVEX_EntryHeader* full = nullptr;
   const NORVEX_Status status =
      NORVEX_FindFullEntryByHeaderForCluster(&header, 0, &exprDefaultAlloc, 0, &full, &cluster);
   if (status != NORVEX_OK) {
      Warn(kRetrieving, header.uuid, status);
      return status;
   }
   return TakeEntry(full, header.uuid);
}

template <typename Record>
NORVEX_Status NORVEXEntryInfo<Record>::TakeEntry(NORVEX_EntryHeader* full, const QUARNUUID& uuid) {
   DecodedNorvexRecord<Record> record;
   const NORVEX_Status status = record.Decode(full);
   if (status == EXPRMSH_OK) {
      // The entry is freed below and the record ends with this function, so TakeFields has to copy
      // values and keep no pointer into either.
      TakeFields(*full, record.Get());
   } else {
      Warn(kUnmarshalling, uuid, status);
   }
   // Reached after a failed decode too, so neither path leaks the entry.
   exprDefaultAlloc.free(&exprDefaultAlloc, full);
   return status;
}

template <typename Record>
void NORVEXEntryInfo<Record>::Warn(Stage stage, const QUARNUUID& uuid, std::int32_t status) const {
   const char* type = NorvexEntryTypeName(_entryType);
   const char* text = ULK_ReturnStatusToString(status);
   // The stage tells a failed lookup from an entry that was found but could not be decoded.
   switch (stage) {
   case kQuerying:
      Warning("Error querying %s for " QUARN_UUID_FORMAT ": %s\n", type, QUARN_UUID_BYTES(uuid), text);
      break;
   case kRetrieving:
      Warning("Error retrieving full %s for " QUARN_UUID_FORMAT ": %s\n", type, QUARN_UUID_BYTES(uuid), text);
      break;
   case kUnmarshalling:
      Warning("Error unmarshalling %s for " QUARN_UUID_FORMAT ": %s\n", type, QUARN_UUID_BYTES(uuid), text);
      break;
   }
}

// The wording names the health entry itself, so the entry type's name is not looked up.
void NorvexDiskHealthInfo::Warn(Stage stage, const QUARNUUID& uuid, std::int32_t status) const {
   const char* text = ULK_ReturnStatusToString(status);
   switch (stage) {
   case kQuerying:
      Warning("Failed to query health entry for disk " QUARN_UUID_FORMAT ": %s\n", QUARN_UUID_BYTES(uuid), text);
      break;
   case kRetrieving:
      Warning("Failed to retrieve full health entry for disk " QUARN_UUID_FORMAT ": %s\n", QUARN_UUID_BYTES(uuid),
              text);
      break;
   case kUnmarshalling:
      Warning("Failed to unmarshall health entry for disk " QUARN_UUID_FORMAT ": %s\n", QUARN_UUID_BYTES(uuid), text);
      break;
   }
}

void NorvexDiskEntryInfo::TakeFields(const NORVEX_EntryHeader& entry, const NorvexDiskEntry& record) {
   // The UUID comes from the entry's header, the other fields from the decoded record.
   uuid = entry.uuid;
   isSsd = record.isSsd;
   // Any scope other than 0 counts: 1 and 2 both give true.
   dedup = record.dedupScope != 0;
   encrypted = record.isEncrypted;
   ssdUuid = record.ssdUuid;
   capacity = record.capacity;
   logicalCapacity = record.logicalCapacity;
   dedupMetadata = record.dedupMetadata;
}

void NorvexDiskStatusInfo::TakeFields(const NORVEX_EntryHeader&, const NorvexDiskStatus& record) {
   capacityUsed = record.capacityUsed;
   logicalCapacityUsed = record.logicalCapacityUsed;
}

void NorvexDiskUsageInfo::TakeFields(const NORVEX_EntryHeader&, const NorvexDiskUsage& record) {
   diskLogicalFSOverhead = record.diskLogicalFSOverhead;
   diskBlkAttrOverhead = record.diskBlkAttrOverhead;
   diskTransientCapacityUsed = record.diskTransientCapacityUsed;
   dgTransientCapacityUsed = record.dgTransientCapacityUsed;
}

void NorvexDiskHealthInfo::TakeFields(const NORVEX_EntryHeader&, const NorvexHealthStatusEntry& record) {
   // One of the unhealthy flags is enough to make the disk unhealthy; bits outside that mask are
   // ignored.
   healthy = (record.healthFlags & NorvexHealthStatusEntry::kUnhealthyFlags) == 0;
}

void NorvexNodeTypeInfo::TakeFields(const NORVEX_EntryHeader&, const NorvexNodeEntry& record) {
   nodeFlag = (record.flags & NorvexNodeEntry::kNoCapacity) != 0;
}

void NorvexNodeDecommissionInfo::TakeFields(const NORVEX_EntryHeader&, const NorvexDecomStateEntry& record) {
   // Only state 0 gives false; kDecomStateDecommissioned, which is 6, gives true.
   decommissioning = record.decomState != 0;
}

// A reader for a new record type needs its own line here, or its template methods will be missing
// at link time.
template class NORVEXEntryInfo<NorvexDiskEntry>;
template class NORVEXEntryInfo<NorvexDiskStatus>;
template class NORVEXEntryInfo<NorvexDiskUsage>;
template class NORVEXEntryInfo<NorvexHealthStatusEntry>;
template class NORVEXEntryInfo<NorvexNodeEntry>;
template class NORVEXEntryInfo<NorvexDecomStateEntry>;

} // namespace QuarnCapacity
