// The payload record of the directory's decommission state entries (NODE_DECOM_STATE for the
// host, DISK_DECOM_STATE for a disk being removed), and its marshalling descriptor table.
#pragma once

#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"

#include <cstdint>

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

// Thirteen rows and the closing row of zeros.
extern const ExprMshAttrDesc kNorvexDecomStateEntryTable[14];
extern const char kNorvexDecomStateEntryName[];

// The payload bound of an entry with this many affected objects.
std::uint32_t NorvexDecomStateEntryBufferSize(std::uint32_t affectedObjects);

// Found by the kernel-control library's typed entry look-ups.
inline const ExprMshAttrDesc* DescriptorTableOf(const NorvexDecomStateEntry&) { return kNorvexDecomStateEntryTable; }
inline const char* RecordNameOf(const NorvexDecomStateEntry&) { return kNorvexDecomStateEntryName; }
