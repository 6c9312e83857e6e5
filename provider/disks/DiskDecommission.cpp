// The directory side of a running disk removal: finding the host's disk decommission entry,
// and aborting or cancelling the removal by rewriting that entry.
#include "QuarnSystemUlkProvider.h"

#include "DiskDecomEntryQuery.h"
#include "NorvexDecomStateEntry.h"
#include "NorvexUtil.h"
#include "PoolBlockingScope.h"
#include "ostra/cluster-services.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>
#include <vector>

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;
using UlkCtl::Quarn::QuarnUtil;

namespace {

constexpr int kEntryReadAttempts = 3;

} // namespace

bool QuarnSystemUlkProvider::NORVEXGetDiskDecomEntry(QUARNUUID& disk) {
   NORVEX_Query query;
   InitDiskDecomEntryQuery(query);
   NorvexEntryBuffer headerOnly(NORVEX_HEADER_SIZE);
   NORVEX_Status status = NORVEX_FindEntry(&query, 0, headerOnly.Header(), NORVEX_HEADER_SIZE);
   if (status != NORVEX_OK) {
      _logger->Log(3, "Failed to get decommission state entry header: %1", ULK_ReturnStatusToString(status));
      return false;
   }
   // The object manager rewrites the entry meanwhile; a grown entry is read again in full, and
   // never more than the buffer holds is decoded.
   std::uint32_t payloadLength = headerOnly.Header()->length;
   NorvexEntryBuffer whole(NORVEX_HEADER_SIZE + payloadLength);
   for (int attempt = 0;; ++attempt) {
      status = NORVEX_FindEntry(&query, 0, whole.Header(), whole.Size());
      if (status == NORVEX_OK && whole.Header()->length > payloadLength) {
         status = ULK_EOVERFLOW;
      }
      if (status != ULK_EOVERFLOW || attempt == kEntryReadAttempts - 1) {
         break;
      }
      payloadLength = whole.Header()->length;
      whole = NorvexEntryBuffer(NORVEX_HEADER_SIZE + payloadLength);
   }
   if (status != NORVEX_OK) {
      _logger->Log(3, "Failed to get decommission state entry: %1", ULK_ReturnStatusToString(status));
      return false;
   }
   disk = whole.Header()->uuid;
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   status = ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, whole.Payload(),
                                        whole.Header()->length, kNorvexDecomStateEntryName, &record);
   if (status != EXPRMSH_OK) {
      _logger->Log(3, "Failed to unmarshal NORVEX decommission state entry: %1", ULK_ReturnStatusToString(status));
      return false;
   }
   const std::uint32_t state = record.decomState;
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   return state != kDecomStateFailed && state != kDecomStateDecommissioned;
}

std::int32_t QuarnSystemUlkProvider::UpdateDiskDecomEntry(const QUARNUUID& disk) {
   QuarnNorvexUtil::NorvexUtil norvexUtil;
   Halvek::Ref<NORVEXContext> context = new NORVEXContext(_logger.GetPtr(), this);
   const std::string uuidText = QuarnUtil::QuarnUuidToString(disk);
   _logger->Log(5, "Trying to update decommission state entry in NORVEX.");

   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   NORVEX_EntryHeader* found = nullptr;
   if (QuarnUtil::FindDiskDecommEntryWithoutCleanup(disk, &found, &record)) {
      if (record.decomState != 0) {
         record.decomState = IsDecomCancelRequestUnderstood() ? kDecomStateCancelRequested : 0;
      }
      _logger->Log(5, "Disk decom state changed to %1", record.decomState);
      _logger->Log(5, "Abort disk decommissioning for UUID: %1", uuidText);
   } else {
      // What the library leaves in the record when it finds nothing is not relied on.
      std::memset(&record, 0, sizeof record);
   }

   const std::int32_t status = WriteDecomStateEntry(record, disk, kDiskDecomStateEntryType, context.GetPtr(),
                                                    "Failed to update decommission state entry in NORVEX: %1");
   if (found != nullptr) {
      ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
      exprDefaultAlloc.free(&exprDefaultAlloc, found);
   }
   return status;
}

void QuarnSystemUlkProvider::AbortRunningDiskDecom(std::uint64_t generation, Brask::MethodFault* reason,
                                                   const char* abortLog, const char* notFoundLog) {
   // A late abort of a removal that has ended must not wait for another abort's rewrite.
   {
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      if (!IsDiskDecomAbortableLocked(generation)) {
         return;
      }
   }
   // Another abort's rewrite, and this one's, last as long as the directory's retries, which
   // need a free pool thread.
   PoolBlockingScope blocking;
   // Held until the entry is rewritten, so that the removal can neither end nor the next one
   // start between the check and the rewrite.
   AutoLock<Mutex> abortGuard(*_diskDecomAbortLock);
   if (!SetDiskDecomFault(generation, reason)) {
      return;
   }
   if (abortLog != nullptr) {
      _logger->Log(4, abortLog);
   }
   QUARNUUID disk;
   std::memset(&disk, 0, sizeof disk);
   if (NORVEXGetDiskDecomEntry(disk)) {
      UpdateDiskDecomEntry(disk);
   } else {
      _logger->Log(5, notFoundLog);
   }
}

void QuarnSystemUlkProvider::CancelDiskDecom() { CancelDiskDecomRun(kAnyDiskDecom); }

void QuarnSystemUlkProvider::DiskDecomAbortHandler() { TimeOutDiskDecomRun(kAnyDiskDecom); }

void QuarnSystemUlkProvider::CancelDiskDecomRun(std::uint64_t generation) {
   AbortRunningDiskDecom(generation, Halvek::Ref<Brask::MethodFault>(new Brask::Fault::RequestCanceled()).GetPtr(),
                         "Cancelling in-progress disk decommissing operation",
                         "No disk decommission operation found Skipping NORVEX abort handler");
}

void QuarnSystemUlkProvider::TimeOutDiskDecomRun(std::uint64_t generation) {
   AbortRunningDiskDecom(generation, Halvek::Ref<Brask::MethodFault>(new Ostra::Fault::Timedout()).GetPtr(), nullptr,
                         "No disk decommission operation found.  Skipping NORVEX abort handler");
}

} // namespace Nerra
