// The node fitness record the kernel-control library publishes into the cluster directory
// (NODE_FITNESS entries, one per node, owned by the node).
#pragma once

#include <stdint.h>

#include "norvex/ExprMsh.h"

namespace UlkCtl {
namespace Quarn {

constexpr uint8_t kQuarnNodeFitnessEntryType = 46;

struct NorvexNodeFitness {
  uint32_t fitness;
};

extern const ExprMshAttrDesc kNorvexNodeFitnessTable[2];
extern const char kNorvexNodeFitnessName[];

}  // namespace Quarn
}  // namespace UlkCtl
