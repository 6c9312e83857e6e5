/*
 * Fetches an object's full entry by header and decodes its configuration tree.
 */
#include "ObjectConfiguration.h"

#include "VexoConfigAllocator.h"

namespace QuarnNorvexUtil {

bool ObjectConfiguration::Read(const NORVEX_EntryHeader* header) {
   if (NORVEX_FindFullEntryByHeader(header, 0, &exprDefaultAlloc, 1, _entry.Out()) != NORVEX_OK) {
      // Leaves the entry empty so that Fetched() tells a failed fetch from a failed decode.
      _entry.Reset();
      return false;
   }
   return QUARNVEXO_UmshSingleConfiguration(&VexoConfigAllocator, 0, _entry.Payload(), _entry.Length(), &_tree) ==
          NORVEX_OK;
}

} // namespace QuarnNorvexUtil
