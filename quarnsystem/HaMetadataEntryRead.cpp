/*
 * Fetches the full HA metadata entry behind a header and decodes it into the caller's record,
 * logging either failure with the caller's step name and returning its status.
 */
#include "VmMetadata.h"

#include "NorvexHAMetadata.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Quarn {
namespace PyNorvexUtil {

std::int32_t ReadHaMetadataEntry(Halvek::Service::Logger* logger, const char* step, const NORVEX_EntryHeader* header,
                                 DecodedHAMetadata& record, std::uint32_t* length) {
   QuarnNorvexUtil::FullEntry entry;
   const NORVEX_Status status = NORVEX_FindFullEntryByHeader(header, 0, &exprDefaultAlloc, 1, entry.Out());
   if (status != NORVEX_OK) {
      logger->Log(Halvek::Service::kLogError, "MDMgr : %1: Error retrieving HA metadata: %2", step,
                  ULK_ReturnStatusToString(status));
      return status;
   }
   const ExprMshStatus decoded = record.DecodeAttributeList(entry, kHaMetadataRecordName);
   // The length is read before Reset because it lives in the entry's header. It is reported even
   // when decoding failed, but stays untouched when the fetch failed.
   if (length != nullptr) {
      *length = entry.Length();
   }
   entry.Reset();
   if (decoded != EXPRMSH_OK) {
      logger->Log(Halvek::Service::kLogError, "MDMgr : %1: Error unmarshaling HA metadata: %2", step,
                  ULK_ReturnStatusToString(decoded));
      return decoded;
   }
   return NORVEX_OK;
}

} // namespace PyNorvexUtil
} // namespace Quarn
