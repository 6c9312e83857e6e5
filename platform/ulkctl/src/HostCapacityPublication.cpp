// Publication of the host capacity record: the node's QUARN_HOST_CAPACITY entry in the given
// cluster of the directory.
#include <cstddef>
#include <cstdio>
#include <string>

#include "InjectedFailure.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnHostCapacity.h"
#include "ulkctl/QuarnUtil.h"

namespace UlkCtl {
namespace Quarn {

// Takes offset and name from the same member, so the two cannot drift apart. Each field is
// described as an unsigned 64-bit number.
#define CAPACITY_FIELD(field) {EXPR_TYPE_UINT64, offsetof(NorvexHostCapacity, field), 0, #field, {0, 0, 0, 0}}
const char kNorvexHostCapacityName[] = "NorvexHostCapacity";
// Eight fields and a closing row without a name. A new field needs a row before that last one and
// a larger array size.
const ExprMshAttrDesc kNorvexHostCapacityTable[9] = {
    CAPACITY_FIELD(capacity),
    CAPACITY_FIELD(capacityUsed),
    CAPACITY_FIELD(logicalCapacity),
    CAPACITY_FIELD(logicalCapacityUsed),
    CAPACITY_FIELD(dedupMetadata),
    CAPACITY_FIELD(diskLogicalFSOverhead),
    CAPACITY_FIELD(diskBlkAttrOverhead),
    CAPACITY_FIELD(transientCapacityUsed),
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};
#undef CAPACITY_FIELD

// Records the values first, then gives an injected failure its chance, and only then marshals and
// stores the entry, so a failed call is still recorded but changes nothing in the directory.
void QuarnUtil::UpdateHostCapacity(const QUARNUUID& node, const QUARNUUID& cluster,
                                   const NorvexHostCapacity& capacity) {
  // Eight numbers of at most 20 digits, seven blanks and the terminating zero need 168 bytes.
  char values[200];
  std::snprintf(values, sizeof values, "%lu %lu %lu %lu %lu %lu %lu %lu", capacity.capacity, capacity.capacityUsed,
                capacity.logicalCapacity, capacity.logicalCapacityUsed, capacity.dedupMetadata,
                capacity.diskLogicalFSOverhead, capacity.diskBlkAttrOverhead, capacity.transientCapacityUsed);
  Sim::Record("ulkctl.hostCapacity",
              "UpdateHostCapacity " + QuarnUuidToString(node) + " " + QuarnUuidToString(cluster) + " " + values);
  FailIfInjected("UpdateHostCapacity");
  std::string payload(256, '\0');
  // Goes in as the room available and comes back as the size used, to which the payload is then
  // cut.
  uint32_t length = static_cast<uint32_t>(payload.size());
  if (ExprMsh_MshSingleStructure(kNorvexHostCapacityTable, kNorvexHostCapacityName, &capacity, &length,
                                 &payload[0]) != EXPRMSH_OK) {
    throw Pellux::Lib::Quarn::QuarnCtlException("Failed to marshal the host capacity entry");
  }
  payload.resize(length);
  Norvex::Test::PutEntry(cluster, kQuarnHostCapacityEntryType, node, node, payload);
}

}  // namespace Quarn
}  // namespace UlkCtl
