// Writing the host's own node decommission entry.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "NorvexDecomStateEntry.h"

#include <cstring>

namespace Nerra {

namespace {

// The entry's job type of a mode; false for a value outside the enumeration.
bool JobTypeOfMode(QuarnSystemProvider::HostDecommissionMode mode, std::uint32_t& jobType) {
   // None and NoAction share job type 0, so the entry alone cannot tell them apart. For an
   // unlisted value jobType is left as it was.
   switch (mode) {
   case QuarnSystemProvider::None:
   case QuarnSystemProvider::NoAction:
      jobType = 0;
      return true;
   case QuarnSystemProvider::EnsureObjectAccessibility:
      jobType = 1;
      return true;
   case QuarnSystemProvider::EvacuateAllData:
      jobType = 2;
      return true;
   }
   return false;
}

} // namespace

std::int32_t QuarnSystemUlkProvider::MarshalDecomEntry(NorvexDecomStateEntry& record, NORVEXContext* context) {
   _logger->Log(6, "Decom entry length : %1", NorvexDecomStateEntryBufferSize(record.affObjList.count));
   return WriteDecomStateEntry(record, QUARN_UUID_SELF, NorvexEntryTypes::kNodeDecomState, context,
                               "Failed to update decommission state entry in NORVEX: %1.");
}

// Builds the entry from scratch except for a cancel request on a readable entry, which keeps all
// other fields and ignores mode and version. A call with 0, None and 0 therefore writes state 0,
// job type 0 and version 0, dropping the old progress and object list.
std::int32_t QuarnSystemUlkProvider::UpdateDecomEntryInt(std::uint32_t entryState, HostDecommissionMode mode,
                                                         std::uint32_t version, NORVEXContext* context) {
   NORVEX_EntryHeader* raw = nullptr;
   NorvexDecomStateEntry read;
   std::memset(&read, 0, sizeof read);
   // A failed read is not an error here; a fresh entry is written instead. ReadDecomEntry has then
   // released its own buffers, so haveEntry also decides whether there is anything to free at the
   // end.
   const bool haveEntry = ReadDecomEntry(raw, read) == 0;
   NorvexDecomStateEntry fresh;
   std::memset(&fresh, 0, sizeof fresh);
   NorvexDecomStateEntry* record = &fresh;
   std::int32_t status = 0;
   if (haveEntry && entryState == kDecomStateCancelRequested) {
      // A cancel request carries the object manager's job along.
      _logger->Log(5, "Node decommission state: %1", read.decomState);
      _logger->Log(5, "AffObj cnt: %1", read.affObjList.count);
      read.decomState = kDecomStateCancelRequested;
      record = &read;
   } else if (!JobTypeOfMode(mode, fresh.decomJobType)) {
      // A bad mode writes nothing, but still runs on to the release below.
      status = kDecomBadParameter;
      _logger->Log(3, "Failed to unmarshal decommission entry: %1", ULK_ReturnStatusToString(status));
   } else {
      fresh.decomState = entryState;
      fresh.majorVersion = version;
   }
   if (status == 0) {
      status = MarshalDecomEntry(*record, context);
      if (status != 0) {
         _logger->Log(3, "Failed to update decommission state: %1", ULK_ReturnStatusToString(status));
      }
   }
   // The release must follow the write, because record may point at read, whose object list is
   // marshalled from this memory.
   if (haveEntry) {
      ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &read);
      exprDefaultAlloc.free(&exprDefaultAlloc, raw);
   }
   return status;
}

// Uses the provider's shared entry context, whereas the cancel path and the abort timer pass a
// context of their own.
std::int32_t QuarnSystemUlkProvider::UpdateDecomEntry(std::uint32_t entryState, HostDecommissionMode mode,
                                                      std::uint32_t version) {
   return UpdateDecomEntryInt(entryState, mode, version, _decomEntryContext.GetPtr());
}

} // namespace Nerra
