// The plug-in's simulated host: disks and groups, shared by the operations and the control API.
#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPlugin.h"

namespace UlkCtl {
namespace Quarn {

// The host's membership of its cluster; whether Quarn is enabled is the setting
// "ulkctl.quarnEnabled", which UlkCtl::Quarn::QuarnUtil::IsQuarnEnabled reads too.
using ClusterState = SimHost::ClusterRecord;

struct PluginState {
  std::mutex lock;
  std::vector<CtlDiskInfo> disks;
  std::vector<CtlDiskMapping> groups;
  ClusterState cluster;
  // One table behind both forms of the interface configurations.
  std::vector<Pellux::Quarn::QuarnUlkNicConfig2> nics;
  SimHost::HostConfig config;
  std::string faultDomainName;
  std::string loadedDescription;
  unsigned uuidCounter = 0;
};

PluginState& GetPluginState();
// The own cluster for the empty UUID or its own UUID, else the sub-cluster of that UUID; null
// when the host knows none. The caller holds the lock.
const ClusterState* FindClusterLocked(const PluginState& state, const std::string& clusterUuid);
bool IsClusterEnabledLocked(const PluginState& state, const ClusterState& cluster);
// Loads the description the settings name when it is not the one loaded; caller holds the lock.
void SyncHostDescriptionLocked(PluginState& state);
void ParseHostDescriptionLocked(PluginState& state, const std::string& text);
// The description lines of the host configuration ("subcluster", "witness", "settings",
// "datastore", "unicast", "pairing", "balancer", "encryption", "kms", "metrics"); false for
// another kind. Throws QuarnCtlException naming the line on bad input.
bool ParseHostConfigLine(SimHost::HostConfig& config, const std::string& kind, std::istringstream& fields,
                         const std::string& line);
// Runs the test's call hook, if one is set; the caller holds no lock of the state.
void RunCallHook(const std::string& operation);

}  // namespace Quarn
}  // namespace UlkCtl
