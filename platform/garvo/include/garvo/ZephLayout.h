// The shape of the simulated tree: its nodes, the types of their outputs, and how a host's
// content fills those outputs and instance lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "garvo/Zeph.h"
#include "garvo/ZephHost.h"

namespace Garvo {
namespace Zeph {

constexpr ZEPH_ModuleID kTarskModule = 7;

struct NodeLayout {
  ZEPH_ModuleID module;
  ZEPH_NodeID node;
  ZEPH_NodeID parent;
  const char* name;
  uint32_t flags;
  const ZEPH_Type* output;  // nullptr for nodes without output
};

const NodeLayout* FindNode(ZEPH_ModuleID module, ZEPH_NodeID node);
const NodeLayout* FindChild(ZEPH_ModuleID module, ZEPH_NodeID parent, const std::string& name);

// "tarsk/disks/info" and the like, for the event journal.
std::string NodePath(const NodeLayout& node);

// Writes the output of the instance that params names into buffer.
ZEPH_Status WriteOutput(const NodeLayout& node, const HostTree& tree, const std::vector<std::string>& params,
                        uint8_t* buffer, uint32_t size);

// The instance names of an instance-list node for the instance that params names.
ZEPH_Status ListInstances(const NodeLayout& node, const HostTree& tree, const std::vector<std::string>& params,
                          std::vector<std::string>& names);

}  // namespace Zeph
}  // namespace Garvo
