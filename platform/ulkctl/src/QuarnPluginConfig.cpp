// The plug-in's reads of the host's cluster membership and storage settings.
#include <algorithm>

#include "PluginCall.h"
#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPlugin.h"

namespace UlkCtl {
namespace Quarn {

// Returns a pointer into the given state, or null when no record has the uuid. An empty uuid means
// the own cluster. The own record is compared first, so a uuid held both there and in subClusters,
// as on a witness after its first join, gives the own one. GetPreferredFaultDomainInfo takes
// state.lock before it calls this; the pointer must not be kept past the lock or past a change of
// subClusters.
const ClusterState* FindClusterLocked(const PluginState& state, const std::string& clusterUuid) {
  if (clusterUuid.empty() || clusterUuid == state.cluster.clusterUuid) return &state.cluster;
  for (const ClusterState& sub : state.config.subClusters) {
    if (sub.clusterUuid == clusterUuid) return &sub;
  }
  return nullptr;
}

// The own cluster is recognised by address, not by uuid, so pass the reference that lives in the
// state, such as the one FindClusterLocked returns. A copy of the own record would be judged by
// its flags instead of by the setting.
bool IsClusterEnabledLocked(const PluginState& state, const ClusterState& cluster) {
  if (&cluster == &state.cluster) return Sim::GetSetting("ulkctl.quarnEnabled") == "1";
  return cluster.enabled && cluster.member;
}

namespace {

// One recorded, failable read of the host configuration.
template <typename Read>
auto ReadConfig(const char* operation, const std::string& arguments, Read read) {
  // The state is reached through this object, so it is built before the read and lives until the
  // value is returned.
  PluginCall call(operation, arguments);
  // Plain auto drops references, so the value is a copy that stays valid after the call ends.
  auto value = read(call.State());
  // Reached only when the read returned normally. If it throws, the call object is destroyed
  // without Done.
  call.Done();
  return value;
}

// The setting is read afresh each time and counts as 0 when it is absent. SubClustersLocked takes
// 0 as a data node and any other number as a witness.
std::int32_t NodeType() { return static_cast<std::int32_t>(Sim::GetIntSetting("ulkctl.nodeType", 0)); }

}  // namespace

namespace SimHost {

// The copy is made while the guard still holds the lock. Changing it does nothing to the host
// until it is handed to SetHostConfig.
HostConfig GetHostConfig() {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.config;
}

// Replaces the whole configuration, sub-clusters and encryption state included, so a caller who
// wants to change one field starts from GetHostConfig. The own cluster and the interfaces lie
// outside config and stay as they are.
void SetHostConfig(const HostConfig& config) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.config = config;
}

// Takes over everything in the record but the two identities. With the host in cluster A, a record
// naming cluster B changes the flags and the fault domain, yet the host stays in A.
void SetClusterRecord(const ClusterRecord& record) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  // Both identities are copied out first, because the assignment below overwrites them.
  const std::string uuid = state.cluster.clusterUuid;
  const std::string node = state.cluster.nodeUuid;
  state.cluster = record;
  state.cluster.clusterUuid = uuid;
  state.cluster.nodeUuid = node;
}

ClusterRecord GetClusterRecord() {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.cluster;
}

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl

namespace Pellux {
namespace Quarn {

using UlkCtl::Quarn::ClusterState;
using UlkCtl::Quarn::PluginState;
using UlkCtl::Quarn::PluginCall;
using UlkCtl::Quarn::ReadConfig;

bool QuarnInfo::IsMemberOfSubCluster(const std::string& subClusterUuid) {
  return ReadConfig("IsMemberOfSubCluster", "uuid=" + subClusterUuid, [&](PluginState& state) {
    // An empty uuid asks about the own cluster. Its member flag answers here, not the enabled
    // setting, and an unknown uuid gives false.
    const ClusterState* cluster = UlkCtl::Quarn::FindClusterLocked(state, subClusterUuid);
    return cluster != nullptr && cluster->member;
  });
}

namespace {

// A data node lists its own cluster first, then the sub-clusters it joined besides.
std::vector<std::string> SubClustersLocked(const PluginState& state) {
  std::vector<std::string> uuids;
  // On a witness this block is skipped, because JoinCluster puts its first cluster into
  // subClusters too and the loop below finds it there.
  if (UlkCtl::Quarn::NodeType() == 0) {
    // A data node whose own cluster is unset or disabled reports no clusters, even if subClusters
    // still holds members.
    if (state.cluster.clusterUuid.empty() || Sim::GetSetting("ulkctl.quarnEnabled") != "1") return uuids;
    uuids.push_back(state.cluster.clusterUuid);
  }
  for (const ClusterState& sub : state.config.subClusters) {
    // Only the member flag counts here, not enabled. The search keeps each uuid once, at its first
    // place: own cluster A with member sub-clusters A, B and B gives A, B.
    if (sub.member && std::find(uuids.begin(), uuids.end(), sub.clusterUuid) == uuids.end()) {
      uuids.push_back(sub.clusterUuid);
    }
  }
  return uuids;
}

}  // namespace

// Appends to what the caller already has in the list. The uuids are read into a local first, so a
// read that throws leaves the list unchanged. GetSubClusterList runs the same read under its own
// operation name.
void QuarnInfo::GetClusterUuids(std::vector<std::string>& out) {
  const std::vector<std::string> uuids = ReadConfig("GetClusterUuids", "", SubClustersLocked);
  out.insert(out.end(), uuids.begin(), uuids.end());
}

std::int32_t QuarnInfo::GetNodeType() {
  // The state is not needed here; going through ReadConfig makes this a recorded call like the
  // others.
  return ReadConfig("GetNodeType", "", [](PluginState&) { return UlkCtl::Quarn::NodeType(); });
}

std::map<std::string, std::string> QuarnInfo::GetWitnessNodes() {
  return ReadConfig("GetWitnessNodes", "", [](PluginState& state) { return state.config.witnessNodes; });
}

std::vector<std::string> QuarnInfo::GetSubClusterList() {
  return ReadConfig("GetSubClusterList", "", SubClustersLocked);
}

std::string QuarnInfo::GetPreferredFaultDomain(const std::string& subClusterUuid) {
  return ReadConfig("GetPreferredFaultDomain", "uuid=" + subClusterUuid, [&](PluginState& state) {
    const ClusterState* cluster = UlkCtl::Quarn::FindClusterLocked(state, subClusterUuid);
    // An unknown cluster and a cluster without a preferred domain both give an empty string, so
    // the caller can't tell them apart.
    return cluster != nullptr ? cluster->preferredFaultDomain : std::string();
  });
}

// One generation is kept for the whole host. The uuid goes into the call's arguments but does not
// select anything.
CtlConfigGeneration QuarnInfo::GetConfigGeneration(const std::string& clusterUuid) {
  return ReadConfig("GetConfigGeneration", "uuid=" + clusterUuid,
                    [](PluginState& state) { return state.config.configGeneration; });
}

// Plain settings, one read each.
#define QUARN_CONFIG_READ(Type, Operation, member)                                                 \
  Type QuarnInfo::Operation() {                                                                    \
    return ReadConfig(#Operation, "", [](PluginState& state) { return Type(state.config.member); }); \
  }

// Each line defines one QuarnInfo method. The operation name is also the recorded text, so
// renaming a method renames its record. The last argument is a path below config, such as
// encryption.enabled, and the conversion to Type makes the lambda return a copy of just that type.
QUARN_CONFIG_READ(std::int32_t, GetResyncIopsLimit, resyncIopsLimit)
QUARN_CONFIG_READ(std::int32_t, GetResyncThroughput, resyncThroughput)
QUARN_CONFIG_READ(std::int32_t, GetDataEfficiencyMode, dataEfficiencyMode)
QUARN_CONFIG_READ(std::uint32_t, GetObjectRepairTimer, objectRepairTimer)
QUARN_CONFIG_READ(bool, IsSiteReadLocalityEnabled, siteReadLocality)
QUARN_CONFIG_READ(bool, IsCustomizedSwapObjectEnabled, customizedSwapObject)
QUARN_CONFIG_READ(bool, IsLargeScaleClusterSupportEnabled, largeScaleClusterSupport)
QUARN_CONFIG_READ(bool, IsProactiveRebalanceEnabled, proactiveRebalance)
QUARN_CONFIG_READ(std::int32_t, GetProactiveRebalanceThreshold, proactiveRebalanceThreshold)
QUARN_CONFIG_READ(std::uint8_t, GetMaxDiskVersion, maxDiskVersion)
QUARN_CONFIG_READ(bool, IsUnmapEnabled, unmap)
QUARN_CONFIG_READ(bool, IsDataInTransitEncryptionEnabled, transitEncryption)
QUARN_CONFIG_READ(std::string, GetDataInTransitTransitionState, transitState)
QUARN_CONFIG_READ(std::int32_t, GetDataInTransitRekeyInterval, rekeyInterval)
QUARN_CONFIG_READ(std::string, GetArchivalDatastoreUrl, archivalDatastoreUrl)
QUARN_CONFIG_READ(std::int32_t, GetUsageThreshold, usageThreshold)
QUARN_CONFIG_READ(std::int32_t, GetReplicationPort, replicationPort)
QUARN_CONFIG_READ(bool, IsEncryptionEnabled, encryption.enabled)
QUARN_CONFIG_READ(bool, IsEncryptionChanging, encryption.changing)
QUARN_CONFIG_READ(bool, IsEraseDisksBeforeUse, encryption.eraseDisksBeforeUse)
QUARN_CONFIG_READ(std::string, GetKekId, encryption.kekId)
QUARN_CONFIG_READ(std::string, GetHostKeyId, encryption.hostKeyId)
QUARN_CONFIG_READ(std::vector<std::string>, GetKmsServerCerts, encryption.kmsServerCerts)
QUARN_CONFIG_READ(std::uint64_t, GetDekGenerationId, encryption.dekGenerationId)
QUARN_CONFIG_READ(std::vector<QuarnMetricsConfig>, GetMetricsConfigs, metricsConfigs)

#undef QUARN_CONFIG_READ

std::vector<std::shared_ptr<QuarnDatastore>> QuarnInfo::GetDatastores() {
  return ReadConfig("GetDatastores", "", [](PluginState& state) {
    std::vector<std::shared_ptr<QuarnDatastore>> datastores;
    for (const QuarnDatastore& datastore : state.config.datastores) {
      // Each pointer owns a fresh copy, so it outlives the call, and a change made through it does
      // not reach the host configuration.
      datastores.push_back(std::make_shared<QuarnDatastore>(datastore));
    }
    return datastores;
  });
}

// Replaces the caller's list, unlike GetClusterUuids, which appends. The flag is recorded as 0 or
// 1 and does not filter the agents.
void QuarnInfo::GetUnicastAgents(std::vector<UnicastAgentRecord>& out, bool flag) {
  out = ReadConfig("GetUnicastAgents", "flag=" + std::to_string(flag),
                   [](PluginState& state) { return state.config.unicastAgents; });
}

std::map<std::string, CtlPairingInfo> QuarnInfo::GetPairings() {
  return ReadConfig("GetPairings", "", [](PluginState& state) { return state.config.pairings; });
}

std::shared_ptr<std::vector<KmsInfo>> QuarnInfo::GetKmsServers(bool flag) {
  return ReadConfig("GetKmsServers", "flag=" + std::to_string(flag), [](PluginState& state) {
    // Each call makes a new vector, so the result is never null; without servers it points to an
    // empty list.
    return std::make_shared<std::vector<KmsInfo>>(state.config.encryption.kmsServers);
  });
}

void QuarnInfo::GetClientKeyAndCert(std::string& clientKey, std::string& clientCert) {
  // The key is a secret: the journal names the call only.
  const auto pair = ReadConfig("GetClientKeyAndCert", "", [](PluginState& state) {
    // make_pair copies both strings, so key and certificate come from the same read and remain
    // valid after it.
    return std::make_pair(state.config.encryption.clientKey, state.config.encryption.clientCert);
  });
  // Assigned after the read has finished, so a read that throws leaves both of the caller's
  // strings as they were.
  clientKey = pair.first;
  clientCert = pair.second;
}

std::vector<std::unique_ptr<QuarnUlkNicConfig2>> QuarnInfo::GetUlkNicConfigs2() {
  PluginCall call("GetUlkNicConfigs2", "");
  std::vector<std::unique_ptr<QuarnUlkNicConfig2>> configs;
  // The interfaces lie beside config in the plug-in state, so this does not go through
  // GetHostConfig's data. The caller owns the copies.
  for (const QuarnUlkNicConfig2& nic : call.State().nics) configs.push_back(std::make_unique<QuarnUlkNicConfig2>(nic));
  call.Done();
  return configs;
}

// Makes the call and nothing else: no interface is looked up or changed, whatever the name.
void QuarnInfo::RefreshUlknic(const std::string& ulknicName) {
  PluginCall call("RefreshUlknic", "name=" + ulknicName);
  call.Done();
}

}  // namespace Quarn
}  // namespace Pellux
