// The one write of a decommission state entry of the host's (its own node entry, or one of its
// disks' entries): marshal the record behind a header and block until the directory confirms.
#include "QuarnSystemUlkProvider.h"

#include "NorvexDecomStateEntry.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

namespace {

// The first disk format version whose object manager understands a cancel request.
constexpr std::uint32_t kCancelRequestMinDiskVersion = 7;

} // namespace

bool QuarnSystemUlkProvider::IsDecomCancelRequestUnderstood() {
   using UlkCtl::Quarn::QuarnUtil;
   return QuarnUtil::GetMaxDiskVersionInCluster() >= kCancelRequestMinDiskVersion &&
          QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_DECOM_CANCEL_REQUEST);
}

std::int32_t QuarnSystemUlkProvider::WriteDecomStateEntry(NorvexDecomStateEntry& record, const QUARNUUID& uuid,
                                                          std::uint8_t type, NORVEXContext* context,
                                                          const char* writeFailureLog) {
   std::uint32_t length = NorvexDecomStateEntryBufferSize(record.affObjList.count);
   NorvexEntryBuffer entry(NORVEX_HEADER_SIZE + length);
   std::int32_t status = ExprMsh_MshSingleStructure(kNorvexDecomStateEntryTable, kNorvexDecomStateEntryName, &record,
                                                    &length, entry.Payload());
   if (status == EXPRMSH_BUFFER_TOO_SMALL) {
      // Long affected-object names outgrow the usual bound; the marshaller said what it needs,
      // and a cancel request must not be lost to that.
      entry = NorvexEntryBuffer(NORVEX_HEADER_SIZE + length);
      status = ExprMsh_MshSingleStructure(kNorvexDecomStateEntryTable, kNorvexDecomStateEntryName, &record, &length,
                                          entry.Payload());
   }
   if (status != EXPRMSH_OK) {
      _logger->Log(3, "Failed to marshal NORVEX decommission state entry: %1", ULK_ReturnStatusToString(status));
      return status;
   }
   NORVEX_EntryHeader* header = entry.Header();
   header->uuid = uuid;
   header->owner = QUARN_UUID_SELF;
   header->type = type & NORVEX_ENTRY_TYPE_MASK;
   header->length = length;
   status = NORVEXUpdateEntry(header, &QuarnSystemUlkProvider::NORVEXDecomEntryUpdated, context);
   if (status != 0) {
      _logger->Log(3, writeFailureLog, ULK_ReturnStatusToString(status));
   }
   return status;
}

} // namespace Nerra
