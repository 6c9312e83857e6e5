// What a change of a disk entry leads to: whether a capacity update follows, for which disk,
// and whether the storage information cache goes stale first.
#pragma once

#include "norvex/Norvex.h"

#include <cstdint>
#include <functional>

namespace Nerra {

struct DiskEntryDecision {
   bool capacityUpdate = false;
   bool invalidate = false;
   QUARNUUID disk{};  // all zeros when the change names no disk
};

// `isCacheTierDisk` looks the changed disk up; it is asked only for a change (status 0).
DiskEntryDecision DecideDiskEntryUpdate(std::uint32_t status, const NORVEX_EntryHeader* header, const QUARNUUID& self,
                                        const std::function<bool(const QUARNUUID&)>& isCacheTierDisk);

// The directory's disk entry of `disk` says it is a cache-tier (flash) disk; false when the
// entry cannot be found or read.
bool IsCacheTierDiskEntry(const QUARNUUID& disk);

} // namespace Nerra
