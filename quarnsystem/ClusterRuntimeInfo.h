// The components this host's node has reserved in a cluster, from its NODE_USAGE entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "norvex/ExprMsh.h"

// Payload of a NODE_USAGE (27) entry.
struct NorvexNodeUsage {
   std::uint32_t maxComponents;
   std::uint32_t dataComponents;
   std::uint32_t componentsReserved;
   std::uint32_t leafNum;
   std::uint32_t leafLimit;
   std::uint32_t numOwnerServers;
};
static_assert(sizeof(NorvexNodeUsage) == 24, "the decoded record is 24 bytes");

extern const ExprMshAttrDesc kNorvexNodeUsageTable[7];
extern const char kNorvexNodeUsageName[];

// 0 when the node has no readable entry in the cluster; a text that is no UUID throws
// Pellux::Lib::Quarn::QuarnCtlException.
std::uint32_t GetNorvexNodeUsage(const std::string& clusterUuid);
