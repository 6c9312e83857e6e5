// The storage library's container look-up: which cluster holds a container (datastore).
#pragma once

#include <stdint.h>

#include "norvex/Norvex.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 and the cluster, or NORVEX_NOT_FOUND for a container no cluster holds. Each call is
// recorded on the journal channel "norvex.containers".
int32_t QUARN_GetClusterIdForContainerId(const QUARNUUID* container, QUARNUUID* cluster);

#ifdef __cplusplus
}

namespace Norvex {
namespace Test {
void SetContainerCluster(const QUARNUUID& container, const QUARNUUID& cluster);
void ResetContainers();
}  // namespace Test
}  // namespace Norvex
#endif
