// Reading the host's own node decommission entry, and the cluster-wide search for a node
// decommission in progress.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "NorvexDecomStateEntry.h"

#include <cstring>

namespace Nerra {

namespace {

// Every node's entry: any entry and owner, remote entries included.
constexpr std::uint8_t kClusterWalkFlags = 0x0B;

// Sets neither uuid nor owner, unlike InitDecomEntryQuery, which pins both to this host.
void InitClusterDecomQuery(NORVEX_Query& query) {
   std::memset(&query, 0, sizeof query);
   query.type = NorvexEntryTypes::kNodeDecomState;
   query.flags = kClusterWalkFlags;
}

// Frees in two steps: first what decoding allocated inside the record, then the raw entry buffer.
// Both arguments must come from the same read.
void ReleaseDecomEntry(NORVEX_EntryHeader* raw, NorvexDecomStateEntry& record) {
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   exprDefaultAlloc.free(&exprDefaultAlloc, raw);
}

} // namespace

// Reads, subscribing and unsubscribing all build their query here, so they address the same entry.
void QuarnSystemUlkProvider::InitDecomEntryQuery(NORVEX_Query& query) {
   std::memset(&query, 0, sizeof query);
   query.uuid = QUARN_UUID_SELF;
   query.owner = QUARN_UUID_SELF;
   query.type = NorvexEntryTypes::kNodeDecomState;
   query.flags |= NORVEX_QUERY_REMOTE;
}

// On success the caller owns both the raw buffer and the allocations inside the record, and must
// release the two together. On failure rawEntry is not assigned and the record must be neither
// used nor released.
std::int32_t QuarnSystemUlkProvider::ReadDecomEntry(NORVEX_EntryHeader*& rawEntry, NorvexDecomStateEntry& record) {
   NORVEX_Query query;
   InitDecomEntryQuery(query);
   NorvexEntryBuffer header(NORVEX_HEADER_SIZE);
   // The header is looked up first, into a buffer of fixed size, so a missing entry ends the read
   // before the full entry is fetched through the allocator.
   std::int32_t status = NORVEX_FindEntry(&query, 0, header.Header(), NORVEX_HEADER_SIZE);
   if (status != NORVEX_OK) {
      _logger->Log(3, "Failed to get decommission state entry header: %1", ULK_ReturnStatusToString(status));
      return status;
   }
   NORVEX_EntryHeader* raw = nullptr;
   status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &raw);
   if (status != NORVEX_OK) {
      _logger->Log(3, "Failed to get decommission state entry: %1", ULK_ReturnStatusToString(status));
      return status;
   }
   status = DecodeNorvexDecomStateEntry(raw, record);
   if (status != EXPRMSH_OK) {
      _logger->Log(3, "Failed to unmarshal NORVEX decommission state entry: %1", ULK_ReturnStatusToString(status));
      // A failed decode may have filled part of the record, so it is released along with the raw
      // buffer before the status is returned.
      ReleaseDecomEntry(raw, record);
      return status;
   }
   rawEntry = raw;
   return 0;
}

// Copies plain values only. The affected object list stays behind because its memory belongs to
// the source record, so the copy remains valid after the source is released. A field added to the
// entry reaches the callers of the find methods only if it is also copied here.
void QuarnSystemUlkProvider::CopyDecomEntry(const NorvexDecomStateEntry& from, NorvexDecomStateEntry& to) {
   to.decomJobType = from.decomJobType;
   to.decomState = from.decomState;
   to.progress = from.progress;
   to.errorCode = from.errorCode;
   to.majorVersion = from.majorVersion;
   to.numObjectsEvacuated = from.numObjectsEvacuated;
   to.totalObjectstoEvacuate = from.totalObjectstoEvacuate;
   to.bytesToSyncRemaining = from.bytesToSyncRemaining;
   to.totalBytesToSync = from.totalBytesToSync;
}

// Leaves the record untouched on failure, which is why callers zero it beforehand. On success
// there is nothing for the caller to free.
std::int32_t QuarnSystemUlkProvider::FindDecomEntry(NorvexDecomStateEntry& record) {
   NORVEX_EntryHeader* raw = nullptr;
   NorvexDecomStateEntry read;
   const std::int32_t status = ReadDecomEntry(raw, read);
   if (status != 0) {
      _logger->Log(3, "Failed to find decom state entry: %1", ULK_ReturnStatusToString(status));
      return status;
   }
   CopyDecomEntry(read, record);
   ReleaseDecomEntry(raw, read);
   return 0;
}

bool QuarnSystemUlkProvider::FindDecomInProgressEntry(NorvexDecomStateEntry& record) {
   return FindDecomInProgressEntryOf(record, nullptr);
}

// Walks the entries until one is in progress and copies that one out. False covers the end of the
// walk, a failed find and an entry that cannot be decoded; the record is then unchanged.
bool QuarnSystemUlkProvider::FindDecomInProgressEntryOf(NorvexDecomStateEntry& record, const QUARNUUID* skipped) {
   NORVEX_Query query;
   InitClusterDecomQuery(query);
   NORVEX_EntryHeader* previous = nullptr;
   for (int next = 0;; next = 1) {
      // The next find reads the previous match from the buffer it is handed, so that match is
      // freed only once the find has returned.
      NORVEX_EntryHeader* raw = previous;
      // With next at 0 the find starts the walk, with 1 it goes on from the entry in raw. For an
      // idle entry A followed by B, the second call receives A's buffer and returns B's, and A's
      // is freed right after.
      const std::int32_t status = NORVEX_FindFullEntryByQuery(&query, next, &exprDefaultAlloc, &raw);
      if (previous != nullptr) {
         exprDefaultAlloc.free(&exprDefaultAlloc, previous);
         previous = nullptr;
      }
      if (status != NORVEX_OK) {
         // The previous buffer is already freed at this point, so leaving the loop leaks nothing.
         return false;
      }
      // A skipped entry has not been decoded, so only its raw buffer has to be carried to the next
      // find.
      if (skipped != nullptr && std::memcmp(raw->uuid.bytes, skipped->bytes, sizeof skipped->bytes) == 0) {
         previous = raw;
         continue;
      }
      NorvexDecomStateEntry read;
      const std::int32_t decoded = DecodeNorvexDecomStateEntry(raw, read);
      if (decoded != EXPRMSH_OK) {
         _logger->Log(3, "Failed to unmarshal NORVEX decommission state entry: %1", ULK_ReturnStatusToString(decoded));
         ReleaseDecomEntry(raw, read);
         return false;
      }
      _logger->Log(5, "Decom state: '%1'", read.decomState);
      const std::uint32_t state = read.decomState;
      // Cancel-requested and cleanup count as in progress too: such a node has not finished yet.
      if (state != 0 && state != kDecomStateFailed && state != kDecomStateDecommissioned) {
         CopyDecomEntry(read, record);
         ReleaseDecomEntry(raw, read);
         return true;
      }
      // Only the decoded part is freed. The raw buffer marks the position in the walk and has to
      // live until the next find returns.
      ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &read);
      previous = raw;
   }
}

} // namespace Nerra
