// The host capacity record the kernel-control library publishes into the cluster directory
// (QUARN_HOST_CAPACITY entries, one per node, owned by the node).
#pragma once

#include <stdint.h>

#include "norvex/ExprMsh.h"

namespace UlkCtl {
namespace Quarn {

constexpr uint8_t kQuarnHostCapacityEntryType = 62;

struct NorvexHostCapacity {
  uint64_t capacity;
  uint64_t capacityUsed;
  uint64_t logicalCapacity;
  uint64_t logicalCapacityUsed;
  uint64_t dedupMetadata;
  uint64_t diskLogicalFSOverhead;
  uint64_t diskBlkAttrOverhead;
  uint64_t transientCapacityUsed;
};

extern const ExprMshAttrDesc kNorvexHostCapacityTable[9];
extern const char kNorvexHostCapacityName[];

}  // namespace Quarn
}  // namespace UlkCtl
