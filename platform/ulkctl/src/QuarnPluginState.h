// The plug-in's simulated host: disks and groups, shared by the operations and the control API.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ulkctl/QuarnPlugin.h"

namespace UlkCtl {
namespace Quarn {

// The host's membership of its cluster; whether Quarn is enabled is the setting
// "ulkctl.quarnEnabled", which UlkCtl::Quarn::QuarnUtil::IsQuarnEnabled reads too.
struct ClusterState {
  std::string clusterUuid;
  std::string nodeUuid;
};

struct PluginState {
  std::mutex lock;
  std::vector<CtlDiskInfo> disks;
  std::vector<CtlDiskMapping> groups;
  ClusterState cluster;
  std::vector<Pellux::Quarn::QuarnUlkNicConfig> nics;
  std::string faultDomainName;
  std::string loadedDescription;
  unsigned uuidCounter = 0;
  std::vector<std::string> clusterUuids;
  std::vector<std::string> vexoObjects;
  std::map<std::string, CtlVexoStats> vexoStats;
  CtlVexoStats clientRoleStats{};
};

PluginState& GetPluginState();
// Loads the description the settings name when it is not the one loaded; caller holds the lock.
void SyncHostDescriptionLocked(PluginState& state);
void ParseHostDescriptionLocked(PluginState& state, const std::string& text);
// Runs the test's call hook, if one is set; the caller holds no lock of the state.
void RunCallHook(const std::string& operation);

}  // namespace Quarn
}  // namespace UlkCtl
