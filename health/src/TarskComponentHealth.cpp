/*
 * Walks the system-information tree from the disks to their component lists and on to each
 * component's info node, recording the components whose state is kComponentStateInvalid. One
 * parameter list is shared by the whole walk: each level pushes its instance name through a
 * ParamScope and pops it on leaving, so the list matches the path being read. The first nonzero
 * status ends the walk and is handed up through every level to CollectInvalidTarskComponents.
 */
#include "TarskComponentHealth.h"

#include <new>

#include "TarskTreeReader.h"

namespace QuarnHealth {

namespace {

const char kDisksPath[] = "/ulkModules/tarsk/disks";
const char* const kComponentLists[] = {"components", "recoveredComponents"};
const char kInvalidStateText[] = "Invalid state";
constexpr size_t kUuidTextMax = 63;

// Pushes an instance name for the scope of one read and pops it again.
class ParamScope {
 public:
  ParamScope(ZEPH_ParamList* params, const std::string& name) : params_(params) {
    status_ = ZEPH_ParamListPushString(params, name.c_str());
  }
  // A failed push added nothing, so popping after it would remove the name pushed by the level
  // above.
  ~ParamScope() {
    if (status_ == 0) ZEPH_ParamListPop(params_);
  }
  ZEPH_Status Status() const { return status_; }

 private:
  ZEPH_ParamList* params_;
  ZEPH_Status status_;
};

// The path only picks the node; which disk or component is read depends on the names in params at
// the time of the call.
ZEPH_Status ReadOutputAt(const std::string& path, const ZEPH_ParamList* params, NodeOutput& output) {
  TreeNode node;
  if (ZEPH_Status status = ResolveTreePath(path, node)) return status;
  return ReadNodeOutput(node, params, output);
}

// Expects params to hold "tarsk" and the disk name already. Each component's name is added for one
// pass of the loop, so the next component starts from the same two names.
ZEPH_Status CollectFromList(const std::string& diskPath, const char* listName, ZEPH_ParamList* params,
                            std::vector<ComponentHealthEntry>& entries) {
  std::string listPath = diskPath + "/" + listName;
  TreeNode listNode;
  if (ZEPH_Status status = ResolveTreePath(listPath, listNode)) return status;
  std::vector<std::string> components;
  if (ZEPH_Status status = ReadInstanceNames(listNode, params, components)) return status;
  for (const std::string& component : components) {
    ParamScope scope(params, component);
    if (scope.Status()) return scope.Status();
    NodeOutput info;
    if (ZEPH_Status status = ReadOutputAt(listPath + "/" + component + "/info", params, info)) return status;
    uint32_t state = 0;
    std::string uuid;
    if (ZEPH_Status status = info.ReadUint32("state", state)) return status;
    // The uuid is read before the state is tested, so a component without a readable uuid ends the
    // walk even if it is not invalid.
    if (ZEPH_Status status = info.ReadText("uuid", kUuidTextMax, uuid)) return status;
    if (state == kComponentStateInvalid) entries.push_back({uuid, kInvalidStateText});
  }
  return 0;
}

ZEPH_Status CollectFromDisk(const std::string& disk, ZEPH_ParamList* params,
                            std::vector<ComponentHealthEntry>& entries) {
  ParamScope scope(params, disk);
  if (scope.Status()) return scope.Status();
  std::string diskPath = std::string(kDisksPath) + "/" + disk;
  NodeOutput info;
  if (ZEPH_Status status = ReadOutputAt(diskPath + "/info", params, info)) return status;
  std::string type;
  // With npos as the limit, only the field's size and the output buffer bound the text. The test
  // below compares just its first five characters, so any type that starts with "cache" is
  // skipped.
  if (ZEPH_Status status = info.ReadText("type", std::string::npos, type)) return status;
  // Cache disks hold no object components.
  if (type.compare(0, 5, "cache") == 0) return 0;
  for (const char* listName : kComponentLists) {
    if (ZEPH_Status status = CollectFromList(diskPath, listName, params, entries)) return status;
  }
  return 0;
}

ZEPH_Status Collect(std::vector<ComponentHealthEntry>& entries) {
  TreeNode disksNode;
  if (ZEPH_Status status = ResolveTreePath(kDisksPath, disksNode)) return status;
  ZEPH_ParamList* raw = nullptr;
  ZEPH_Status status = ZEPH_ParamListCreate(1, 10, &raw);
  // Takes ownership before the status is looked at, so the list is destroyed on every return
  // below.
  ParamListHandle params(raw);
  if (status != 0) return status;
  if (!params) return kStatusOutOfMemory;
  if (ZEPH_Status pushed = ZEPH_ParamListPushString(params.get(), "tarsk")) return pushed;
  std::vector<std::string> disks;
  if (ZEPH_Status listed = ReadInstanceNames(disksNode, params.get(), disks)) return listed;
  entries.reserve(20);
  for (const std::string& disk : disks) {
    // Entries from earlier disks are still in the vector when this returns early; the caller
    // clears them.
    if (ZEPH_Status read = CollectFromDisk(disk, params.get(), entries)) return read;
  }
  return 0;
}

}  // namespace

ZEPH_Status CollectInvalidTarskComponents(std::vector<ComponentHealthEntry>& entries) {
  entries.clear();
  ZEPH_Status status;
  try {
    status = Collect(entries);
  } catch (const std::bad_alloc&) {
    // The Python binding calls this function with the interpreter lock released, and an exception
    // passing through there would skip the step that takes the lock back. Running out of memory
    // therefore becomes a status.
    status = kStatusOutOfMemory;
  }
  if (status != 0) entries.clear();
  return status;
}

}  // namespace QuarnHealth
