// Whether a changed disk entry is of a cache-tier device, read from the directory.
#include "DiskEntryDecision.h"

#include "NorvexEntryRecords.h"

namespace Nerra {

bool IsCacheTierDiskEntry(const QUARNUUID& disk) {
   NORVEX_Query query{};
   query.uuid = disk;
   query.type = NorvexEntryTypes::kDisk;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   NORVEX_EntryHeader* entry = nullptr;
   if (NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &entry) != NORVEX_OK || entry == nullptr) {
      return false;
   }
   DecodedNorvexRecord<NorvexDiskEntry> record;
   const bool cacheTier = record.Decode(entry) == EXPRMSH_OK && record.Get().isSsd;
   exprDefaultAlloc.free(&exprDefaultAlloc, entry);
   return cacheTier;
}

} // namespace Nerra
