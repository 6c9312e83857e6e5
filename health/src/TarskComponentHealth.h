// The object components that the local TARSK layer holds in an invalid state, gathered from
// every capacity disk's component lists in the system-information tree.
#pragma once

#include <string>
#include <vector>

#include "garvo/Zeph.h"

namespace QuarnHealth {

constexpr uint32_t kComponentStateInvalid = 10;

struct ComponentHealthEntry {
  std::string uuid;
  std::string state;
};

// On any failure returns its status and leaves entries empty. Never throws.
ZEPH_Status CollectInvalidTarskComponents(std::vector<ComponentHealthEntry>& entries);

}  // namespace QuarnHealth
