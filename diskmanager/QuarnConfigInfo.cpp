// The disk manager's host configuration: the cluster, network and fault-domain sections, read
// from the plug-in one section at a time so that one failing query does not hide the others.
#include "QuarnLibManager.h"

#include "ulkctl/PelluxStrings.h"

namespace Quarnsvc {

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;
using ConfigInfo = Ostra::Quarn::Host::ConfigInfo;
using PortConfig = ConfigInfo::NetworkInfo::PortConfig;

} // namespace

std::string QuarnIpAddressText(const Pellux::Quarn::QuarnIpAddress& address) {
   return address.isIpv6 ? address.ipv6.GetStringAddress() : address.ipv4.GetStringAddress();
}

// Refreshes the plug-in before it reads; the network and fault-domain sections that
// GetConfigInfoEx reads next do no refresh of their own, so this section has to stay first. Both
// result fields are set at the end, so a query that throws leaves them as they were.
void MarshalClusterInfo(Halvek::Service::Logger* /*logger*/, Pellux::Quarn::QuarnInfo& plugin,
                        Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result) {
   plugin.Refresh();
   const Pellux::Quarn::QuarnClusterInfo cluster = plugin.GetClusterInfo(Pellux::emptyString);
   Halvek::Ref<ConfigInfo::ClusterInfo> info = new ConfigInfo::ClusterInfo();
   if (cluster.IsEnabled()) {
      info->clusterUuid = plugin.GetLocalClusterUuid();
      info->nodeUuid = cluster.GetNodeUuid();
   } else {
      // With the cluster disabled the section is still reported, with empty UUIDs.
      info->clusterUuid = std::string();
      info->nodeUuid = std::string();
   }
   result->enabled = cluster.IsEnabled();
   result->clusterInfo = info;
}

void MarshalNetworkInfo(Halvek::Service::Logger* logger, Pellux::Quarn::QuarnInfo& plugin,
                        Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result) {
   Halvek::Ref<ConfigInfo::NetworkInfo> network = new ConfigInfo::NetworkInfo();
   const std::vector<std::unique_ptr<Pellux::Quarn::QuarnUlkNicConfig>> configs = plugin.GetUlkNicConfigs();
   // Without a configured NIC, port stays unset instead of holding an empty array.
   if (!configs.empty()) {
      Halvek::Ref<Brask::DataArray<PortConfig>> ports = new Brask::DataArray<PortConfig>();
      ports->GetValues().reserve(configs.size());
      for (const auto& config : configs) {
         // The try covers a single port: a fault drops that port with a log line and the loop goes
         // on. The port is appended last, so a half-filled one does not reach the list. With three
         // NICs and a fault on the second, the first and third are reported.
         try {
            Halvek::Ref<Ostra::Quarn::Host::IpConfig> ipConfig = new Ostra::Quarn::Host::IpConfig();
            ipConfig->firstAddress = QuarnIpAddressText(config->GetMasterMulticastGroup());
            ipConfig->secondAddress = QuarnIpAddressText(config->GetAgentMulticastGroup());
            Halvek::Ref<PortConfig> port = new PortConfig();
            port->ipConfig = ipConfig;
            port->device = config->GetUlknicName();
            ports->Append(port.GetPtr());
         } catch (const Brask::MethodFault::Exception& e) {
            logger->Log(3, "Error getting port info when marshalling network info: %1", e.GetMessage());
         }
      }
      network->port = ports;
   }
   result->networkInfo = network;
}

void MarshalFaultDomainInfo(Halvek::Service::Logger* logger, Pellux::Quarn::QuarnInfo& plugin,
                            Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result) {
   Halvek::Ref<ConfigInfo::FaultDomainInfo> info = new ConfigInfo::FaultDomainInfo();
   // The failure is handled here so that the section is still set, just without a name.
   try {
      info->name = plugin.GetHostFaultDomainName();
   } catch (const QuarnCtlException& e) {
      logger->Log(3, "Error retrieving host fault domain info when marshalling: %1", e.GetDetailedMessage());
   }
   result->faultDomainInfo = info;
}

void QuarnManagerImpl::GetConfigInfoEx(Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result) {
   // An object passed in is filled in place, so a cluster or network section whose query fails
   // keeps the value it came with.
   if (!result) {
      result = new Ostra::Quarn::Host::ConfigInfoEx();
   }
   try {
      MarshalClusterInfo(_logger.GetPtr(), Plugin(), result);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error getting cluster info: %1", e.GetMessage());
   }
   try {
      MarshalNetworkInfo(_logger.GetPtr(), Plugin(), result);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error getting network info: %1", e.GetMessage());
   }
   try {
      MarshalFaultDomainInfo(_logger.GetPtr(), Plugin(), result);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error getting host fault domain info: %1", e.GetMessage());
   }
}

} // namespace Quarnsvc
