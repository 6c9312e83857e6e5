/*
 * Defines the constant tables that drive marshalling of the directory payload records, together
 * with each record's name; nothing here runs by itself. A table row takes its offset from the
 * struct at compile time, so the rows follow a member wherever it moves. Such a move would
 * silently change the layout, so the assertions after each table pin chosen members to fixed byte
 * offsets and stop the build instead. The header's lookup functions pick table and name by record
 * type, and DecodedNorvexRecord uses the same table both to decode a payload and to release the
 * result.
 */
#include "NorvexEntryRecords.h"

#include <cstddef>

// The member name is used twice, for offsetof and as the row's text, so renaming a struct member
// also changes the string held in the table. The type code is given by hand and nothing checks it
// against the member's C++ type; change both together.
#define NORVEX_FIELD(Record, code, field) {code, offsetof(Record, field), 0, #field, {0, 0, 0, 0}}
// Callers pass a table on as a bare pointer, which loses the array's length, so this row has to
// come last to mark the end.
#define NORVEX_TABLE_END {0, 0, 0, nullptr, {0, 0, 0, 0}}
// The condition is checked while compiling and costs nothing at run time; the message names the
// record and the member that moved.
#define NORVEX_AT(Record, field, offset) static_assert(offsetof(Record, field) == offset, #Record " layout: " #field)

// NorvexDiskEntry
#define F(code, field) NORVEX_FIELD(NorvexDiskEntry, code, field)
const char kNorvexDiskEntryName[] = "NorvexDiskEntry";
// The size counts 26 members plus the end row and is repeated in the header's extern declaration.
// A new member needs its row before the end row and both sizes raised; with one row too many the
// build fails, but a size set too large only adds further zero rows.
const ExprMshAttrDesc kNorvexDiskEntryTable[27] = {
   F(EXPR_TYPE_UINT64, capacity),          F(EXPR_TYPE_UINT64, iops),
   F(EXPR_TYPE_INT64, iopsWritePenalty),   F(EXPR_TYPE_UINT64, throughput),
   F(EXPR_TYPE_INT64, throughputWritePenalty), F(EXPR_TYPE_UINT64, latency),
   F(EXPR_TYPE_UINT64, latencyDeviation),  F(EXPR_TYPE_UINT32, reliabilityBase),
   F(EXPR_TYPE_UINT32, reliabilityExponent), F(EXPR_TYPE_UINT64, mtbf),
   F(EXPR_TYPE_UINT64, l2CacheCapacity),   F(EXPR_TYPE_UINT64, l1CacheCapacity),
   F(EXPR_TYPE_BOOL, isSsd),               F(EXPR_TYPE_UUID, ssdUuid),
   F(EXPR_TYPE_STRING, volumeName),        F(EXPR_TYPE_UINT32, formatVersion),
   F(EXPR_TYPE_STRING, devName),           F(EXPR_TYPE_UINT64, ssdCapacity),
   F(EXPR_TYPE_UINT64, qexMuxGroup),       F(EXPR_TYPE_BOOL, isAllFlash),
   F(EXPR_TYPE_UINT64, maxComponents),     F(EXPR_TYPE_UINT64, logicalCapacity),
   F(EXPR_TYPE_UINT64, physDiskCapacity),  F(EXPR_TYPE_UINT32, dedupScope),
   F(EXPR_TYPE_UINT64, dedupMetadata),     F(EXPR_TYPE_BOOL, isEncrypted),
   NORVEX_TABLE_END,
};
#undef F
// Members without an assertion are held in place by their neighbours: iops, for instance, has to
// fill bytes 8 to 15 between capacity and this one.
NORVEX_AT(NorvexDiskEntry, iopsWritePenalty, 16);
// The two 32-bit reliability values share one 8-byte slot, at 56 and 60, so mtbf follows at 64
// without padding.
NORVEX_AT(NorvexDiskEntry, reliabilityBase, 56);
NORVEX_AT(NorvexDiskEntry, reliabilityExponent, 60);
NORVEX_AT(NorvexDiskEntry, mtbf, 64);
NORVEX_AT(NorvexDiskEntry, l1CacheCapacity, 80);
NORVEX_AT(NorvexDiskEntry, isSsd, 88);
// The flag at 88 takes one byte and a byte array needs no alignment, so without the seven bytes of
// padding0 the UUID would start at 89.
NORVEX_AT(NorvexDiskEntry, ssdUuid, 96);
NORVEX_AT(NorvexDiskEntry, volumeName, 112);
NORVEX_AT(NorvexDiskEntry, formatVersion, 120);
// This holds only with 8-byte pointers: volumeName fills 112 to 119, formatVersion and padding1
// fill 120 to 127. With 4-byte pointers formatVersion would already sit at 116 and the build would
// stop.
NORVEX_AT(NorvexDiskEntry, devName, 128);
NORVEX_AT(NorvexDiskEntry, ssdCapacity, 136);
NORVEX_AT(NorvexDiskEntry, qexMuxGroup, 144);
NORVEX_AT(NorvexDiskEntry, isAllFlash, 152);
NORVEX_AT(NorvexDiskEntry, maxComponents, 160);
NORVEX_AT(NorvexDiskEntry, logicalCapacity, 168);
NORVEX_AT(NorvexDiskEntry, physDiskCapacity, 176);
NORVEX_AT(NorvexDiskEntry, dedupScope, 184);
NORVEX_AT(NorvexDiskEntry, dedupMetadata, 192);
NORVEX_AT(NorvexDiskEntry, isEncrypted, 200);

// NorvexDiskStatus
#define F(field) NORVEX_FIELD(NorvexDiskStatus, EXPR_TYPE_UINT64, field)
// The 32-bit members need their own type code, because the shorthand above fixes the code to 64
// bits.
#define F32(field) NORVEX_FIELD(NorvexDiskStatus, EXPR_TYPE_UINT32, field)
const char kNorvexDiskStatusName[] = "NorvexDiskStatus";
// 32 members and the end row. estTimeToFailure is spelled out in full because it is the one signed
// member of this record.
const ExprMshAttrDesc kNorvexDiskStatusTable[33] = {
   F(capacityUsed),
   F(l2CacheUsed),
   F(l1CacheUsed),
   F32(writeConsolidationRatio),
   F(avgReadsPerSecond),
   F(avgWritesPerSecond),
   F(avgThroughPutUsed),
   F(avgReadServiceTime),
   F(avgReadQueueTime),
   F(avgWriteServiceTime),
   F(avgWriteQueueTime),
   F(avgDiskReadsPerSec),
   F(avgDiskWritesPerSec),
   F(avgSSDReadsPerSec),
   F(avgSSDWritesPerSec),
   NORVEX_FIELD(NorvexDiskStatus, EXPR_TYPE_INT64, estTimeToFailure),
   F32(numDataComponents),
   F(logicalCapacityUsed),
   F(physDiskCapacityUsed),
   F(pendingWrite),
   F(pendingDelete),
   F(dgPendingWrite),
   F(dgPendingDelete),
   F(dgLogicalCapacityUsed),
   F(dgAvgDataDestageBytesSec),
   F(dgAvgZeroDestageBytesSec),
   F(dgAvgResyncReadBytesPerSec),
   F(dgAvgTotalReadBytesPerSec),
   F(dgAvgRecWriteBytesPerSec),
   F(dgAvgTotalWriteBytesPerSec),
   F(writeBufferSize),
   F(writeBufferUsage),
   NORVEX_TABLE_END,
};
#undef F
#undef F32
NORVEX_AT(NorvexDiskStatus, writeConsolidationRatio, 24);
// The ratio ends at byte 28; the compiler adds four bytes so that this 64-bit member is aligned.
// The struct has no explicit padding here, so the assertion is what records the gap.
NORVEX_AT(NorvexDiskStatus, avgReadsPerSecond, 32);
NORVEX_AT(NorvexDiskStatus, estTimeToFailure, 120);
NORVEX_AT(NorvexDiskStatus, numDataComponents, 128);
NORVEX_AT(NorvexDiskStatus, logicalCapacityUsed, 136);
NORVEX_AT(NorvexDiskStatus, dgLogicalCapacityUsed, 184);
// Last member: the record's data ends at byte 256, and a member added anywhere before this one
// shifts it and fails here.
NORVEX_AT(NorvexDiskStatus, writeBufferUsage, 248);

// NorvexDiskUsage
#define F(field) NORVEX_FIELD(NorvexDiskUsage, EXPR_TYPE_UINT64, field)
const char kNorvexDiskUsageName[] = "NorvexDiskUsage";
// 21 members and the end row; the one 32-bit member is written out because the shorthand stands
// for 64-bit ones.
const ExprMshAttrDesc kNorvexDiskUsageTable[22] = {
   F(capacityReserved),
   F(iopsReserved),
   F(throughPutReserved),
   F(l2CacheReserved),
   F(l1CacheReserved),
   F(addressSpaceSize),
   F(nsAddressSpaceSize),
   NORVEX_FIELD(NorvexDiskUsage, EXPR_TYPE_UINT32, numTotalComponents),
   F(physCapacityUsed),
   F(logicalCapacityReserved),
   F(physDiskCapacityReserved),
   F(logicalCapacityRequested),
   F(dgLogicalCapacityRequested),
   F(physDiskCapacityRequested),
   F(diskLogicalFSOverhead),
   F(dgLogicalFSOverhead),
   F(dgPhysicalFSOverhead),
   F(diskBlkAttrOverhead),
   F(dgBlkAttrOverhead),
   F(dgTransientCapacityUsed),
   F(diskTransientCapacityUsed),
   NORVEX_TABLE_END,
};
#undef F
NORVEX_AT(NorvexDiskUsage, numTotalComponents, 56);
// Four bytes of alignment follow the 32-bit count at 56, so this lands on 64 and not on 60.
NORVEX_AT(NorvexDiskUsage, physCapacityUsed, 64);
NORVEX_AT(NorvexDiskUsage, diskLogicalFSOverhead, 112);
NORVEX_AT(NorvexDiskUsage, diskBlkAttrOverhead, 136);
// In this last pair the dg member comes before the disk one, the reverse of the overhead pairs
// above. Both have the same type, so swapping them would still compile without these two
// assertions.
NORVEX_AT(NorvexDiskUsage, dgTransientCapacityUsed, 152);
NORVEX_AT(NorvexDiskUsage, diskTransientCapacityUsed, 160);

// NorvexHealthStatusEntry
const char kNorvexHealthStatusEntryName[] = "NorvexHealthStatusEntry";
const ExprMshAttrDesc kNorvexHealthStatusEntryTable[4] = {
   NORVEX_FIELD(NorvexHealthStatusEntry, EXPR_TYPE_UINT32, healthFlags),
   NORVEX_FIELD(NorvexHealthStatusEntry, EXPR_TYPE_UINT64, timestamp),
   NORVEX_FIELD(NorvexHealthStatusEntry, EXPR_TYPE_UINT32, healthReason),
   NORVEX_TABLE_END,
};
// healthFlags ends at byte 4 and the 64-bit timestamp is aligned up to 8.
NORVEX_AT(NorvexHealthStatusEntry, timestamp, 8);
NORVEX_AT(NorvexHealthStatusEntry, healthReason, 16);

// NorvexNodeEntry
#define F(field) NORVEX_FIELD(NorvexNodeEntry, EXPR_TYPE_UINT32, field)
const char kNorvexNodeEntryName[] = "NorvexNodeEntry";
// Six 32-bit members and the end row; with equal sizes there are no gaps, so member n, counted
// from zero, sits at 4 * n.
const ExprMshAttrDesc kNorvexNodeEntryTable[7] = {
   F(majorVersionNum),           F(minorVersionNum),           F(flags),
   F(requiredQuarnMajorVersion), F(requiredQuarnMinorVersion), F(numVexoOwnerServers),
   NORVEX_TABLE_END,
};
#undef F
NORVEX_AT(NorvexNodeEntry, flags, 8);
// The sixth member, 5 * 4 = 20.
NORVEX_AT(NorvexNodeEntry, numVexoOwnerServers, 20);

// NorvexDecomStateEntry
#define F(code, field) NORVEX_FIELD(NorvexDecomStateEntry, code, field)
const char kNorvexDecomStateEntryName[] = "NorvexDecomStateEntry";
// affObjList and auditReport refer to storage outside the struct, so a decoded record has to be
// released through this table, as DecodedNorvexRecord does, and not merely dropped.
const ExprMshAttrDesc kNorvexDecomStateEntryTable[14] = {
   F(EXPR_TYPE_UINT32, decomState),
   F(EXPR_TYPE_UINT32, decomJobType),
   F(EXPR_TYPE_UUID, decomJobUuid),
   F(EXPR_TYPE_UINT32, progress),
   F(EXPR_TYPE_LIST, affObjList),
   F(EXPR_TYPE_UINT32, errorCode),
   F(EXPR_TYPE_UINT32, updateNum),
   F(EXPR_TYPE_UINT32, majorVersion),
   F(EXPR_TYPE_TEXT, auditReport),
   F(EXPR_TYPE_UINT32, numObjectsEvacuated),
   F(EXPR_TYPE_UINT32, totalObjectstoEvacuate),
   F(EXPR_TYPE_UINT64, bytesToSyncRemaining),
   F(EXPR_TYPE_UINT64, totalBytesToSync),
   NORVEX_TABLE_END,
};
#undef F
NORVEX_AT(NorvexDecomStateEntry, decomJobUuid, 8);
NORVEX_AT(NorvexDecomStateEntry, progress, 24);
NORVEX_AT(NorvexDecomStateEntry, affObjList, 32);
// The list starts at 32 and must take 16 bytes, so this also notices a change in the size of
// ExprMshList.
NORVEX_AT(NorvexDecomStateEntry, errorCode, 48);
NORVEX_AT(NorvexDecomStateEntry, majorVersion, 56);
// majorVersion ends at 60, and the pointer is aligned up to 64.
NORVEX_AT(NorvexDecomStateEntry, auditReport, 64);
NORVEX_AT(NorvexDecomStateEntry, numObjectsEvacuated, 72);
NORVEX_AT(NorvexDecomStateEntry, totalObjectstoEvacuate, 76);
NORVEX_AT(NorvexDecomStateEntry, bytesToSyncRemaining, 80);
NORVEX_AT(NorvexDecomStateEntry, totalBytesToSync, 88);

// NorvexTARSKObjectEntry
const char kNorvexTARSKObjectEntryName[] = "NorvexTARSKObjectEntry";
const ExprMshAttrDesc kNorvexTARSKObjectEntryTable[6] = {
   NORVEX_FIELD(NorvexTARSKObjectEntry, EXPR_TYPE_UUID, diskUuid),
   NORVEX_FIELD(NorvexTARSKObjectEntry, EXPR_TYPE_UUID, compositeUuid),
   NORVEX_FIELD(NorvexTARSKObjectEntry, EXPR_TYPE_UINT64, capacityUsed),
   NORVEX_FIELD(NorvexTARSKObjectEntry, EXPR_TYPE_UINT64, physCapacityUsed),
   NORVEX_FIELD(NorvexTARSKObjectEntry, EXPR_TYPE_UINT32, dedupUniquenessMetric),
   NORVEX_TABLE_END,
};
// Two 16-byte UUIDs back to back put the first 64-bit counter at 32, already aligned.
NORVEX_AT(NorvexTARSKObjectEntry, compositeUuid, 16);
NORVEX_AT(NorvexTARSKObjectEntry, capacityUsed, 32);
NORVEX_AT(NorvexTARSKObjectEntry, physCapacityUsed, 40);
NORVEX_AT(NorvexTARSKObjectEntry, dedupUniquenessMetric, 48);
