/*
 * Sorts interface names into one array per traffic type by two independent flags, and wraps such
 * an array with its key so that callers can hand out both as one list.
 */
#include "NicTrafficNames.h"

#include "KeyAnyValue.h"

namespace Nerra {

NicTrafficNames SplitNicNamesByTraffic(const std::vector<Quarnsvc::QuarnNicConfig>& nics) {
   NicTrafficNames names;
   for (const Quarnsvc::QuarnNicConfig& nic : nics) {
      if (nic.quarnTraffic) {
         names.quarn->Append(nic.ulknicName);
      }
      if (nic.witnessTraffic) {
         names.witness->Append(nic.ulknicName);
      }
   }
   return names;
}

void AppendKeyAnyValue(Brask::DataArray<Brask::KeyAnyValue>& list, const std::string& key, Brask::Any* value) {
   list.Append(MakeKeyAnyValue(key, value).GetPtr());
}

} // namespace Nerra
