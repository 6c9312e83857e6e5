// One local object judged for the node fitness value: counted when it has a component in this
// host's fault domain and more counted components outside it than inside.
#include "QuarnSystemUlkProvider.h"

#include "ObjectConfigurationWalk.h"
#include "ulkctl/QuarnUtil.h"

#include <cstring>

namespace Nerra {

namespace {

// Tally of one traversal, passed to the C callback as an untyped pointer. A count of -1 means no
// component was seen on that side, as distinct from 0, seen but none counted. The fault domain
// string is borrowed and must outlive the traversal.
struct ObjectEvaluation {
   const std::string* faultDomainId;
   std::uint64_t referenceValue;
   std::int64_t inside = -1;
   std::int64_t outside = -1;
};

} // namespace

std::int32_t QuarnSystemUlkProvider::CountComponentsByFaultDomain(const QUARNVEXO_Node* node, void* record) {
   if (node->kind != QUARNVEXO_NODE_COMPONENT) {
      return 0;
   }
   auto* evaluation = static_cast<ObjectEvaluation*>(record);
   const std::string& own = *evaluation->faultDomainId;
   // The length is compared first, so memcmp never reads past the node's terminated string and a
   // mere prefix does not match.
   const bool inside = std::strlen(node->faultDomainUuid) == own.size() &&
                       std::memcmp(node->faultDomainUuid, own.data(), own.size()) == 0;
   std::int64_t& count = inside ? evaluation->inside : evaluation->outside;
   if (count < 0) {
      count = 0;
   }
   // With a reference value of 10, components valued 0, 7 and 10 add one: only the 7 is nonzero
   // and below it.
   if (node->value != 0 && node->value < evaluation->referenceValue) {
      ++count;
   }
   return 0;
}

std::int32_t QuarnSystemUlkProvider::EvaluateLocalObject(const std::string& faultDomainId,
                                                         const NORVEX_EntryHeader* entry) {
   const std::string object = UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(entry->uuid);
   // When the entry cannot be read or decoded, the lambda is not run and the object stays in or
   // out of the set as before.
   return WalkObjectConfiguration(_logger.GetPtr(), entry, [&](const QUARNVEXO_Configuration& tree) {
      ObjectEvaluation evaluation{&faultDomainId, tree.referenceValue};
      const std::int32_t status = QUARNVEXO_TraverseConfiguration(&tree, CountComponentsByFaultDomain, &evaluation);
      // Inside 0 and outside 1 adds the object; inside -1 and outside 3, or 1 and 1, removes it.
      UpdateObjectSet(object, evaluation.inside >= 0 && evaluation.outside > evaluation.inside);
      return status;
   });
}

void QuarnSystemUlkProvider::UpdateObjectSet(const std::string& object, bool add) {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_objectSetLock);
   if (add) {
      _logger->Log(6, "Adding object %1 into object set", object);
      _objectSet.insert(object);
   } else if (_objectSet.erase(object) > 0) {
      _logger->Log(6, "Removed object %1 from object set", object);
   } else {
      _logger->Log(6, "Skip removing object %1 from object set", object);
   }
}

} // namespace Nerra
