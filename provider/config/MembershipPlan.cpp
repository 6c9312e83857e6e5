// Which sub-clusters an update joins or leaves, and whether it ends by publishing the host
// configuration.
#include "QuarnSystemUlkProvider.h"

#include "ConfigRequestReadings.h"
#include "ulkctl/QuarnUtil.h"

namespace Nerra {

using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;

namespace {

// The node type that marks a witness; compared with the nodeType argument below.
const std::int32_t kWitnessNode = 1;

} // namespace

// Turns a request into a plan and the sub-cluster records it applies to. Both outputs are reset
// first, so nothing from an earlier request survives. A null request gives an empty plan that
// posts nothing.
void QuarnSystemUlkProvider::UpdateWitnessHostConfigs(ConfigInfo* request, bool enabled, std::int32_t nodeType,
                                                      std::vector<SubClusterRecord>& records, MembershipPlan& plan) {
   records.clear();
   plan.join = false;
   plan.leave = false;
   plan.witnessKind = 0;
   if (request == nullptr) {
      plan.postHostConfig = false;
      return;
   }
   // When enabled is unset, join and leave both stay false, whatever else the request holds.
   if (request->enabled.IsSet()) {
      const bool wanted = request->enabled.GetValue();
      if (nodeType == kWitnessNode && UlkCtl::Quarn::QuarnUtil::IsQuarnSharedWitnessFeatureEnabled()) {
         // A shared witness joins and leaves sub-clusters while it stays enabled.
         plan.join = wanted;
         plan.leave = !wanted;
      } else {
         // Here only a change counts: wanted true on an enabled host gives neither a join nor a
         // leave, while a shared witness would join.
         plan.join = wanted && !enabled;
         plan.leave = !wanted && enabled;
      }
   }
   ConfigInfoEx* extended = AsExtended(request);
   // The length check makes front() below valid, and lets an empty witness list fall through to
   // the cluster UUID.
   if (extended != nullptr && extended->witnessHostConfig && extended->witnessHostConfig->GetLength() > 0) {
      const auto& witnesses = extended->witnessHostConfig->GetValues();
      for (const auto& witness : witnesses) {
         records.push_back(SubClusterRecord{witness->subClusterUuid, witness->preferredFaultDomainName, std::string()});
      }
      // The first witness entry decides the kind for the whole plan: 2 when its metadataMode is
      // true, 1 when it is false or unset.
      plan.witnessKind = IsSetTrue(witnesses.front()->metadataMode) ? 2 : 1;
   } else if (request->clusterInfo && request->clusterInfo->clusterUuid.IsSet()) {
      records.push_back(SubClusterRecord{request->clusterInfo->clusterUuid.GetValue(), std::string(), std::string()});
   }
   if (plan.join) {
      if (records.empty()) {
         // A join that names no cluster still needs one record to act on; its UUID is left empty.
         records.push_back(SubClusterRecord());
      }
      plan.postHostConfig = true;
      return;
   }
   if (plan.leave) {
      if (records.empty()) {
         // A leave that names no cluster falls back to the UUID in the cached host configuration.
         records.push_back(SubClusterRecord{CachedClusterUuid(_hostConfigInfoCache.GetPtr()), std::string(),
                                            std::string()});
      }
      plan.postHostConfig = true;
      return;
   }
   // Without a join or leave, the host configuration is posted only if the request carries
   // network, storage or fault domain settings.
   plan.postHostConfig = request->networkInfo || request->storageInfo || request->faultDomainInfo;
}

} // namespace Nerra
