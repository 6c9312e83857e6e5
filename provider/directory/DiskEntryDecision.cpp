#include "DiskEntryDecision.h"

#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>

namespace Nerra {

namespace {

bool SameUuid(const QUARNUUID& a, const QUARNUUID& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// A new disk entry of this host: its capacity is not in the cached storage information yet.
bool IsNewOwnDisk(const NORVEX_EntryHeader* header, const QUARNUUID& self) {
   return header != nullptr && header->revision == 0 && SameUuid(header->owner, self);
}

} // namespace

DiskEntryDecision DecideDiskEntryUpdate(std::uint32_t status, const NORVEX_EntryHeader* header, const QUARNUUID& self,
                                        const std::function<bool(const QUARNUUID&)>& isCacheTierDisk) {
   DiskEntryDecision decision;
   const bool removed = status == static_cast<std::uint32_t>(ULK_NOT_FOUND);
   const bool lost = status == static_cast<std::uint32_t>(ULK_EOVERFLOW);
   const bool changed = status == static_cast<std::uint32_t>(ULK_OK);
   if (!removed && !lost && !changed) {
      return decision;
   }
   decision.capacityUpdate = true;
   if (header == nullptr) {
      // Nothing names the disk (also a change that came without its entry): every disk counts.
      return decision;
   }
   decision.disk = header->uuid;
   if (lost) {
      return decision;
   }
   if (changed && isCacheTierDisk(header->uuid)) {
      // A cache-tier disk changes no capacity.
      decision.capacityUpdate = false;
      return decision;
   }
   decision.invalidate = IsNewOwnDisk(header, self);
   return decision;
}

} // namespace Nerra
