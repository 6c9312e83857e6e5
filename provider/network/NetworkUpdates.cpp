// The storage interfaces brought in line with a requested port list or interface list.
#include "QuarnSystemUlkProvider.h"

#include "QuarnLibManager.h"
#include "SetterFault.h"

namespace Nerra {

namespace {

using PortConfig = Ostra::Quarn::Host::ConfigInfo::NetworkInfo::PortConfig;
using Pellux::Quarn::QuarnUlkNicConfig;

// The two default groups apply only to a port that has no ipConfig at all; an ipConfig that is
// present is taken as it stands, whatever its addresses hold.
const char kDefaultAgentGroup[] = "224.2.3.4";
const char kDefaultMasterGroup[] = "224.1.2.3";
// These three ports and the TTL go into each config made from a port list. An interface that had
// agent port 2 and TTL 9 therefore ends up with 23451 and 5 once it is updated.
const std::int32_t kAgentMulticastPort = 23451;
const std::int32_t kMasterMulticastPort = 12345;
const std::int32_t kHostUnicastPort = 12321;
const std::int32_t kMulticastTTL = 5;
const char kQuarnTraffic[] = "quarn";

// Fills only the IPv4 half of the address and leaves isIpv6 at its default, so a port list can
// name IPv4 groups only.
Pellux::Quarn::QuarnIpAddress Ipv4Group(const std::string& text) {
   Pellux::Quarn::QuarnIpAddress group;
   group.ipv4 = Pellux::Network::Ipv4Address(text);
   return group;
}

} // namespace

// Replaces whatever out held with a new config that the caller then owns. The port must not be
// null, since its fields are read without a check.
void QuarnSystemUlkProvider::MakeUlknicConfigFromPort(const Halvek::Ref<PortConfig>& port,
                                                      std::unique_ptr<QuarnUlkNicConfig>& out) {
   const Ostra::Quarn::Host::IpConfig* ip = port->ipConfig.GetPtr();
   // The first address is the upstream (master) group, the second the downstream (agent) one.
   const std::string agent = ip != nullptr ? ip->secondAddress : kDefaultAgentGroup;
   const std::string master = ip != nullptr ? ip->firstAddress : kDefaultMasterGroup;
   // The constructor takes the agent group before the master group, the reverse of firstAddress
   // and secondAddress; swapping them would still compile.
   out.reset(new QuarnUlkNicConfig(port->device, Ipv4Group(agent), Ipv4Group(master), kAgentMulticastPort,
                                   kMasterMulticastPort, kHostUnicastPort, kMulticastTTL, std::string()));
}

// Compares the request with the configured interfaces by device name: unknown ports are added
// first, then each existing interface is updated, left alone or removed. With vmk1 and vmk2
// configured and vmk2 and vmk5 requested, vmk5 is added, vmk1 removed and vmk2 set only if a group
// differs.
void QuarnSystemUlkProvider::UpdateNetworkConfig(
   const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::NetworkInfo>& networkInfo) {
   // A null networkInfo or a null port array leaves this list empty, which means that every
   // existing interface is removed, not that nothing changes.
   std::vector<Halvek::Ref<PortConfig>> ports;
   if (networkInfo && networkInfo->port) {
      ports = networkInfo->port->GetValues();
   }
   RunSetter(_logger.GetPtr(), "Error updating QUARN network: %1", [&] {
      // Read once, before the additions, so the second loop doesn't visit the interfaces that the
      // first one has just added.
      const std::vector<std::unique_ptr<QuarnUlkNicConfig>> existing = _plugin->GetUlkNicConfigs();
      bool changed = false;
      for (const Halvek::Ref<PortConfig>& port : ports) {
         bool known = false;
         for (const auto& config : existing) {
            known = known || (config && config->GetUlknicName() == port->device);
         }
         if (known) {
            continue;
         }
         _logger->Log(5, "Adding network port %1", port->device);
         std::unique_ptr<QuarnUlkNicConfig> made;
         MakeUlknicConfigFromPort(port, made);
         _plugin->SetUlkNicConfig(*made);
         _logger->Log(5, "Done adding network port %1", port->device);
         changed = true;
      }
      for (const auto& config : existing) {
         if (!config) {
            continue;
         }
         const std::string name = config->GetUlknicName();
         bool named = false;
         for (const Halvek::Ref<PortConfig>& port : ports) {
            if (port->device != name) {
               continue;
            }
            named = true;
            _logger->Log(5, "Updating existing network port %1", port->device);
            std::unique_ptr<QuarnUlkNicConfig> made;
            MakeUlknicConfigFromPort(port, made);
            // Only the two groups decide whether there is a change, compared in text form; a
            // difference in ports or TTL alone doesn't lead to a new setting.
            if (Quarnsvc::QuarnIpAddressText(config->GetAgentMulticastGroup()) ==
                   Quarnsvc::QuarnIpAddressText(made->GetAgentMulticastGroup()) &&
                Quarnsvc::QuarnIpAddressText(config->GetMasterMulticastGroup()) ==
                   Quarnsvc::QuarnIpAddressText(made->GetMasterMulticastGroup())) {
               _logger->Log(5, "No change to existing network port %1", name);
            } else {
               _plugin->SetUlkNicConfig(*made);
               changed = true;
            }
         }
         if (!named) {
            _logger->Log(5, "Removing existing network port %1", name);
            // Takes away one traffic type by name, so an interface that also carries witness
            // traffic keeps that.
            _plugin->RemoveUlknic(name, false, kQuarnTraffic);
            changed = true;
         }
      }
      // Reached only when no call above threw, and at most once per request, however many
      // interfaces changed.
      if (changed) {
         _logger->Log(5, "Posting update for network configuration");
         PostNetworkUpdate();
      }
   });
}

// Leaves comparing and applying to the manager, which reports whether anything changed. Only host
// exceptions become system errors here; other faults, such as the one for duplicate names, pass
// through as they are.
void QuarnSystemUlkProvider::UpdateAdvNetworkConfig(const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& nics) {
   bool changed = false;
   try {
      changed = Quarnsvc::QuarnManagerImpl::GetInstance()->UpdateNetworkConfig(nics);
   } catch (const Pellux::Lib::PelluxException& e) {
      _logger->Log(3, "Error updating QUARN network with host exception: %1", e.GetMessage());
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
   if (changed) {
      _logger->Log(5, "Posting update for adv network configuration");
      PostNetworkUpdate();
   }
}

} // namespace Nerra
