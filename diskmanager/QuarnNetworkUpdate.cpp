// The plug-in's storage-network interfaces brought in line with the requested records.
#include "QuarnFaults.h"
#include "QuarnLibManager.h"

#include <set>

namespace Quarnsvc {

namespace {

using Pellux::Quarn::QuarnIpAddress;
using Pellux::Quarn::QuarnUlkNicConfig2;

// Leaves isIpv6 at its default, so that QuarnIpAddressText reads the group back as IPv4.
QuarnIpAddress Ipv4Group(const std::string& text) {
   QuarnIpAddress group;
   group.ipv4 = Pellux::Network::Ipv4Address(text);
   return group;
}

QuarnIpAddress Ipv6Group(const std::string& text) {
   QuarnIpAddress group;
   // Without the flag QuarnIpAddressText would return the IPv4 text and ignore the address set
   // below.
   group.isIpv6 = true;
   group.ipv6 = Pellux::Network::Ipv6Address(text);
   return group;
}

// Null records are skipped, and null is returned when no record has the name. The result points
// into a record owned by `nics`, so it is valid only as long as that list keeps the record.
const QuarnNicConfig* FindRequested(const std::vector<std::shared_ptr<QuarnNicConfig>>& nics,
                                    const std::string& name) {
   for (const auto& nic : nics) {
      if (nic && nic->ulknicName == name) {
         return nic.get();
      }
   }
   return nullptr;
}

// Groups are compared as text in the form QuarnIpAddressText produces. A request spelled
// FF19:0:0:0:0:1:2:3 therefore differs from a stored ff19::1:2:3 and leads to an update. Unicast
// port, TTL and interface UUID are not compared because a request does not carry them.
bool SameAsRequested(const QuarnUlkNicConfig2& config, const QuarnNicConfig& nic) {
   return QuarnIpAddressText(config.GetMasterMulticastGroup()) == nic.upstreamIpV4Address &&
          QuarnIpAddressText(config.GetAgentMulticastGroup()) == nic.downstreamIpV4Address &&
          QuarnIpAddressText(config.GetMasterV6MulticastGroup()) == nic.upstreamIpV6Address &&
          QuarnIpAddressText(config.GetAgentV6MulticastGroup()) == nic.downstreamIpV6Address &&
          config.quarnTraffic == nic.quarnTraffic && config.witnessTraffic == nic.witnessTraffic &&
          config.GetMasterMulticastPort() == nic.upstreamPort && config.GetAgentMulticastPort() == nic.downstreamPort;
}

void CheckDuplicateNames(Halvek::Service::Logger* logger, const std::vector<std::shared_ptr<QuarnNicConfig>>& nics) {
   std::set<std::string> names;
   for (const auto& nic : nics) {
      // The insertion reports false for a name already in the set: with ulknic1, ulknic2, ulknic1
      // the third record raises the fault. Null records do not count.
      if (nic && !names.insert(nic->ulknicName).second) {
         logger->Log(3, "Error validating nic info: duplicate interface names found: \"%1\"", nic->ulknicName);
         Halvek::Ref<Ostra::Fault::DuplicateQuarnNetworkInterface> fault =
            new Ostra::Fault::DuplicateQuarnNetworkInterface();
         fault->device = nic->ulknicName;
         ThrowFault(fault.GetPtr());
      }
   }
}

} // namespace

// Works in two passes over one snapshot of the plug-in's interfaces: first the missing ones are
// added, then the existing ones are removed or updated. With ulknic1 and ulknic2 present and
// ulknic2 and ulknic3 requested, ulknic3 is added, ulknic1 removed and ulknic2 compared. An empty
// request removes every existing interface.
bool QuarnManagerImpl::UpdateNetworkConfig(const std::vector<std::shared_ptr<QuarnNicConfig>>& nics) {
   CheckDuplicateNames(_logger.GetPtr(), nics);
   try {
      // Read once, before any change: interfaces added by the first pass are not in this list, so
      // the second pass does not visit them.
      const std::vector<std::unique_ptr<QuarnUlkNicConfig2>> existing = Plugin().GetUlkNicConfigs2();
      _logger->Log(6, "Dump IP config from QuarnInfo:%1", existing.size());
      for (std::size_t i = 0; i < nics.size(); ++i) {
         _logger->Log(6, "Ulknic name[%1]: %2", i, nics[i] ? nics[i]->ulknicName : std::string());
      }
      bool changed = false;
      for (const auto& nic : nics) {
         if (!nic) {
            continue;
         }
         bool known = false;
         for (const auto& config : existing) {
            known = known || (config && config->GetUlknicName() == nic->ulknicName);
         }
         if (known) {
            continue;
         }
         _logger->Log(5, "Adding network port %1", nic->ulknicName);
         // The constructor takes downstream before upstream, for the groups as well as the ports.
         // The texts and the ports each share one type, so swapping them would still compile.
         Plugin().SetUlkNicConfig2(QuarnUlkNicConfig2(
            nic->ulknicName, Ipv4Group(nic->downstreamIpV4Address), Ipv6Group(nic->downstreamIpV6Address),
            Ipv4Group(nic->upstreamIpV4Address), Ipv6Group(nic->upstreamIpV6Address), nic->downstreamPort,
            nic->upstreamPort, nic->quarnTraffic, nic->witnessTraffic));
         _logger->Log(5, "Done adding network port %1", nic->ulknicName);
         changed = true;
      }
      for (const auto& config : existing) {
         if (!config) {
            continue;
         }
         const std::string name = config->GetUlknicName();
         const QuarnNicConfig* nic = FindRequested(nics, name);
         if (nic == nullptr) {
            _logger->Log(5, "Removing existing network port %1", name);
            // The interface is removed once for each of the two traffic types a record can carry.
            Plugin().RemoveUlknic(name, false, "quarn");
            Plugin().RemoveUlknic(name, false, "witness");
            _logger->Log(5, "Removd existing network port %1", name);
            changed = true;
            continue;
         }
         _logger->Log(5, "Updating existing network port %1", name);
         // An unchanged interface is not written to the plug-in and does not count towards the
         // result, so repeating a request that already matches returns false.
         if (SameAsRequested(*config, *nic)) {
            _logger->Log(5, "No change to existing network port %1", name);
            continue;
         }
         // The unicast port, TTL and interface UUID stay what the interface has.
         Plugin().SetUlkNicConfig2(QuarnUlkNicConfig2(
            name, Ipv4Group(nic->downstreamIpV4Address), Ipv6Group(nic->downstreamIpV6Address),
            Ipv4Group(nic->upstreamIpV4Address), Ipv6Group(nic->upstreamIpV6Address), nic->downstreamPort,
            nic->upstreamPort, config->GetHostUnicastPort(), config->GetMulticastTTL(), nic->quarnTraffic,
            nic->witnessTraffic, config->GetIfaceUuid()));
         _logger->Log(5, "Updated existing network port %1", name);
         changed = true;
      }
      return changed;
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      _logger->Log(3, "Error updating QUARN network: %1", e.GetMessage());
      // Callers get a management-API fault instead of the kernel-control exception. This call does
      // not return, which is why no value follows. Changes made before the failure are not undone
      // here.
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
}

} // namespace Quarnsvc
