/*
 * Turns text paths into tree nodes, fetches a node's output as raw bytes and picks typed fields
 * out of them. ResolveTreePath yields the module and node ids, ReadNodeOutput fills a NodeOutput
 * with the bytes and the type that describes them, and the NodeOutput readers use FindFieldOffset
 * to locate a field by name. Instance names in a path are only skipped; the caller has to supply
 * the same names in the parameter list.
 */
#include "TarskTreeReader.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace QuarnHealth {

namespace {

// The handle takes over the pointer before the status is checked, so nothing leaks on failure.
// Success without an info becomes kStatusNotFound, which lets callers dereference info after a
// zero status.
ZEPH_Status LookupInfo(ZEPH_ModuleID module, ZEPH_NodeID node, NodeInfoHandle& info) {
  ZEPH_NodeInfo* raw = nullptr;
  ZEPH_Status status = ZEPH_NodeInfoLookup(module, node, &raw);
  info.reset(raw);
  if (status == 0 && !raw) return kStatusNotFound;
  return status;
}

// Offsets add up on the way down: a field at 4 inside a structure at 16 is reported at 20. The
// first match wins, so a name that occurs twice always gives the earlier one.
bool SearchFields(const ZEPH_Type* type, const char* name, uint32_t base, FieldLocation& location) {
  for (uint32_t i = 0; i < type->fieldCount; ++i) {
    const ZEPH_Field& field = type->fields[i];
    if (std::strcmp(field.name, name) == 0) {
      location.offset = base + field.offset;
      location.type = field.type;
      return true;
    }
    bool nested = field.type && field.type->kind == ZEPH_TYPE_STRUCT;
    if (nested && SearchFields(field.type, name, base + field.offset, location)) return true;
  }
  return false;
}

}  // namespace

ZEPH_Status ResolveTreePath(const std::string& path, TreeNode& found) {
  TreeNode current;
  NodeInfoHandle info;
  if (ZEPH_Status status = LookupInfo(current.module, current.node, info)) return status;
  std::istringstream elements(path);
  bool instancePassed = false;
  for (std::string element; std::getline(elements, element, '/');) {
    // A leading, doubled or trailing slash yields an empty element, which changes nothing.
    if (element.empty()) continue;
    // An instance name: the parameter list chooses the instance, the node stays the list's.
    if ((info->flags & ZEPH_NODE_INSTANCE_LIST) && !instancePassed) {
      instancePassed = true;
      continue;
    }
    // Cleared after each real step, so an instance list directly below another can skip its own
    // instance name. In "disks/d1/info", with disks an instance list, d1 is skipped and info is
    // looked up as a child of disks.
    instancePassed = false;
    if (info->flags & ZEPH_NODE_MODULE_DIRECTORY) {
      if (ZEPH_Status status = ZEPH_GetModuleIDForModule(element.c_str(), &current.module)) return status;
      current.node = ZEPH_MODULE_TOP_NODE;
    } else {
      ZEPH_NodeID child = 0;
      if (ZEPH_Status status = ZEPH_ChildNodeLookup(current.module, current.node, element.c_str(), &child)) {
        return status;
      }
      current.node = child;
    }
    info.reset();
    if (ZEPH_Status status = LookupInfo(current.module, current.node, info)) return status;
  }
  found = current;
  return 0;
}

ZEPH_Status ReadNodeOutput(const TreeNode& node, const ZEPH_ParamList* params, NodeOutput& output) {
  output = NodeOutput();
  if (ZEPH_Status status = LookupInfo(node.module, node.node, output.info_)) return status;
  // Here the type belongs to info_, which the output keeps alive alongside it. In the other branch
  // the looked-up type is owned by ownType_ and released with the output.
  if (node.module == ZEPH_ROOT_MODULE && output.info_->outputType) {
    output.type_ = output.info_->outputType;
  } else {
    ZEPH_Type* type = nullptr;
    ZEPH_Status status = ZEPH_LookupOutputTypeOfGet(node.module, node.node, &type);
    output.ownType_.reset(type);
    if (status != 0) return status;
    if (!type) return kStatusNotFound;
    output.type_ = type;
  }
  output.bytes_.assign(output.info_->outputSize, 0);
  return ZEPH_Get(node.module, node.node, params, output.bytes_.data(), output.info_->outputSize);
}

// Rejects a null or non-structure type up front, as SearchFields reads the field table unchecked.
ZEPH_Status FindFieldOffset(const ZEPH_Type* type, const char* name, FieldLocation& location) {
  if (!type || type->kind != ZEPH_TYPE_STRUCT) return kStatusNotFound;
  return SearchFields(type, name, 0, location) ? 0 : kStatusNotFound;
}

ZEPH_Status NodeOutput::ReadText(const char* field, size_t maxLength, std::string& text) const {
  FieldLocation location;
  if (ZEPH_Status status = FindFieldOffset(type_, field, location)) return status;
  if (!location.type || location.type->kind != ZEPH_TYPE_STRING) return kStatusBadParameter;
  if (location.offset >= bytes_.size()) return kStatusBadParameter;
  // The smallest limit wins: a 64-byte field at offset 8 of a 40-byte output, with maxLength 63,
  // leaves room for 32 bytes. The text ends at the first NUL within that room, or fills it if
  // there is none.
  size_t room = std::min<size_t>({location.type->size, bytes_.size() - location.offset, maxLength});
  const char* start = reinterpret_cast<const char*>(bytes_.data() + location.offset);
  text.assign(start, strnlen(start, room));
  return 0;
}

ZEPH_Status NodeOutput::ReadUint32(const char* field, uint32_t& value) const {
  FieldLocation location;
  if (ZEPH_Status status = FindFieldOffset(type_, field, location)) return status;
  if (!location.type || location.type->kind != ZEPH_TYPE_UINT32) return kStatusBadParameter;
  // The size is tested first because the subtraction would wrap for a buffer under four bytes. An
  // 8-byte buffer allows offsets up to 4.
  if (bytes_.size() < sizeof value || location.offset > bytes_.size() - sizeof value) return kStatusBadParameter;
  // Copied bytewise because the offset need not be aligned for a uint32_t.
  std::memcpy(&value, bytes_.data() + location.offset, sizeof value);
  return 0;
}

// On failure names keeps its old content. Success with a null list leaves it empty.
ZEPH_Status ReadInstanceNames(const TreeNode& node, const ZEPH_ParamList* params, std::vector<std::string>& names) {
  ZEPH_InstanceList* raw = nullptr;
  ZEPH_Status status = ZEPH_GetInstanceListAlloc(node.module, node.node, params, &raw);
  InstanceListHandle list(raw);
  if (status != 0) return status;
  names.clear();
  for (uint32_t i = 0; list && i < list->count; ++i) names.emplace_back(list->names[i]);
  return 0;
}

}  // namespace QuarnHealth
