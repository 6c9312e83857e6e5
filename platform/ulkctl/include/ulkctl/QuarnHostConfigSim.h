// The simulated host's cluster membership and storage settings, as the plug-in reports them.
// Tests read, change and write back the whole record; descriptions set it line by line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ulkctl/QuarnHostConfig.h"

namespace UlkCtl {
namespace Quarn {
namespace SimHost {

// The host's own cluster or one sub-cluster. For the own cluster, "enabled" is the setting
// "ulkctl.quarnEnabled" and the record's flag is not read.
struct ClusterRecord {
  std::string clusterUuid;
  std::string nodeUuid;
  bool enabled = true;
  bool member = true;  // the host is a member of the sub-cluster
  std::string role;
  std::string health;
  std::vector<std::pair<std::string, std::string>> members;  // node UUID, host name, in order
  std::string preferredFaultDomain;
};

struct EncryptionState {
  bool enabled = false;
  bool changing = false;
  bool eraseDisksBeforeUse = false;
  std::string kekId;
  std::string hostKeyId;
  std::string clientKey;
  std::string clientCert;
  std::uint64_t dekGenerationId = 0;
  std::vector<Pellux::Quarn::KmsInfo> kmsServers;
  std::vector<std::string> kmsServerCerts;
};

struct HostConfig {
  // Sub-clusters the host takes part in besides its own (a witness node's witnessed ones).
  std::vector<ClusterRecord> subClusters;
  std::map<std::string, std::string> witnessNodes;  // node UUID to host name
  CtlConfigGeneration configGeneration;
  std::int32_t resyncIopsLimit = 0;
  std::int32_t resyncThroughput = 0;
  std::int32_t dataEfficiencyMode = 0;
  std::uint32_t objectRepairTimer = 3600;
  bool siteReadLocality = true;
  bool customizedSwapObject = false;
  bool largeScaleClusterSupport = false;
  bool proactiveRebalance = false;
  std::int32_t proactiveRebalanceThreshold = 30;
  std::uint8_t maxDiskVersion = 0;
  bool unmap = false;
  bool transitEncryption = false;
  std::string transitState = "settled";
  std::int32_t rekeyInterval = 1440;
  std::vector<Pellux::Quarn::QuarnDatastore> datastores;
  std::vector<UnicastAgentRecord> unicastAgents;
  std::string archivalDatastoreUrl;
  std::int32_t usageThreshold = 0;
  std::int32_t replicationPort = 0;
  std::map<std::string, CtlPairingInfo> pairings;
  EncryptionState encryption;
  std::vector<Pellux::Quarn::QuarnMetricsConfig> metricsConfigs;
};

HostConfig GetHostConfig();
void SetHostConfig(const HostConfig& config);
// The own cluster's role, health and members (uuid, node and enabled through SetCluster).
void SetClusterRecord(const ClusterRecord& record);
ClusterRecord GetClusterRecord();

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl
