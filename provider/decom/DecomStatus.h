// Kernel status codes the node decommission passes around.
#pragma once

#include "NorvexEntryRecords.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstdint>

namespace Nerra {

constexpr std::int32_t kDecomFailure = 0x0bad0001;
constexpr std::int32_t kDecomBadParameter = 0x0bad0007;
constexpr std::int32_t kDecomOutOfResources = 0x0bad0017;
// The own entry was written: the cluster now runs the decommission.
constexpr std::int32_t kDecomStarted = 0x0bad0088;
constexpr std::int32_t kDecomIoAborted = 0x0bad00e0;

} // namespace Nerra
