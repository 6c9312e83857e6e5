// The extended configuration's unicast part: the agents of other clusters, grouped by cluster
// and host in the order of first appearance.
#include "QuarnSystemUlkProvider.h"

#include "ulkctl/QuarnUtil.h"

#include <algorithm>

namespace Nerra {

namespace {

using Ostra::Quarn::Host::ServerClusterUnicastInfo;
using Ostra::Quarn::ServerHostUnicastInfo;

// Decides whether an agent belongs to a named cluster. Both an empty UUID and one whose bytes are
// all zero count as none, and FillUnicastConfig skips such agents. The empty text is answered
// first, so the conversion only gets a text with content.
bool HasSubCluster(const UnicastAgentRecord& agent) {
   if (agent.clusterUuid.empty()) {
      return false;
   }
   const QUARNUUID uuid = UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(agent.clusterUuid);
   return std::any_of(std::begin(uuid.bytes), std::end(uuid.bytes), [](auto byte) { return byte != 0; });
}

// Adds a host that starts out with one address. Further addresses of the same host are appended by
// FillUnicastConfig once FindIn returns this entry.
void AppendHost(ServerClusterUnicastInfo& cluster, const std::string& hostUuid,
                Ostra::Cluster::QuarnUnicastAddressInfo* address) {
   Halvek::Ref<ServerHostUnicastInfo> host = new ServerHostUnicastInfo();
   host->hostUuid = hostUuid;
   host->GetUnicastSpec()->Append(address);
   cluster.GetUnicastInfo()->Append(host.GetPtr());
}

// Linear search that returns the first match, or null. The pointer is borrowed: the array keeps
// ownership, so it is valid only while the array holds the item.
template <typename Array, typename Match>
auto FindIn(Array* array, Match match) -> decltype(array->GetValues()[0].GetPtr()) {
   for (const auto& item : array->GetValues()) {
      if (match(*item)) {
         return item.GetPtr();
      }
   }
   return nullptr;
}

} // namespace

void QuarnSystemUlkProvider::FillUnicastConfig(const ConfigInfoExRef& config) {
   std::vector<UnicastAgentRecord> agents;
   _plugin->GetUnicastAgents(agents, false);
   // With no agents, unicastConfig is not assigned. If there are agents but HasSubCluster rejects
   // them all, it is assigned without any cluster.
   if (agents.empty()) {
      return;
   }
   Halvek::Ref<Ostra::Quarn::Host::ServerClusterUnicastConfig> unicast =
      new Ostra::Quarn::Host::ServerClusterUnicastConfig();
   Brask::DataArray<ServerClusterUnicastInfo>* clusters = unicast->GetRemoteUnicastConfig();
   for (const UnicastAgentRecord& agent : agents) {
      if (!HasSubCluster(agent)) {
         continue;
      }
      // Built before the lookups because each of the three branches below appends it exactly once.
      Halvek::Ref<Ostra::Cluster::QuarnUnicastAddressInfo> address = new Ostra::Cluster::QuarnUnicastAddressInfo();
      address->address = agent.address;
      address->port = agent.port;
      // Grouping example: agents (A, h1), (B, h2), (A, h1), (A, h3) give cluster A with h1 holding
      // two addresses and h3 holding one, then cluster B with h2. UUIDs are compared as text, so
      // two spellings of one UUID would form two groups.
      ServerClusterUnicastInfo* cluster =
         FindIn(clusters, [&](const ServerClusterUnicastInfo& c) { return c.clusterUuid == agent.clusterUuid; });
      if (cluster == nullptr) {
         Halvek::Ref<ServerClusterUnicastInfo> added = new ServerClusterUnicastInfo();
         added->clusterUuid = agent.clusterUuid;
         AppendHost(*added, agent.hostUuid, address.GetPtr());
         clusters->Append(added.GetPtr());
         continue;
      }
      // The host is searched within its cluster only; the same host UUID under two clusters gets
      // an entry in each.
      ServerHostUnicastInfo* host =
         FindIn(cluster->GetUnicastInfo(), [&](const ServerHostUnicastInfo& h) { return h.hostUuid == agent.hostUuid; });
      if (host == nullptr) {
         AppendHost(*cluster, agent.hostUuid, address.GetPtr());
      } else {
         host->GetUnicastSpec()->Append(address.GetPtr());
      }
   }
   config->unicastConfig = unicast;
}

} // namespace Nerra
