// The plug-in's changes of the storage-network interfaces and of the unicast agents.
#include <algorithm>

#include "PluginCall.h"
#include "ulkctl/QuarnPlugin.h"

namespace Pellux {
namespace Quarn {

using UlkCtl::Quarn::PluginCall;
using UlkCtl::Quarn::PluginState;

namespace {

// This text is also what AddUnicastAgent stores and RemoveUnicastAgent compares, so a change of
// format must reach both, or stored agents will no longer match.
std::string AddressText(const QuarnIpAddress& address) {
  return address.isIpv6 ? address.ipv6.GetStringAddress() : address.ipv4.GetStringAddress();
}

std::string NicText(const QuarnUlkNicConfig2& nic) {
  return "name=" + nic.GetUlknicName() + " agent=" + AddressText(nic.GetAgentMulticastGroup()) +
         " master=" + AddressText(nic.GetMasterMulticastGroup()) +
         " agentV6=" + AddressText(nic.GetAgentV6MulticastGroup()) +
         " masterV6=" + AddressText(nic.GetMasterV6MulticastGroup()) +
         " agentPort=" + std::to_string(nic.GetAgentMulticastPort()) +
         " masterPort=" + std::to_string(nic.GetMasterMulticastPort()) +
         " unicastPort=" + std::to_string(nic.GetHostUnicastPort()) + " ttl=" + std::to_string(nic.GetMulticastTTL()) +
         " uuid=" + nic.GetIfaceUuid() + " quarn=" + (nic.quarnTraffic ? "1" : "0") +
         " witness=" + (nic.witnessTraffic ? "1" : "0");
}

// The name is the key: a known interface is replaced in its place, a new one goes to the end. The
// configuration is taken by value because its witness flag may be altered before it is stored.
void StoreNic(const char* operation, QuarnUlkNicConfig2 nic, bool keepWitness) {
  // The text is built before the merge below, so the record shows the witness flag as the caller
  // passed it, not as it is stored.
  PluginCall call(operation, NicText(nic));
  auto& nics = call.State().nics;
  auto found = std::find_if(nics.begin(), nics.end(), [&](const QuarnUlkNicConfig2& existing) {
    return existing.GetUlknicName() == nic.GetUlknicName();
  });
  if (found == nics.end()) {
    nics.push_back(nic);
  } else {
    // Must run before the assignment that overwrites the old entry. If the old entry has witness
    // traffic and the new one does not, the stored one has it.
    if (keepWitness) nic.witnessTraffic = found->witnessTraffic;
    *found = nic;
  }
  call.Done();
}


}  // namespace

void QuarnInfo::SetUlkNicConfig(const QuarnUlkNicConfig& config) {
  // The first form carries storage traffic; witness traffic the interface had stays.
  StoreNic("SetUlkNicConfig", QuarnUlkNicConfig2(config), true);
}

// Stores the configuration exactly as given, so a witness flag of false ends witness traffic the
// interface had.
void QuarnInfo::SetUlkNicConfig2(const QuarnUlkNicConfig2& config) { StoreNic("SetUlkNicConfig2", config, false); }

// Takes one kind of traffic away, and the interface itself goes only when neither kind is left.
// With both kinds on, removing quarn keeps it for witness traffic; removing witness next erases
// it. Another traffic type clears no flag, and the flag parameter is only recorded.
void QuarnInfo::RemoveUlknic(const std::string& name, bool flag, const std::string& trafficType) {
  PluginCall call("RemoveUlknic", "name=" + name + " flag=" + (flag ? "1" : "0") + " traffic=" + trafficType);
  auto& nics = call.State().nics;
  for (QuarnUlkNicConfig2& nic : nics) {
    if (nic.GetUlknicName() != name) continue;
    if (trafficType == "quarn") nic.quarnTraffic = false;
    if (trafficType == "witness") nic.witnessTraffic = false;
  }
  // Erasing waits until the loop is over, because it would invalidate the loop's iterators.
  nics.erase(std::remove_if(nics.begin(), nics.end(),
                            [](const QuarnUlkNicConfig2& nic) { return !nic.quarnTraffic && !nic.witnessTraffic; }),
             nics.end());
  call.Done();
}

void QuarnInfo::AddUnicastAgent(const std::string& hostUuid, std::int32_t number, bool flag,
                                const QuarnIpAddress& address, std::int32_t port, std::int32_t value,
                                const std::string& text1, const std::string& text2, const std::string& text3,
                                const std::string& clusterUuid) {
  PluginCall call("AddUnicastAgent", "host=" + hostUuid + " number=" + std::to_string(number) +
                                         " flag=" + (flag ? "1" : "0") + " address=" + AddressText(address) +
                                         " port=" + std::to_string(port) + " value=" + std::to_string(value) +
                                         " texts=" + text1 + "," + text2 + "," + text3 + " cluster=" + clusterUuid);
  // Added at the end with no search for an equal agent, so adding the same one twice gives two
  // entries. The address is kept as text, and the value parameter is recorded but not stored.
  call.State().config.unicastAgents.push_back(
      UnicastAgentRecord{hostUuid, number, flag, AddressText(address), port, text1, text2, text3, clusterUuid});
  call.Done();
}

void QuarnInfo::RemoveUnicastAgent(const std::string& hostUuid, const QuarnIpAddress& address, std::int32_t port,
                                   std::int32_t value) {
  PluginCall call("RemoveUnicastAgent", "host=" + hostUuid + " address=" + AddressText(address) +
                                            " port=" + std::to_string(port) + " value=" + std::to_string(value));
  auto& agents = call.State().config.unicastAgents;
  // Removes every agent that matches in host, address and port, duplicates included. The same host
  // and address on port 2000 stays when port 1000 is removed, and no match leaves the list as it
  // was. The value is not compared.
  agents.erase(std::remove_if(agents.begin(), agents.end(),
                              [&](const UnicastAgentRecord& agent) {
                                return agent.hostUuid == hostUuid && agent.address == AddressText(address) &&
                                       agent.port == port;
                              }),
               agents.end());
  call.Done();
}

}  // namespace Quarn
}  // namespace Pellux
