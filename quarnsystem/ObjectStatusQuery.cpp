// The status of one object from its configuration-status entry, and the owner-transfer test.
#include "ObjectStatusBits.h"
#include "NorvexEntryScopes.h"
#include "PyNorvexUtil.h"
#include "QuarnConfigurationPolicyStateRecord.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using Halvek::Service::kLogInfo;
using Halvek::Service::kLogVerbose;
using Halvek::Service::kLogWarning;

// Starts from a zeroed query, so fields not set here stay zero; the two flags widen the lookup
// beyond entries this node owns.
NORVEX_Query ObjectQuery(uint8_t type, const QUARNUUID& object) {
   NORVEX_Query query{};
   query.uuid = object;
   query.type = type;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   return query;
}

void LogSummary(const std::string& uuidText, bool deleted, bool compliant, bool accessible, bool apd, bool pdl) {
   GetLogger()->Log(kLogVerbose, "Object UUID: %1, compliant: %2, accessible: %3, deleted: %4, apd: %5, pdl: %6",
                    uuidText, compliant, accessible, deleted, apd, pdl);
}

} // namespace

bool IsVexoOwnerTransferInProgress(QUARNUUID objectUuid) {
   NORVEX_Query query = ObjectQuery(QuarnObjectStatusBits::kVexoOwnerCandidateEntryType, objectUuid);
   NORVEX_EntryHeader header{};
   // The header is only a buffer for the lookup. Any status other than NORVEX_OK, a failed lookup
   // included, counts as no transfer.
   return NORVEX_FindEntry(&query, 0, &header, sizeof header) == NORVEX_OK;
}

void QueryVEXOObjectStatus(QUARNUUID objectUuid, bool& deleted, bool& compliant, bool& accessible, bool& apd,
                           bool& pdl) {
   const std::string uuidText = UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(objectUuid);
   // Clearing the four outputs first means the early returns below hand back false for each flag
   // they don't set. `deleted` is left alone because it is also an input.
   compliant = accessible = apd = pdl = false;
   // The deleted check reads no configuration-status entry. Without an owner transfer, `deleted`
   // stays true and apd and pdl are both raised; during one, the missing entry is taken as
   // temporary and the object is reported as compliant and accessible.
   if (deleted) {
      if (!IsVexoOwnerTransferInProgress(objectUuid)) {
         GetLogger()->Log(kLogInfo, "Object %1 deleted.", uuidText);
         apd = pdl = true;
         return;
      }
      GetLogger()->Log(kLogInfo, "Object %1 VEXO owner transfer in progress.", uuidText);
      deleted = false;
      accessible = compliant = true;
      LogSummary(uuidText, deleted, compliant, accessible, apd, pdl);
      return;
   }

   NORVEX_Query query = ObjectQuery(QuarnObjectStatusBits::kConfigStatusEntryType, objectUuid);
   QuarnNorvexUtil::FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, entry.Out());
   if (status != NORVEX_OK) {
      GetLogger()->Log(kLogWarning, "Object %1 not found in NORVEX with error %2", uuidText,
                       ULK_ReturnStatusToString(status));
      // Only a missing entry means the object may be gone; a failed lookup says nothing of it.
      if (status == NORVEX_NOT_FOUND) {
         deleted = true;
         // With `deleted` now true, the nested call takes the branch at the top, which returns on
         // both of its paths, so the recursion goes one level deep.
         QueryVEXOObjectStatus(objectUuid, deleted, compliant, accessible, apd, pdl);
      }
      return;
   }
   // The entry exists but its contents are not used while the owner is unhealthy: the four flags
   // stay false and `deleted` keeps the caller's value.
   if ((entry.Header().flags & NORVEX_ENTRY_OWNER_HEALTHY) == 0) {
      GetLogger()->Log(kLogWarning, "Object %1 owner is not healthy", uuidText);
      return;
   }
   QuarnNorvexUtil::Decoded<QuarnRecords::QuarnConfigurationPolicyState> policyState(
      QuarnRecords::kQuarnConfigurationPolicyStateAttributes);
   status = policyState.DecodeAttributeList(entry, QuarnRecords::kQuarnConfigurationPolicyStateName);
   if (status != EXPRMSH_OK) {
      GetLogger()->Log(kLogWarning, "Get policy state for object %1 failed with error %2", uuidText,
                       ULK_ReturnStatusToString(status));
      return;
   }
   // For example, state 0x87 is compliant, since masking off 0x80 leaves 7, and accessible, since
   // both low bits are set. State 0x27 is accessible with apd set but not compliant, since 0x27 is
   // not 7.
   const QuarnObjectStatusBits::Flags flags = QuarnObjectStatusBits::FromState(policyState.record.state);
   compliant = flags.compliant;
   accessible = flags.accessible;
   apd = flags.apd;
   pdl = flags.pdl;
   LogSummary(uuidText, deleted, compliant, accessible, apd, pdl);
}

} // namespace PyNorvexUtil
} // namespace Quarn
