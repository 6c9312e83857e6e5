// One storage-network interface as the provider module and the disk manager exchange it.
// Upstream is the master group and port, downstream the agent group and port.
#pragma once

#include <cstdint>
#include <string>

namespace Quarnsvc {

struct QuarnNicConfig {
   std::string ulknicName;
   std::string upstreamIpV4Address;
   std::string downstreamIpV4Address;
   std::string upstreamIpV6Address;
   std::string downstreamIpV6Address;
   std::int32_t upstreamPort = 0;
   std::int32_t downstreamPort = 0;
   bool quarnTraffic = false;
   bool witnessTraffic = false;
};

} // namespace Quarnsvc
