/*
 * Turns an entry header into a decoded configuration tree in two library calls, lookup and
 * decoding. Each raw result passes to a unique_ptr once its call has succeeded, so that later
 * returns and a throwing callback free it.
 */
#include "ObjectConfigurationWalk.h"

#include "ulkctl/QuarnUtil.h"

#include <cstdlib>
#include <memory>

namespace Nerra {

namespace {

const QUARNVEXO_Allocator kTreeAllocator = {std::calloc, std::free};

struct TreeRelease {
   void operator()(QUARNVEXO_Configuration* tree) const { QUARNVEXO_DeallocConfiguration(tree); }
};

} // namespace

std::int32_t WalkObjectConfiguration(Halvek::Service::Logger* logger, const NORVEX_EntryHeader* header,
                                     const std::function<std::int32_t(const QUARNVEXO_Configuration& tree)>& walk) {
   const std::string object = UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(header->uuid);
   NORVEX_EntryHeader* rawEntry = nullptr;
   const NORVEX_Status found = NORVEX_FindFullEntryByHeader(header, 0, &exprDefaultAlloc, 1, &rawEntry);
   if (found != NORVEX_OK) {
      logger->Log(3, "Failed to query full entry for object %1", object);
      return found;
   }
   OwnedNorvexEntry entry(rawEntry);
   QUARNVEXO_Configuration* rawTree = nullptr;
   const std::int32_t decoded = QUARNVEXO_UmshSingleConfiguration(
      &kTreeAllocator, 0, reinterpret_cast<const char*>(entry.get()) + NORVEX_HEADER_SIZE, entry->length, &rawTree);
   if (decoded != NORVEX_OK) {
      logger->Log(3, "Failed to unmarshal configuration tree for object %1", object);
      return decoded;
   }
   // Declared after entry, so the tree is released before the entry it was decoded from. The
   // callback must not keep the reference, which is dead once this function returns.
   std::unique_ptr<QUARNVEXO_Configuration, TreeRelease> tree(rawTree);
   return walk(*tree);
}

} // namespace Nerra
