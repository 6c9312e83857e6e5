// The query of this host's own disk decommission entries.
#pragma once

#include "norvex/Norvex.h"

#include <cstdint>
#include <cstring>

namespace Nerra {

constexpr std::uint8_t kDiskDecomStateEntryType = 34;

inline void InitDiskDecomEntryQuery(NORVEX_Query& query) {
   std::memset(&query, 0, sizeof query);
   query.owner = QUARN_UUID_SELF;
   query.type = kDiskDecomStateEntryType;
   query.flags = 0x0A;
}

} // namespace Nerra
