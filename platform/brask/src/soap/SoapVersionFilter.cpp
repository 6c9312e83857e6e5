/*
 * Collects at construction all versions reachable from one version through the registered pairs,
 * so that later questions need only a set lookup.
 */
#include "SoapVersionFilter.h"

#include "brask/Versions.h"

#include <vector>

namespace Brask {
namespace Soap {

SoapVersionFilter::SoapVersionFilter(const char* version) : _active(version != nullptr) {
   if (!_active) {
      return;
   }
   std::uint32_t count = 0;
   const TriskVersions* const* namespaces = GetRegisteredVersions(count);
   std::vector<std::string> pending{version};
   _included.insert(version);
   while (!pending.empty()) {
      std::string current = std::move(pending.back());
      pending.pop_back();
      for (std::uint32_t n = 0; n < count; ++n) {
         const TriskVersions* ns = namespaces[n];
         for (std::uint32_t i = 0; ns->versionParents != nullptr && i < ns->pairCount; ++i) {
            const TriskVersionPair& pair = ns->versionParents[i];
            // Only a version that is new to the set is queued, so cycles and shared parents end
            // the loop. If C includes B and B includes A, starting at C collects all three.
            if (pair.version != nullptr && pair.included != nullptr && current == pair.version &&
                _included.insert(pair.included).second) {
               pending.emplace_back(pair.included);
            }
         }
      }
   }
}

bool SoapVersionFilter::Decide(const char* elementVersion) const {
   // A version that no namespace registers cannot be judged, so its element is kept.
   return _included.count(elementVersion) != 0 || !IsKnownVersion(elementVersion);
}

} // namespace Soap
} // namespace Brask
