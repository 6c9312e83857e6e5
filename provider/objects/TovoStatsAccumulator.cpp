/*
 * Adds up the physical capacity used by the active components of one object, in total and by the
 * owner of each component's entry. AccumulateObjectTovoStats walks the object's tree and hands its
 * nodes to AccumulateComponentTovoStats, which looks up the component's own entry. The sums are
 * only ever added to, so the caller clears the accumulator between groups of objects.
 */
#include "TovoStatsAccumulator.h"

#include "NorvexEntryRecords.h"
#include "ObjectConfigurationWalk.h"
#include "ulkctl/QuarnUtil.h"

#include <memory>

namespace Nerra {

namespace {

using UlkCtl::Quarn::QuarnUtil;

constexpr std::uint8_t kAnyOwnerRemoteWait = 0x05;


} // namespace

std::int32_t AccumulateObjectTovoStats(TovoStatsAccumulator& accumulator, const NORVEX_EntryHeader* header,
                                       std::size_t) {
   return WalkObjectConfiguration(accumulator.logger, header, [&](const QUARNVEXO_Configuration& tree) {
      return QUARNVEXO_TraverseConfiguration(&tree, AccumulateComponentTovoStats, &accumulator);
   });
}

// Returns 0 on every path, so an inactive, missing or unreadable component is left out of the sums
// without ending the traversal.
std::int32_t AccumulateComponentTovoStats(const QUARNVEXO_Node* node, void* context) {
   if (node->kind != QUARNVEXO_NODE_COMPONENT) {
      return 0;
   }
   auto& accumulator = *static_cast<TovoStatsAccumulator*>(context);
   const std::string component = QuarnUtil::QuarnUuidToString(node->uuid);
   if (node->state != QUARNVEXO_COMPONENT_ACTIVE) {
      accumulator.logger->Log(4, "Skip inactive component %1", component);
      return 0;
   }
   NORVEX_Query query{};
   query.uuid = node->uuid;
   query.type = NorvexEntryTypes::kTarskObject;
   query.flags = kAnyOwnerRemoteWait;
   NORVEX_EntryHeader* rawEntry = nullptr;
   if (NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &rawEntry) != NORVEX_OK) {
      accumulator.logger->Log(3, "Failed to query full entry for component %1", component);
      return 0;
   }
   OwnedNorvexEntry entry(rawEntry);
   DecodedNorvexRecord<NorvexTARSKObjectEntry> record;
   if (record.Decode(entry.get()) != EXPRMSH_OK) {
      accumulator.logger->Log(3, "Failed to unmarshal full entry for component %1", component);
      return 0;
   }
   const std::uint64_t bytes = record.Get().physCapacityUsed;
   accumulator.totalBytes += bytes;
   // An owner's sum starts at 0 on first use and grows by the same amount as totalBytes, so the
   // owners' sums together equal the total.
   accumulator.bytesByOwner[QuarnUtil::QuarnUuidToString(entry->owner)] += bytes;
   return 0;
}

} // namespace Nerra
