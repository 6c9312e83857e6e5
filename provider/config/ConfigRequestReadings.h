// Small readings of an update request and of the cached configuration, shared by the plan, the
// validation and the steps.
#pragma once

#include "halvek/Optional.h"
#include "quarnmgmt-types/quarn/host/host.h"

#include <string>

namespace Nerra {

// The extended form of the request, or null.
inline Ostra::Quarn::Host::ConfigInfoEx* AsExtended(Ostra::Quarn::Host::ConfigInfo* request) {
   return dynamic_cast<Ostra::Quarn::Host::ConfigInfoEx*>(request);
}

inline bool IsSetTrue(const Halvek::Optional<bool>& flag) { return flag.IsSet() && flag.GetValue(); }

// The cached configuration's cluster UUID; an unset one counts as the empty text.
inline std::string CachedClusterUuid(const Ostra::Quarn::Host::ConfigInfo* cache) {
   if (cache == nullptr || !cache->clusterInfo || !cache->clusterInfo->clusterUuid.IsSet()) {
      return std::string();
   }
   return cache->clusterInfo->clusterUuid.GetValue();
}

} // namespace Nerra
