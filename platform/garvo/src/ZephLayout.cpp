/*
 * Describes a fixed tree of nodes and serves their data from a HostTree. The kNodes table ties
 * each node to its parent, its flags and, where it has output, a type description. FindNode,
 * FindChild and NodePath walk that table. ListInstances names the disks or components under a list
 * node, and WriteOutput fills a caller's buffer for an info node. Both take the path as text
 * parameters and return 0 or a status code. Type descriptions and writers share the same offset
 * constants, so a reader who follows a description finds the bytes where they were written.
 */
#include "garvo/ZephLayout.h"

#include <algorithm>
#include <cstring>

namespace Garvo {
namespace Zeph {

namespace {

constexpr ZEPH_Status kNotFound = 0x0bad0003;
constexpr ZEPH_Status kLimitExceeded = 0x0bad0006;
constexpr ZEPH_Status kBadParameter = 0x0bad0007;

enum : ZEPH_NodeID {
  kModuleDirectory = 1,
  kDisks = 5001,
  kDiskInfo = 5002,
  kComponents = 5003,
  kComponentInfo = 5004,
  kRecoveredComponents = 5005,
  kRecoveredComponentInfo = 5006
};

const ZEPH_Type kUint32 = {ZEPH_TYPE_UINT32, 4, "uint32", 0, nullptr};
const ZEPH_Type kUint64 = {ZEPH_TYPE_UINT64, 8, "uint64", 0, nullptr};
const ZEPH_Type kText32 = {ZEPH_TYPE_STRING, 32, "char[32]", 0, nullptr};
const ZEPH_Type kText64 = {ZEPH_TYPE_STRING, 64, "char[64]", 0, nullptr};

// Offsets shared by the type descriptions and the writers below.
namespace DiskInfo {
// Each offset is the end of the field before it: name takes 64 bytes, type takes 32 and so ends at
// 96, and the 8-byte capacity ends at 104. Changing a text width means moving every later offset
// and kSize.
constexpr uint32_t kName = 0, kType = 64, kCapacity = 96, kSize = 104;
}
namespace Header {
constexpr uint32_t kVersion = 0, kState = 4, kSize = 8;
}
namespace ComponentInfo {
constexpr uint32_t kHeader = 0, kUuid = 8, kSizeBytes = 72, kSize = 80;
}
namespace Recovery {
// The header is a nested struct of 8 bytes, so 8 + 8 gives kSize 16.
constexpr uint32_t kStartTime = 0, kHeader = 8, kSize = 16;
}
namespace RecoveredInfo {
// Recovery covers bytes 8 to 24 and uuid starts at 192, so the bytes between belong to no
// described field. Readers have to use the described offsets and not add up field sizes.
constexpr uint32_t kRecoveredBytes = 0, kRecovery = 8, kUuid = 192, kSize = 256;
}

const ZEPH_Field kDiskInfoFields[] = {
    {"name", DiskInfo::kName, &kText64}, {"type", DiskInfo::kType, &kText32}, {"capacityBytes", DiskInfo::kCapacity, &kUint64}};
const ZEPH_Type kDiskInfoType = {ZEPH_TYPE_STRUCT, DiskInfo::kSize, "TarskDiskInfo", 3, kDiskInfoFields};

const ZEPH_Field kHeaderFields[] = {{"version", Header::kVersion, &kUint32}, {"state", Header::kState, &kUint32}};
const ZEPH_Type kHeaderType = {ZEPH_TYPE_STRUCT, Header::kSize, "TarskComponentHeader", 2, kHeaderFields};

const ZEPH_Field kComponentInfoFields[] = {{"header", ComponentInfo::kHeader, &kHeaderType},
                                           {"uuid", ComponentInfo::kUuid, &kText64},
                                           {"sizeBytes", ComponentInfo::kSizeBytes, &kUint64}};
const ZEPH_Type kComponentInfoType = {ZEPH_TYPE_STRUCT, ComponentInfo::kSize, "TarskComponentInfo", 3,
                                      kComponentInfoFields};

const ZEPH_Field kRecoveryFields[] = {{"startTime", Recovery::kStartTime, &kUint64},
                                      {"header", Recovery::kHeader, &kHeaderType}};
const ZEPH_Type kRecoveryType = {ZEPH_TYPE_STRUCT, Recovery::kSize, "TarskRecovery", 2, kRecoveryFields};

const ZEPH_Field kRecoveredInfoFields[] = {{"recoveredBytes", RecoveredInfo::kRecoveredBytes, &kUint64},
                                           {"recovery", RecoveredInfo::kRecovery, &kRecoveryType},
                                           {"uuid", RecoveredInfo::kUuid, &kText64}};
const ZEPH_Type kRecoveredInfoType = {ZEPH_TYPE_STRUCT, RecoveredInfo::kSize, "TarskRecoveredComponentInfo", 3,
                                      kRecoveredInfoFields};

// A node that is its own parent is the top of its module, which is where NodePath stops. Parents
// are looked up within the same module, so a row's parent needs a row with the same module id.
const NodeLayout kNodes[] = {
    {ZEPH_ROOT_MODULE, ZEPH_ROOT_NODE, ZEPH_ROOT_NODE, "", 0, nullptr},
    {ZEPH_ROOT_MODULE, kModuleDirectory, ZEPH_ROOT_NODE, "ulkModules", ZEPH_NODE_MODULE_DIRECTORY, nullptr},
    {kTarskModule, ZEPH_MODULE_TOP_NODE, ZEPH_MODULE_TOP_NODE, "tarsk", 0, nullptr},
    {kTarskModule, kDisks, ZEPH_MODULE_TOP_NODE, "disks", ZEPH_NODE_INSTANCE_LIST, nullptr},
    {kTarskModule, kDiskInfo, kDisks, "info", ZEPH_NODE_HAS_OUTPUT, &kDiskInfoType},
    {kTarskModule, kComponents, kDisks, "components", ZEPH_NODE_INSTANCE_LIST, nullptr},
    {kTarskModule, kComponentInfo, kComponents, "info", ZEPH_NODE_HAS_OUTPUT, &kComponentInfoType},
    {kTarskModule, kRecoveredComponents, kDisks, "recoveredComponents", ZEPH_NODE_INSTANCE_LIST, nullptr},
    {kTarskModule, kRecoveredComponentInfo, kRecoveredComponents, "info", ZEPH_NODE_HAS_OUTPUT, &kRecoveredInfoType},
};

// Copies at most width - 1 bytes and writes no terminator itself, so the image must be zeroed
// beforehand. A 40-character text in a 32-byte field keeps 31 characters and a zero.
void PutText(uint8_t* image, uint32_t offset, uint32_t width, const std::string& text) {
  std::memcpy(image + offset, text.data(), std::min<size_t>(text.size(), width - 1));
}

// Copies the bytes of T in host order. T decides how many bytes are written, so it has to match
// the described field; PutHeader names uint32_t explicitly for that reason.
template <typename T>
void PutNumber(uint8_t* image, uint32_t offset, T value) {
  std::memcpy(image + offset, &value, sizeof value);
}

void PutHeader(uint8_t* image, uint32_t offset, const Component& component) {
  PutNumber<uint32_t>(image, offset + Header::kVersion, 1);
  PutNumber<uint32_t>(image, offset + Header::kState, component.state);
}

// Any node other than the two component nodes gets the recovered list, so callers must rule out
// disk nodes first.
const std::vector<Component>* ComponentList(const Disk& disk, ZEPH_NodeID node) {
  if (node == kComponents || node == kComponentInfo) return &disk.components;
  return &disk.recoveredComponents;
}

// Names are compared exactly, and the first match wins if a name occurs twice.
const Component* FindComponent(const std::vector<Component>& list, const std::string& name) {
  for (const Component& component : list) {
    if (component.name == name) return &component;
  }
  return nullptr;
}

// Parameters: the module name, then a disk, then a component, as deep as the node needs.
ZEPH_Status CheckParams(const std::vector<std::string>& params, size_t wanted) {
  // The count is tested first, which keeps params[0] from being read on an empty list. Callers may
  // index params up to wanted - 1 once this returns 0.
  if (params.size() != wanted || params[0] != "tarsk") return kBadParameter;
  return 0;
}

}  // namespace

const NodeLayout* FindNode(ZEPH_ModuleID module, ZEPH_NodeID node) {
  for (const NodeLayout& layout : kNodes) {
    if (layout.module == module && layout.node == node) return &layout;
  }
  return nullptr;
}

const NodeLayout* FindChild(ZEPH_ModuleID module, ZEPH_NodeID parent, const std::string& name) {
  for (const NodeLayout& layout : kNodes) {
    // The test layout.node != parent keeps a top node, listed as its own parent, from being found
    // as its own child.
    if (layout.module == module && layout.parent == parent && layout.node != parent && name == layout.name) {
      return &layout;
    }
  }
  return nullptr;
}

// Climbs from the node to the top and puts each parent's name in front. For kDiskInfo the path
// grows from "info" to "disks/info" to "tarsk/disks/info".
std::string NodePath(const NodeLayout& node) {
  std::string path = node.name;
  for (const NodeLayout* at = &node; at->parent != at->node;) {
    at = FindNode(at->module, at->parent);
    if (!at) break;
    path = std::string(at->name) + "/" + path;
  }
  return path;
}

// Checks run in a fixed order: node kind, parameters, disk, buffer size, component. A short buffer
// is therefore reported even when the component does not exist. The caller's buffer is written
// only after all of them pass.
ZEPH_Status WriteOutput(const NodeLayout& node, const HostTree& tree, const std::vector<std::string>& params,
                        uint8_t* buffer, uint32_t size) {
  if (!node.output) return kBadParameter;
  // Disk information needs module and disk; component information needs the component name as
  // well.
  size_t depth = node.node == kDiskInfo ? 2 : 3;
  if (ZEPH_Status status = CheckParams(params, depth)) return status;
  const Disk* disk = tree.FindDisk(params[1]);
  if (!disk) return kNotFound;
  if (size < node.output->size) return kLimitExceeded;
  // Building in a zeroed image ends the texts and keeps padding and unwritten fields at zero, so
  // no old buffer content shows through.
  std::vector<uint8_t> image(node.output->size, 0);
  if (node.node == kDiskInfo) {
    PutText(image.data(), DiskInfo::kName, kText64.size, disk->name);
    PutText(image.data(), DiskInfo::kType, kText32.size, disk->type);
    PutNumber(image.data(), DiskInfo::kCapacity, disk->capacityBytes);
  } else {
    const Component* component = FindComponent(*ComponentList(*disk, node.node), params[2]);
    if (!component) return kNotFound;
    if (node.node == kComponentInfo) {
      PutHeader(image.data(), ComponentInfo::kHeader, *component);
      PutText(image.data(), ComponentInfo::kUuid, kText64.size, component->uuid);
    } else {
      // Nested offsets add up: the header starts at 8 + 8 = 16, which puts its state at byte 20.
      PutHeader(image.data(), RecoveredInfo::kRecovery + Recovery::kHeader, *component);
      PutText(image.data(), RecoveredInfo::kUuid, kText64.size, component->uuid);
    }
  }
  std::memcpy(buffer, image.data(), image.size());
  return 0;
}

// Appends to names without clearing it, and adds nothing when it returns an error.
ZEPH_Status ListInstances(const NodeLayout& node, const HostTree& tree, const std::vector<std::string>& params,
                          std::vector<std::string>& names) {
  if (!(node.flags & ZEPH_NODE_INSTANCE_LIST)) return kBadParameter;
  if (node.node == kDisks) {
    if (ZEPH_Status status = CheckParams(params, 1)) return status;
    for (const Disk& disk : tree.disks) names.push_back(disk.name);
    return 0;
  }
  // Past the disk list, the remaining list nodes hang below one disk, so module and disk are both
  // required.
  if (ZEPH_Status status = CheckParams(params, 2)) return status;
  const Disk* disk = tree.FindDisk(params[1]);
  if (!disk) return kNotFound;
  for (const Component& component : *ComponentList(*disk, node.node)) names.push_back(component.name);
  return 0;
}

}  // namespace Zeph
}  // namespace Garvo
