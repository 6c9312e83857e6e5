// The unicast agents through which the host reaches hosts of other clusters.
#include "QuarnSystemUlkProvider.h"

#include "SetterFault.h"
#include "norvex/Norvex.h"
#include "ulkctl/QuarnUtil.h"

#include <cstring>
#include <unordered_map>

namespace Nerra {

namespace {

using UlkCtl::Quarn::QuarnUtil;

// Compares bytes rather than text, so the spelling of the UUID doesn't matter.
bool IsZeroUuid(const QUARNUUID& uuid) {
   static const QUARNUUID zero{};
   return std::memcmp(&uuid, &zero, sizeof uuid) == 0;
}

// Agents of the local cluster, or of none, are never ours to change.
bool IsOtherCluster(const UnicastAgentRecord& agent, const std::string& local) {
   // The order matters: an empty text is turned away before the conversion, which needs a UUID to
   // parse. The local cluster is matched as text, and a zero UUID fails the last test.
   return !agent.clusterUuid.empty() && agent.clusterUuid != local &&
          !IsZeroUuid(QuarnUtil::ConvertFromQuarnUuidStr(agent.clusterUuid));
}

// Agents by host UUID, so that long lists compare in linear time; the first same agent wins.
class AgentIndex {
public:
   // Stores pointers into the given vector, which must outlive the index and must not grow or
   // shrink meanwhile.
   explicit AgentIndex(const std::vector<UnicastAgentRecord>& agents) {
      for (const UnicastAgentRecord& agent : agents) {
         _byHost.emplace(agent.hostUuid, &agent);
      }
   }
   // The host UUID only narrows the search. A host may have several agents, say on ports 1 and 2,
   // and the full comparison picks the right one. Null means no agent is the same.
   const UnicastAgentRecord* FindSame(const UnicastAgentRecord& agent) const {
      auto range = _byHost.equal_range(agent.hostUuid);
      for (auto it = range.first; it != range.second; ++it) {
         if (QuarnSystemUlkProvider::IsSameUnicastAgent(*it->second, agent)) {
            return it->second;
         }
      }
      return nullptr;
   }

private:
   std::unordered_multimap<std::string, const UnicastAgentRecord*> _byHost;
};

} // namespace

// True when the query succeeds and the lowest status bit is set: status 1 passes, status 2 does
// not, and a failed query counts as no status. A UUID that can't be converted is a system error
// instead of false.
bool QuarnSystemUlkProvider::HasClusterStatus(const std::string& clusterUuid) {
   QUARNUUID uuid;
   try {
      uuid = QuarnUtil::ConvertFromQuarnUuidStr(clusterUuid);
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
   std::uint32_t status = 0;
   return NORVEX_GetStatusForCluster(uuid, &status) == 0 && (status & 1u) != 0;
}

// Only these four fields make up an agent's identity; the others in the record are ignored.
// Addresses are compared as text, so two spellings of one IPv6 address count as different agents.
bool QuarnSystemUlkProvider::IsSameUnicastAgent(const UnicastAgentRecord& a, const UnicastAgentRecord& b) {
   return a.hostUuid == b.hostUuid && a.address == b.address && a.port == b.port && a.clusterUuid == b.clusterUuid;
}

// Sets isIpv6 only for the IPv6 form, so readers of the result can tell which half is filled. Text
// that is neither form ends in a system error.
Pellux::Quarn::QuarnIpAddress QuarnSystemUlkProvider::ParseQuarnIpAddress(const std::string& text) {
   Pellux::Quarn::QuarnIpAddress address;
   if (Pellux::Network::Ipv4Address::IsValidAddress(text)) {
      address.ipv4 = Pellux::Network::Ipv4Address(text);
   } else if (Pellux::Network::Ipv6Address::IsValidAddress(text)) {
      address.isIpv6 = true;
      address.ipv6 = Pellux::Network::Ipv6Address(text);
   } else {
      Brask::ThrowSystemError(("Invalid IP address: " + text).c_str());
   }
   return address;
}

// Works in three steps: check the whole request, work out both change lists, then apply them. An
// agent that moves from port 1 to port 2 matches nothing on either side, so the old record is
// removed and the new one added.
void QuarnSystemUlkProvider::UpdateUnicastAgents(const std::vector<UnicastAgentRecord>& agents) {
   RunSetter(_logger.GetPtr(), "Error updating unicast agent: %1", [&] {
      std::vector<UnicastAgentRecord> existing;
      _plugin->GetUnicastAgents(existing, false);
      const std::string local = _plugin->GetLocalClusterUuid();
      // Runs over the full list before anything is changed, so one agent of the local cluster, or
      // of none, rejects the request with the plug-in untouched.
      for (const UnicastAgentRecord& agent : agents) {
         if (!IsOtherCluster(agent, local)) {
            const std::string port = std::to_string(agent.port);
            _logger->Log(3, "Failed to add unicast agent %1:%2 for node %3 in local cluster.", agent.address, port,
                         agent.hostUuid);
            const std::string reason = "Failed to add unicast agent " + agent.address + ":" + port + " for node " +
                                       agent.hostUuid + " in local cluster";
            Brask::ThrowSystemError(reason.c_str());
         }
      }
      const AgentIndex requestedIndex(agents);
      const AgentIndex existingIndex(existing);
      std::vector<UnicastAgentRecord> toRemove;
      std::vector<UnicastAgentRecord> toAdd;
      for (const UnicastAgentRecord& current : existing) {
         // Agents of the local cluster stay configured even though the request can't name them.
         if (!IsOtherCluster(current, local)) {
            continue;
         }
         const UnicastAgentRecord* same = requestedIndex.FindSame(current);
         if (same != nullptr) {
            _logger->Log(5, "No change to existing unicast agent %1:%2for node %3 in cluster %4", same->address,
                         same->port, same->hostUuid, same->clusterUuid);
         } else if (HasClusterStatus(current.clusterUuid)) {
            _logger->Log(5, "Removing existing unicast agent %1:%2 for node %3 in cluster %4", current.address,
                         current.port, current.hostUuid, current.clusterUuid);
            // Only collected here. An agent missing from the request but belonging to a cluster
            // without status is neither listed nor removed.
            toRemove.push_back(current);
         }
      }
      for (const UnicastAgentRecord& agent : agents) {
         // The cheap lookup comes first, so the cluster status is asked only for agents that would
         // really be new. Agents of a cluster without status are passed over without an error.
         if (existingIndex.FindSame(agent) != nullptr || !HasClusterStatus(agent.clusterUuid)) {
            continue;
         }
         _logger->Log(5, "Adding unicast agents %1:%2 for node %3 in cluster %4", agent.address, agent.port,
                      agent.hostUuid, agent.clusterUuid);
         toAdd.push_back(agent);
         _logger->Log(5, "Done adding unicast agent");
      }
      // Removals go first, so a changed agent's old record is gone before its new one arrives.
      // Addresses are parsed one at a time while applying, so an invalid one ends the call with
      // the earlier changes in place.
      for (const UnicastAgentRecord& agent : toRemove) {
         _plugin->RemoveUnicastAgent(agent.hostUuid, ParseQuarnIpAddress(agent.address), agent.port, 0);
      }
      for (const UnicastAgentRecord& agent : toAdd) {
         _plugin->AddUnicastAgent(agent.hostUuid, 3, true, ParseQuarnIpAddress(agent.address), agent.port, 0,
                                  std::string(), std::string(), std::string(), agent.clusterUuid);
      }
   });
}

} // namespace Nerra
