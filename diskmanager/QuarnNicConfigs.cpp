// The disk manager's view of the storage-network interfaces and its forwarding of the
// disk-mapping query.
#include "QuarnLibManager.h"

namespace Quarnsvc {

void QuarnManagerImpl::GetQuarnNicConfigs(std::vector<QuarnNicConfig>& out, bool refresh) {
   if (refresh) {
      try {
         Plugin().Refresh();
      } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
         // A failed refresh does not end the call; the interfaces are then read from the state the
         // plug-in still has.
         _logger->Log(4, "Failed to refresh QUARN info: %1", e.GetMessage());
      }
   }
   // Outside the try block, so unlike a failed refresh, a kernel-control exception from this query
   // reaches the caller.
   const std::vector<std::unique_ptr<Pellux::Quarn::QuarnUlkNicConfig2>> configs = Plugin().GetUlkNicConfigs2();
   for (const auto& config : configs) {
      QuarnNicConfig record;
      record.ulknicName = config->GetUlknicName();
      // The same text form that UpdateNetworkConfig compares with, so a record read here and sent
      // back unchanged is recognised as no change.
      record.upstreamIpV4Address = QuarnIpAddressText(config->GetMasterMulticastGroup());
      record.downstreamIpV4Address = QuarnIpAddressText(config->GetAgentMulticastGroup());
      record.upstreamIpV6Address = QuarnIpAddressText(config->GetMasterV6MulticastGroup());
      record.downstreamIpV6Address = QuarnIpAddressText(config->GetAgentV6MulticastGroup());
      record.upstreamPort = config->GetMasterMulticastPort();
      record.downstreamPort = config->GetAgentMulticastPort();
      record.quarnTraffic = config->quarnTraffic;
      record.witnessTraffic = config->witnessTraffic;
      out.push_back(record);
   }
}

// The plug-in fills the caller's vector directly, and an exception from the query passes through.
void QuarnManagerImpl::ForwardPluginRequest(std::vector<CtlDiskMapping>& out) { Plugin().GetDiskMappings(out, false); }

} // namespace Quarnsvc
