// The plug-in's simulated host: disks and groups, shared by the operations and the control API.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ulkctl/QuarnPlugin.h"

namespace UlkCtl {
namespace Quarn {

struct PluginState {
  std::mutex lock;
  std::vector<CtlDiskInfo> disks;
  std::vector<CtlDiskMapping> groups;
  std::string loadedDescription;
  unsigned uuidCounter = 0;
};

PluginState& GetPluginState();
// Loads the description the settings name when it is not the one loaded; caller holds the lock.
void SyncHostDescriptionLocked(PluginState& state);
void ParseHostDescriptionLocked(PluginState& state, const std::string& text);

}  // namespace Quarn
}  // namespace UlkCtl
