// One virtual machine's share of the scheduler statistics: the bytes its objects' active
// components use, in total and per owning node.
#pragma once

#include "halvek/Logger.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnVexo.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Nerra {

struct TovoStatsAccumulator {
   explicit TovoStatsAccumulator(Halvek::Service::Logger* log) : logger(log) {}
   void Clear() {
      totalBytes = 0;
      bytesByOwner.clear();
   }

   Halvek::Service::Logger* logger;
   std::uint64_t totalBytes = 0;
   std::map<std::string, std::uint64_t> bytesByOwner;  // owner node UUID text -> bytes
};

// Adds the components of one object entry; the status of a failed read of the object.
std::int32_t AccumulateObjectTovoStats(TovoStatsAccumulator& accumulator, const NORVEX_EntryHeader* header,
                                       std::size_t headerLength);

// The configuration-tree visitor; the context is the accumulator. A component that cannot be
// read is logged and skipped, so the object's other components still count.
std::int32_t AccumulateComponentTovoStats(const QUARNVEXO_Node* node, void* accumulator);

} // namespace Nerra
