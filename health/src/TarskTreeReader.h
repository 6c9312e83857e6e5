// Reading the kernel's system-information tree by text path: nodes, their outputs and the
// fields of those outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "garvo/Zeph.h"

namespace QuarnHealth {

constexpr ZEPH_Status kStatusNotFound = 0x0bad0003;
constexpr ZEPH_Status kStatusBadParameter = 0x0bad0007;
constexpr ZEPH_Status kStatusOutOfMemory = 0x0bad0014;

struct NodeInfoRelease {
  void operator()(ZEPH_NodeInfo* info) const { ZEPH_NodeInfoRelease(info); }
};
struct TypeRelease {
  void operator()(ZEPH_Type* type) const { ZEPH_TypeRelease(type); }
};
struct InstanceListRelease {
  void operator()(ZEPH_InstanceList* list) const { ZEPH_InstanceListFree(list); }
};
struct ParamListRelease {
  void operator()(ZEPH_ParamList* params) const { ZEPH_ParamListDestroy(params); }
};
using NodeInfoHandle = std::unique_ptr<ZEPH_NodeInfo, NodeInfoRelease>;
using TypeHandle = std::unique_ptr<ZEPH_Type, TypeRelease>;
using InstanceListHandle = std::unique_ptr<ZEPH_InstanceList, InstanceListRelease>;
using ParamListHandle = std::unique_ptr<ZEPH_ParamList, ParamListRelease>;

struct TreeNode {
  ZEPH_ModuleID module = ZEPH_ROOT_MODULE;
  ZEPH_NodeID node = ZEPH_ROOT_NODE;
};

// Module directories turn the next element into a module, instance lists pass over the next
// element (an instance name); an empty path is the root.
ZEPH_Status ResolveTreePath(const std::string& path, TreeNode& found);

// One node's output for one instance, in a buffer sized for this node alone.
class NodeOutput {
 public:
  const ZEPH_Type* Type() const { return type_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  ZEPH_Status ReadText(const char* field, size_t maxLength, std::string& text) const;
  ZEPH_Status ReadUint32(const char* field, uint32_t& value) const;

 private:
  friend ZEPH_Status ReadNodeOutput(const TreeNode& node, const ZEPH_ParamList* params, NodeOutput& output);

  NodeInfoHandle info_;
  TypeHandle ownType_;
  const ZEPH_Type* type_ = nullptr;
  std::vector<uint8_t> bytes_;
};

ZEPH_Status ReadNodeOutput(const TreeNode& node, const ZEPH_ParamList* params, NodeOutput& output);

struct FieldLocation {
  uint32_t offset = 0;
  const ZEPH_Type* type = nullptr;
};

// Searches a structure's fields in order, nested structures before the next field.
ZEPH_Status FindFieldOffset(const ZEPH_Type* type, const char* name, FieldLocation& location);

ZEPH_Status ReadInstanceNames(const TreeNode& node, const ZEPH_ParamList* params, std::vector<std::string>& names);

}  // namespace QuarnHealth
