// The payload records of the directory entries the provider reads and writes, each with its
// marshalling descriptor table. Every reader uses these tables; none keeps a copy of its own.
#pragma once

#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"

#include <cstdint>
#include <cstring>

// Directory entry types whose payloads are these records.
namespace NorvexEntryTypes {
constexpr std::uint8_t kNode = 3;
constexpr std::uint8_t kDisk = 4;
constexpr std::uint8_t kHealthStatus = 7;
constexpr std::uint8_t kTarskObject = 12;
constexpr std::uint8_t kDiskUsage = 15;
constexpr std::uint8_t kDiskStatus = 16;
constexpr std::uint8_t kNodeDecomState = 24;
constexpr std::uint8_t kDiskDecomState = 34;
constexpr std::uint8_t kHostCapacity = 62;
} // namespace NorvexEntryTypes

// A UUID is a plain 16-byte array, so the fields after a one-byte flag or a 32-bit value need
// explicit padding to land where the marshalled layout puts them.
struct NorvexDiskEntry {
   std::uint64_t capacity;
   std::uint64_t iops;
   std::int64_t iopsWritePenalty;
   std::uint64_t throughput;
   std::int64_t throughputWritePenalty;
   std::uint64_t latency;
   std::uint64_t latencyDeviation;
   std::uint32_t reliabilityBase;
   std::uint32_t reliabilityExponent;
   std::uint64_t mtbf;
   std::uint64_t l2CacheCapacity;
   std::uint64_t l1CacheCapacity;
   bool isSsd;
   std::uint8_t padding0[7];
   QUARNUUID ssdUuid;
   char* volumeName;
   std::uint32_t formatVersion;
   std::uint32_t padding1;
   char* devName;
   std::uint64_t ssdCapacity;
   std::uint64_t qexMuxGroup;
   bool isAllFlash;
   std::uint8_t padding2[7];
   std::uint64_t maxComponents;
   std::uint64_t logicalCapacity;
   std::uint64_t physDiskCapacity;
   std::uint32_t dedupScope;
   std::uint32_t padding3;
   std::uint64_t dedupMetadata;
   bool isEncrypted;
};

struct NorvexDiskStatus {
   std::uint64_t capacityUsed;
   std::uint64_t l2CacheUsed;
   std::uint64_t l1CacheUsed;
   std::uint32_t writeConsolidationRatio;
   std::uint64_t avgReadsPerSecond;
   std::uint64_t avgWritesPerSecond;
   std::uint64_t avgThroughPutUsed;
   std::uint64_t avgReadServiceTime;
   std::uint64_t avgReadQueueTime;
   std::uint64_t avgWriteServiceTime;
   std::uint64_t avgWriteQueueTime;
   std::uint64_t avgDiskReadsPerSec;
   std::uint64_t avgDiskWritesPerSec;
   std::uint64_t avgSSDReadsPerSec;
   std::uint64_t avgSSDWritesPerSec;
   std::int64_t estTimeToFailure;
   std::uint32_t numDataComponents;
   std::uint64_t logicalCapacityUsed;
   std::uint64_t physDiskCapacityUsed;
   std::uint64_t pendingWrite;
   std::uint64_t pendingDelete;
   std::uint64_t dgPendingWrite;
   std::uint64_t dgPendingDelete;
   std::uint64_t dgLogicalCapacityUsed;
   std::uint64_t dgAvgDataDestageBytesSec;
   std::uint64_t dgAvgZeroDestageBytesSec;
   std::uint64_t dgAvgResyncReadBytesPerSec;
   std::uint64_t dgAvgTotalReadBytesPerSec;
   std::uint64_t dgAvgRecWriteBytesPerSec;
   std::uint64_t dgAvgTotalWriteBytesPerSec;
   std::uint64_t writeBufferSize;
   std::uint64_t writeBufferUsage;
};

struct NorvexDiskUsage {
   std::uint64_t capacityReserved;
   std::uint64_t iopsReserved;
   std::uint64_t throughPutReserved;
   std::uint64_t l2CacheReserved;
   std::uint64_t l1CacheReserved;
   std::uint64_t addressSpaceSize;
   std::uint64_t nsAddressSpaceSize;
   std::uint32_t numTotalComponents;
   std::uint64_t physCapacityUsed;
   std::uint64_t logicalCapacityReserved;
   std::uint64_t physDiskCapacityReserved;
   std::uint64_t logicalCapacityRequested;
   std::uint64_t dgLogicalCapacityRequested;
   std::uint64_t physDiskCapacityRequested;
   std::uint64_t diskLogicalFSOverhead;
   std::uint64_t dgLogicalFSOverhead;
   std::uint64_t dgPhysicalFSOverhead;
   std::uint64_t diskBlkAttrOverhead;
   std::uint64_t dgBlkAttrOverhead;
   std::uint64_t dgTransientCapacityUsed;
   std::uint64_t diskTransientCapacityUsed;
};

// A disk is healthy when none of the bits in kUnhealthyFlags is set.
struct NorvexHealthStatusEntry {
   static constexpr std::uint32_t kUnhealthyFlags = 0x70;
   std::uint32_t healthFlags;
   std::uint64_t timestamp;
   std::uint32_t healthReason;
};

// Flag kNoCapacity: the node contributes no capacity.
struct NorvexNodeEntry {
   static constexpr std::uint32_t kNoCapacity = 0x2;
   std::uint32_t majorVersionNum;
   std::uint32_t minorVersionNum;
   std::uint32_t flags;
   std::uint32_t requiredQuarnMajorVersion;
   std::uint32_t requiredQuarnMinorVersion;
   std::uint32_t numVexoOwnerServers;
};

struct NorvexDecomStateEntry {
   std::uint32_t decomState;
   std::uint32_t decomJobType;
   QUARNUUID decomJobUuid;
   std::uint32_t progress;
   ExprMshList affObjList;
   std::uint32_t errorCode;
   std::uint32_t updateNum;
   std::uint32_t majorVersion;
   char* auditReport;
   std::uint32_t numObjectsEvacuated;
   std::uint32_t totalObjectstoEvacuate;
   std::uint64_t bytesToSyncRemaining;
   std::uint64_t totalBytesToSync;
};

struct NorvexTARSKObjectEntry {
   QUARNUUID diskUuid;
   QUARNUUID compositeUuid;
   std::uint64_t capacityUsed;
   std::uint64_t physCapacityUsed;
   std::uint32_t dedupUniquenessMetric;
};

// Each table ends with a row of zeros.
extern const ExprMshAttrDesc kNorvexDiskEntryTable[27];
extern const ExprMshAttrDesc kNorvexDiskStatusTable[33];
extern const ExprMshAttrDesc kNorvexDiskUsageTable[22];
extern const ExprMshAttrDesc kNorvexHealthStatusEntryTable[4];
extern const ExprMshAttrDesc kNorvexNodeEntryTable[7];
extern const ExprMshAttrDesc kNorvexDecomStateEntryTable[14];
extern const ExprMshAttrDesc kNorvexTARSKObjectEntryTable[6];

extern const char kNorvexDiskEntryName[];
extern const char kNorvexDiskStatusName[];
extern const char kNorvexDiskUsageName[];
extern const char kNorvexHealthStatusEntryName[];
extern const char kNorvexNodeEntryName[];
extern const char kNorvexDecomStateEntryName[];
extern const char kNorvexTARSKObjectEntryName[];

// The table and record name of a record, found by argument-dependent lookup (the kernel-control
// library's typed entry look-ups use them too).
#define NORVEX_RECORD_LOOKUPS(Record)                                                                              \
   inline const ExprMshAttrDesc* DescriptorTableOf(const Record&) { return k##Record##Table; }                    \
   inline const char* RecordNameOf(const Record&) { return k##Record##Name; }
NORVEX_RECORD_LOOKUPS(NorvexDiskEntry)
NORVEX_RECORD_LOOKUPS(NorvexDiskStatus)
NORVEX_RECORD_LOOKUPS(NorvexDiskUsage)
NORVEX_RECORD_LOOKUPS(NorvexHealthStatusEntry)
NORVEX_RECORD_LOOKUPS(NorvexNodeEntry)
NORVEX_RECORD_LOOKUPS(NorvexDecomStateEntry)
NORVEX_RECORD_LOOKUPS(NorvexTARSKObjectEntry)
#undef NORVEX_RECORD_LOOKUPS

// A record decoded from a payload and released with its table when it goes.
template <typename Record>
class DecodedNorvexRecord {
public:
   DecodedNorvexRecord() { std::memset(&_record, 0, sizeof _record); }
   ~DecodedNorvexRecord() { Release(); }
   DecodedNorvexRecord(const DecodedNorvexRecord&) = delete;
   DecodedNorvexRecord& operator=(const DecodedNorvexRecord&) = delete;

   // The payload is what follows the entry header; its length is the header's.
   ExprMshStatus Decode(const void* payload, std::uint32_t length) {
      Release();
      const ExprMshStatus status = ExprMsh_UmshSingleStructure(&exprDefaultAlloc, DescriptorTableOf(_record), payload,
                                                               length, RecordNameOf(_record), &_record);
      _decoded = status == EXPRMSH_OK;
      return status;
   }
   ExprMshStatus Decode(const NORVEX_EntryHeader* entry) {
      return Decode(reinterpret_cast<const char*>(entry) + NORVEX_HEADER_SIZE, entry->length);
   }
   const Record& Get() const { return _record; }

private:
   void Release() {
      if (_decoded) {
         ExprMsh_DeallocStructure(&exprDefaultAlloc, DescriptorTableOf(_record), &_record);
      }
      std::memset(&_record, 0, sizeof _record);
      _decoded = false;
   }

   Record _record;
   bool _decoded = false;
};
