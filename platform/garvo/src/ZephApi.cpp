// The ZEPH_ calls over the simulated host's tree.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "garvo/Zeph.h"
#include "garvo/ZephHost.h"
#include "garvo/ZephLayout.h"
#include "sim/SimHost.h"

// The parameters of one call, outermost first, changed at the end by push and pop. The capacity
// limits how many are held at once.
struct ZEPH_ParamList {
  uint32_t capacity;
  std::vector<std::string> values;
};

namespace {

using namespace Garvo::Zeph;

constexpr ZEPH_Status kFailure = 0x0bad0001;
constexpr ZEPH_Status kNotFound = 0x0bad0003;
constexpr ZEPH_Status kLimitExceeded = 0x0bad0006;
constexpr ZEPH_Status kBadParameter = 0x0bad0007;
constexpr ZEPH_Status kOutOfMemory = 0x0bad0014;
constexpr uint32_t kMaxParams = 64;

// A type description handed out: its own copy, so that omitted fields can differ per host.
struct OwnedType {
  // Its address is both the caller's handle and the registry key, so the object stays on the heap
  // and does not move.
  ZEPH_Type type;
  // Backs type.fields; it must not change once CopyType has taken its data pointer.
  std::vector<ZEPH_Field> fields;
  // Held by pointer so that the addresses stored in the fields stay valid when this vector grows.
  std::vector<std::unique_ptr<OwnedType>> nested;
};

// The list given to the caller points into names, whose entries point into the strings of storage.
// All three live and die together.
struct OwnedInstanceList {
  ZEPH_InstanceList list;
  std::vector<std::string> storage;
  std::vector<char*> names;
};

// Everything handed out and not yet released, by kind; a release of anything else is reported.
struct Registry {
  // Guards the maps below, not the contents of the objects they own.
  std::mutex mutex;
  std::map<ZEPH_NodeInfo*, std::unique_ptr<ZEPH_NodeInfo>> nodeInfos;
  std::map<ZEPH_Type*, std::unique_ptr<OwnedType>> types;
  std::map<ZEPH_InstanceList*, std::unique_ptr<OwnedInstanceList>> instanceLists;
  std::map<ZEPH_ParamList*, std::unique_ptr<ZEPH_ParamList>> paramLists;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives callers that release during exit
  return *registry;
}

// Takes ownership of an object, files it under the pointer the caller will receive and records the
// hand-out. The map must belong to TheRegistry(), since that registry's mutex is the one locked.
template <typename Map, typename Owned>
typename Map::key_type Keep(Map& map, std::unique_ptr<Owned> owned, typename Map::key_type key, const char* kind) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  map.emplace(key, std::move(owned));
  Sim::Record("zeph", std::string("+") + kind);
  return key;
}

// Ends the life of an object that Keep filed. Null is ignored; a pointer not in the map, such as
// one already released, is recorded and otherwise left alone, because it is looked up by value and
// not dereferenced.
template <typename Map>
void Drop(Map& map, typename Map::key_type key, const char* kind) {
  if (!key) return;
  Registry& registry = TheRegistry();
  std::unique_ptr<typename Map::mapped_type::element_type> owned;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = map.find(key);
    if (it == map.end()) {
      Sim::Record("zeph", std::string("release of an unknown ") + kind);
      return;
    }
    // Ownership moves out of the map so that the object is destroyed at the end of the function,
    // after the lock is gone.
    owned = std::move(it->second);
    map.erase(it);
  }
  Sim::Record("zeph", std::string("-") + kind);
}

// Returns 0 when no failure is planted for the function, so callers go on. The public calls run it
// after their null checks, so a call with a null argument does not use up a planted failure.
ZEPH_Status Injected(const char* function) {
  std::string name = std::string("zeph.") + function;
  if (!Sim::ConsumeFailure(name)) return 0;
  return static_cast<ZEPH_Status>(Sim::GetIntSetting(name + ".status", kFailure));
}

// Copies a structure description recursively, leaving out the fields the host omits. Offsets and
// the total size stay as in the source: dropping a field hides its description but does not shift
// the others.
std::unique_ptr<OwnedType> CopyType(const ZEPH_Type& source, const HostTree& tree) {
  auto copy = std::make_unique<OwnedType>();
  copy->type = source;
  for (uint32_t i = 0; i < source.fieldCount; ++i) {
    const ZEPH_Field& field = source.fields[i];
    // Matched by the name of the enclosing type, so an omission applies wherever that type is
    // nested.
    if (tree.omittedFields.count({source.name, field.name})) continue;
    ZEPH_Field kept = field;
    if (field.type->kind == ZEPH_TYPE_STRUCT) {
      copy->nested.push_back(CopyType(*field.type, tree));
      // Points at the nested copy, so that its omissions show too; other kinds keep sharing the
      // source's type.
      kept.type = &copy->nested.back()->type;
    }
    copy->fields.push_back(kept);
  }
  // The count and pointer are set last, once the vector has stopped growing.
  copy->type.fieldCount = static_cast<uint32_t>(copy->fields.size());
  copy->type.fields = copy->fields.empty() ? nullptr : copy->fields.data();
  return copy;
}

// The node, when the host has it: module "tarsk" exists only with a fixture.
ZEPH_Status FindHostNode(ZEPH_ModuleID module, ZEPH_NodeID node, HostTree& tree, const NodeLayout*& layout) {
  // The settings and fixture are read anew for each call, so a change takes effect at the next
  // one.
  if (ZEPH_Status status = LoadHostTree(tree)) return status;
  layout = FindNode(module, node);
  if (!layout || (module == kTarskModule && !tree.hasTarsk)) return kNotFound;
  return 0;
}

// Puts "/" between values: "a" and "b" become "a/b", and no parameters give an empty text.
std::string JoinParams(const std::vector<std::string>& params) {
  std::string text;
  for (const std::string& value : params) text += (text.empty() ? "" : "/") + value;
  return text;
}

}  // namespace

extern "C" {

ZEPH_Status ZEPH_NodeInfoLookup(ZEPH_ModuleID module, ZEPH_NodeID node, ZEPH_NodeInfo** info) {
  if (!info) return kBadParameter;
  *info = nullptr;
  if (ZEPH_Status status = Injected("ZEPH_NodeInfoLookup")) return status;
  HostTree tree;
  const NodeLayout* layout = nullptr;
  if (ZEPH_Status status = FindHostNode(module, node, tree, layout)) return status;
  try {
    auto made = std::make_unique<ZEPH_NodeInfo>();
    std::memset(made.get(), 0, sizeof *made);
    made->moduleId = module;
    made->nodeId = node;
    // The zeroed last byte keeps the name terminated even if a longer one is cut to fit.
    std::strncpy(made->name, layout->name, sizeof made->name - 1);
    made->flags = layout->flags;
    made->outputSize = layout->output ? layout->output->size : 0;
    // This is the layout's own description, not a registered copy: omitted fields still appear in
    // it, and it must not go to ZEPH_TypeRelease.
    made->outputType = module == ZEPH_ROOT_MODULE ? layout->output : nullptr;
    // Read before the call to Keep, because made gives up its pointer there.
    ZEPH_NodeInfo* key = made.get();
    *info = Keep(TheRegistry().nodeInfos, std::move(made), key, "nodeInfo");
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

void ZEPH_NodeInfoRelease(ZEPH_NodeInfo* info) { Drop(TheRegistry().nodeInfos, info, "nodeInfo"); }

ZEPH_Status ZEPH_GetModuleIDForModule(const char* moduleName, ZEPH_ModuleID* module) {
  if (!moduleName || !module) return kBadParameter;
  if (ZEPH_Status status = Injected("ZEPH_GetModuleIDForModule")) return status;
  HostTree tree;
  if (ZEPH_Status status = LoadHostTree(tree)) return status;
  if (std::strcmp(moduleName, "tarsk") != 0 || !tree.hasTarsk) return kNotFound;
  *module = kTarskModule;
  return 0;
}

ZEPH_Status ZEPH_ChildNodeLookup(ZEPH_ModuleID module, ZEPH_NodeID parent, const char* name, ZEPH_NodeID* child) {
  if (!name || !child) return kBadParameter;
  if (ZEPH_Status status = Injected("ZEPH_ChildNodeLookup")) return status;
  HostTree tree;
  const NodeLayout* layout = nullptr;
  if (ZEPH_Status status = FindHostNode(module, parent, tree, layout)) return status;
  // FindHostNode has already established that the parent exists on this host.
  const NodeLayout* found = FindChild(module, parent, name);
  if (!found) return kNotFound;
  *child = found->node;
  return 0;
}

ZEPH_Status ZEPH_LookupOutputTypeOfGet(ZEPH_ModuleID module, ZEPH_NodeID node, ZEPH_Type** type) {
  if (!type) return kBadParameter;
  *type = nullptr;
  if (ZEPH_Status status = Injected("ZEPH_LookupOutputTypeOfGet")) return status;
  HostTree tree;
  const NodeLayout* layout = nullptr;
  if (ZEPH_Status status = FindHostNode(module, node, tree, layout)) return status;
  if (!layout->output) return kNotFound;
  try {
    // A fresh copy for each call, which the caller returns through ZEPH_TypeRelease.
    std::unique_ptr<OwnedType> copy = CopyType(*layout->output, tree);
    ZEPH_Type* key = &copy->type;
    *type = Keep(TheRegistry().types, std::move(copy), key, "type");
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

void ZEPH_TypeRelease(ZEPH_Type* type) { Drop(TheRegistry().types, type, "type"); }

ZEPH_Status ZEPH_Get(ZEPH_ModuleID module, ZEPH_NodeID node, const ZEPH_ParamList* params, void* buffer,
                     uint32_t size) {
  if (!params || !buffer) return kBadParameter;
  if (ZEPH_Status status = Injected("ZEPH_Get")) return status;
  HostTree tree;
  const NodeLayout* layout = nullptr;
  if (ZEPH_Status status = FindHostNode(module, node, tree, layout)) return status;
  // Recorded before the output is written, so a read that WriteOutput refuses still appears in the
  // journal; one stopped by a planted failure does not.
  Sim::Record("zeph", "get " + NodePath(*layout) + " " + JoinParams(params->values));
  return WriteOutput(*layout, tree, params->values, static_cast<uint8_t*>(buffer), size);
}

ZEPH_Status ZEPH_GetInstanceListAlloc(ZEPH_ModuleID module, ZEPH_NodeID node, const ZEPH_ParamList* params,
                                      ZEPH_InstanceList** list) {
  if (!params || !list) return kBadParameter;
  *list = nullptr;
  if (ZEPH_Status status = Injected("ZEPH_GetInstanceListAlloc")) return status;
  HostTree tree;
  const NodeLayout* layout = nullptr;
  if (ZEPH_Status status = FindHostNode(module, node, tree, layout)) return status;
  Sim::Record("zeph", "instances " + NodePath(*layout) + " " + JoinParams(params->values));
  try {
    auto made = std::make_unique<OwnedInstanceList>();
    // An early return frees made, and the caller's pointer stays null.
    if (ZEPH_Status status = ListInstances(*layout, tree, params->values, made->storage)) return status;
    // Pointers are taken only after storage is complete, since growth could move the strings and
    // leave them dangling.
    for (std::string& name : made->storage) made->names.push_back(&name[0]);
    made->list.count = static_cast<uint32_t>(made->names.size());
    made->list.names = made->names.empty() ? nullptr : made->names.data();
    ZEPH_InstanceList* key = &made->list;
    *list = Keep(TheRegistry().instanceLists, std::move(made), key, "instanceList");
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

void ZEPH_InstanceListFree(ZEPH_InstanceList* list) { Drop(TheRegistry().instanceLists, list, "instanceList"); }

ZEPH_Status ZEPH_ParamListCreate(uint32_t version, uint32_t capacity, ZEPH_ParamList** params) {
  if (!params) return kBadParameter;
  *params = nullptr;
  if (ZEPH_Status status = Injected("ZEPH_ParamListCreate")) return status;
  // Checked after the planted failure, so a planted status wins over a bad version or capacity.
  if (version != 1 || capacity == 0 || capacity > kMaxParams) return kBadParameter;
  try {
    auto made = std::make_unique<ZEPH_ParamList>();
    made->capacity = capacity;
    ZEPH_ParamList* key = made.get();
    *params = Keep(TheRegistry().paramLists, std::move(made), key, "paramList");
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

ZEPH_Status ZEPH_ParamListPushString(ZEPH_ParamList* params, const char* text) {
  if (!params || !text) return kBadParameter;
  if (ZEPH_Status status = Injected("ZEPH_ParamListPushString")) return status;
  // Compares the current count, so a pop makes room for another push.
  if (params->values.size() >= params->capacity) return kLimitExceeded;
  try {
    params->values.emplace_back(text);
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

ZEPH_Status ZEPH_ParamListPop(ZEPH_ParamList* params) {
  // Popping an empty list is an error and leaves it unchanged.
  if (!params || params->values.empty()) return kBadParameter;
  params->values.pop_back();
  return 0;
}

void ZEPH_ParamListDestroy(ZEPH_ParamList* params) { Drop(TheRegistry().paramLists, params, "paramList"); }

}  // extern "C"
