// The extended configuration's data-protection part: archival target, usage threshold and the
// remote pairings with their load balancers.
#include "QuarnSystemUlkProvider.h"

#include "ulkctl/QuarnUtil.h"


namespace Nerra {

namespace {

using UlkCtl::Quarn::QuarnUtil;

// An IPv6 host goes in brackets, so that the URL parses back to the same host and port.
std::string LoadBalancerUrl(const CtlPeerLoadBalancer& balancer) {
   const bool ipv6 = balancer.host.find(':') != std::string::npos;
   return "https://" + (ipv6 ? "[" + balancer.host + "]" : balancer.host) + ":" + std::to_string(balancer.port);
}

// Turns one entry of the plug-in's pairing map into its API object. The id is a separate argument
// because it is the map's key, not a field read from the pairing.
Halvek::Ref<Ostra::Quarn::DataProtectionPairingInfo> MakePairingInfo(const std::string& id,
                                                                      const CtlPairingInfo& pairing) {
   Halvek::Ref<Ostra::Quarn::DataProtectionPairingInfo> info = new Ostra::Quarn::DataProtectionPairingInfo();
   info->pairingId = id;
   info->peerClusterUuid = pairing.peerClusterUuid;
   info->peerDatastoreUrl = pairing.peerDatastoreUrl;
   info->localDatastoreUrl = pairing.localDatastoreUrl;
   // A local load balancer is reported by its host UUID alone; the peers below also carry a URL
   // and, if known, a thumbprint.
   for (const std::string& hostUuid : pairing.localLoadBalancers) {
      Halvek::Ref<Ostra::Quarn::DataProtectionLoadBalancerBasicInfo> local =
         new Ostra::Quarn::DataProtectionLoadBalancerBasicInfo();
      local->hostUuid = hostUuid;
      info->GetLocalLoadBalancers()->Append(local.GetPtr());
   }
   for (const CtlPeerLoadBalancer& balancer : pairing.peerLoadBalancers) {
      Halvek::Ref<Ostra::Quarn::DataProtectionLoadBalancerDetailedInfo> peer =
         new Ostra::Quarn::DataProtectionLoadBalancerDetailedInfo();
      peer->hostUuid = balancer.hostUuid;
      peer->url = LoadBalancerUrl(balancer);
      // An empty thumbprint is not assigned, so the reader sees a missing value instead of an
      // empty text.
      if (!balancer.thumbprint.empty()) {
         peer->thumbprint = balancer.thumbprint;
      }
      info->GetPeerLoadBalancers()->Append(peer.GetPtr());
   }
   return info;
}

} // namespace

void QuarnSystemUlkProvider::FillDataProtectionInfo(const ConfigInfoExRef& config) {
   // With the feature off, config is left untouched: its dataProtectionInfo stays as the caller
   // passed it.
   if (!QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_DATA_PROTECTION)) {
      return;
   }
   Halvek::Ref<Ostra::Quarn::DataProtectionInfo> info = new Ostra::Quarn::DataProtectionInfo();
   if (QuarnUtil::IsQuarnDpArchivalProtectionFeatureEnabled()) {
      Halvek::Ref<Ostra::Quarn::DataProtectionArchivalLocation> target =
         new Ostra::Quarn::DataProtectionArchivalLocation();
      target->datastoreUrl = _plugin->GetArchivalDatastoreUrl();
      info->archivalTarget = target;
   }
   // The threshold depends on neither the archival nor the remote switch, just as
   // ApplyConfigLocked writes it outside both.
   info->usageThreshold = _plugin->GetUsageThreshold();
   if (QuarnUtil::IsQuarnDpRemoteProtectionFeatureEnabled()) {
      info->incomingReplicationPort = _plugin->GetReplicationPort();
      const std::map<std::string, CtlPairingInfo> pairings = _plugin->GetPairings();
      // More than one pairing is only logged; the loop below still reports them all.
      if (pairings.size() > 1) {
         _logger->Log(3, "Unsupported configuration: more than one pairing is configured");
      }
      // The map iterates by key, so the pairings come out sorted by id, whatever order they were
      // configured in.
      for (const auto& pairing : pairings) {
         info->GetPairingInfo()->Append(MakePairingInfo(pairing.first, pairing.second).GetPtr());
      }
   }
   // Assigned last, so an exception from a plug-in call above leaves no half-filled part in
   // config.
   config->dataProtectionInfo = info;
}

} // namespace Nerra
