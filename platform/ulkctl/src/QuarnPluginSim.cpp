/*
 * Holds the one simulated host of the process and the control functions that fill, read and reset
 * it. State arrives either through the SimHost setters or from a text description, which is parsed
 * into local values and then moved into the state as a whole. Functions ending in Locked expect
 * the caller to hold the state's lock, while the SimHost functions take it themselves. The call
 * hook has a separate lock, and the two are not held together here. Scripted failures, the enabled
 * flag and the node type are kept as Sim settings, so resetting the state does not clear them.
 */
#include "ulkctl/QuarnPluginSim.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "DescriptionFields.h"
#include "QuarnPluginState.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"

namespace UlkCtl {
namespace Quarn {

// The local static is built on first use, and C++ makes that thread-safe. Since the object is
// never destroyed, destructors of other statics can still use it at process exit.
PluginState& GetPluginState() {
  static PluginState* state = new PluginState();  // lives as long as the process
  return *state;
}

namespace {

// Apart from the state's lock: the hook may call other operations.
std::mutex& CallHookLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// The slot has no protection of its own: read or replace it only while holding CallHookLock.
SimHost::CallHook& CallHookSlot() {
  static SimHost::CallHook* hook = new SimHost::CallHook();
  return *hook;
}

}  // namespace

void RunCallHook(const std::string& operation) {
  // The hook is copied under the lock and run after its release, so it may itself call SetCallHook
  // without a deadlock. A hook replaced during its run still finishes from this copy. An empty
  // hook is skipped.
  SimHost::CallHook hook;
  {
    std::lock_guard<std::mutex> guard(CallHookLock());
    hook = CallHookSlot();
  }
  if (hook) hook(operation);
}

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;
using namespace Description;

// Keys that the line leaves out keep the defaults of CtlDiskInfo. The lambda answers false for a
// key it does not know; a new key needs its own branch before that.
CtlDiskInfo ParseDisk(std::istringstream& fields, const std::string& line) {
  CtlDiskInfo disk;
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "name") disk.name = value;
    else if (key == "uuid") disk.quarnUuid = value;
    else if (key == "state") disk.state = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "reason") disk.reason = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "ssd") disk.ssd = ParseBool(value);
    else if (key == "absent") disk.absent = ParseBool(value);
    else if (key == "capacityFlash") disk.capacityFlash = ParseBool(value);
    else if (key == "formatVersion") disk.formatVersion = static_cast<std::uint8_t>(ParseNumber(value, line));
    else return false;
    return true;
  });
  return disk;
}

CtlDiskMapping ParseGroup(std::istringstream& fields, const std::string& line) {
  CtlDiskMapping group;
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "cache") group.cacheDiskName = value;
    else if (key == "cacheUuid") group.cacheDiskUuid = value;
    else if (key == "formatVersion") group.formatVersion = static_cast<std::uint8_t>(ParseNumber(value, line));
    else if (key == "allFlash") group.allFlash = ParseBool(value);
    else if (key == "flag") group.flag = ParseBool(value);
    else if (key == "capacity") {
      // The value is a comma-separated list of name or name:uuid. "d1:u1,d2" gives d1 with UUID u1
      // and d2 with its UUID left at the default. Only the first colon splits, and an empty value
      // adds no disk.
      std::istringstream items(value);
      std::string item;
      while (std::getline(items, item, ',')) {
        std::size_t colon = item.find(':');
        CtlCapacityDisk disk;
        disk.name = item.substr(0, colon);
        if (colon != std::string::npos) disk.quarnUuid = item.substr(colon + 1);
        group.capacityDisks.push_back(disk);
      }
    } else {
      return false;
    }
    return true;
  });
  return group;
}

// "enabled" is kept apart: it becomes the setting "ulkctl.quarnEnabled".
struct ClusterLine {
  ClusterState cluster;
  // A cluster line that does not mention "enabled" therefore switches the setting off.
  bool enabled = false;
};

ClusterLine ParseCluster(std::istringstream& fields, const std::string& line) {
  ClusterLine parsed;
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "enabled") parsed.enabled = ParseBool(value);
    else if (key == "nodeType") Sim::SetSetting("ulkctl.nodeType", std::to_string(ParseNumber(value, line)));
    else return ParseClusterRecordField(parsed.cluster, key, value, line);
    return true;
  });
  return parsed;
}

// A group text with a colon is an IPv6 group.
Pellux::Quarn::QuarnIpAddress ParseGroupAddress(const std::string& value, const std::string& line) {
  Pellux::Quarn::QuarnIpAddress address;
  try {
    if (value.find(':') != std::string::npos) {
      address.isIpv6 = true;
      address.ipv6 = Pellux::Network::Ipv6Address(value);
    } else {
      address.ipv4 = Pellux::Network::Ipv4Address(value);
    }
  } catch (const QuarnCtlException&) {
    throw QuarnCtlException("bad address \"" + value + "\" in host description line: " + line);
  }
  return address;
}

Pellux::Quarn::QuarnUlkNicConfig2 ParseNic(std::istringstream& fields, const std::string& line) {
  std::string name, uuid;
  // The locals start with usable values, so a line needs to name only what differs. Without any
  // keys but a name, the interface carries Quarn traffic, no witness traffic, and uses the default
  // IPv4 groups.
  Pellux::Quarn::QuarnIpAddress master = ParseGroupAddress(SimHost::kDefaultMasterGroup, line);
  Pellux::Quarn::QuarnIpAddress agent = ParseGroupAddress(SimHost::kDefaultAgentGroup, line);
  Pellux::Quarn::QuarnIpAddress masterV6 = ParseGroupAddress("::", line);
  Pellux::Quarn::QuarnIpAddress agentV6 = ParseGroupAddress("::", line);
  std::int32_t masterPort = 12345, agentPort = 23451, unicastPort = 12321, ttl = 5;
  bool quarnTraffic = true, witnessTraffic = false;
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "name") name = value;
    else if (key == "master") master = ParseGroupAddress(value, line);
    else if (key == "agent") agent = ParseGroupAddress(value, line);
    else if (key == "masterV6") masterV6 = ParseGroupAddress(value, line);
    else if (key == "agentV6") agentV6 = ParseGroupAddress(value, line);
    else if (key == "quarn") quarnTraffic = ParseBool(value);
    else if (key == "witness") witnessTraffic = ParseBool(value);
    else if (key == "masterPort") masterPort = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "agentPort") agentPort = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "unicastPort") unicastPort = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "ttl") ttl = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "uuid") uuid = value;
    else return false;
    return true;
  });
  // The arguments are positional and neighbours share a type: the agent group and port come before
  // the master ones. Swapping them would still compile.
  return Pellux::Quarn::QuarnUlkNicConfig2(name, agent, agentV6, master, masterV6, agentPort, masterPort, unicastPort,
                                           ttl, quarnTraffic, witnessTraffic, uuid);
}

// A line without a name gives the empty string, the same value that ClearHostFaultDomain leaves.
std::string ParseFaultDomain(std::istringstream& fields, const std::string& line) {
  std::string name;
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "name") name = value;
    else return false;
    return true;
  });
  return name;
}

// Writes "1" because QuarnUtil::IsQuarnEnabled compares the setting with exactly that text.
void SetQuarnEnabledSetting(bool enabled) { Sim::SetSetting("ulkctl.quarnEnabled", enabled ? "1" : "0"); }

}  // namespace

// Everything is collected in locals and assigned after the last line, so a line that throws leaves
// the state's fields as they were. The text replaces, it does not merge: disks, groups or
// interfaces it does not mention end up empty. The distributed objects, their statistics and
// uuidCounter are not affected.
void ParseHostDescriptionLocked(PluginState& state, const std::string& text) {
  std::vector<CtlDiskInfo> disks;
  std::vector<CtlDiskMapping> groups;
  std::optional<ClusterLine> cluster;
  std::vector<Pellux::Quarn::QuarnUlkNicConfig2> nics;
  SimHost::HostConfig config;
  std::string faultDomainName;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    // Blank lines fail the extraction and are skipped like "#" lines. The kind is now consumed, so
    // the parsers below see only the fields after it.
    if (!(fields >> kind) || kind[0] == '#') continue;
    if (kind == "disk") disks.push_back(ParseDisk(fields, line));
    else if (kind == "group") groups.push_back(ParseGroup(fields, line));
    else if (kind == "cluster") cluster = ParseCluster(fields, line);
    else if (kind == "nic") nics.push_back(ParseNic(fields, line));
    else if (kind == "faultDomain") faultDomainName = ParseFaultDomain(fields, line);
    else if (ParseHostConfigLine(config, kind, fields, line)) continue;
    else throw QuarnCtlException("unknown record in host description line: " + line);
  }
  state.disks = disks;
  state.groups = groups;
  state.cluster = cluster ? cluster->cluster : ClusterState();
  state.nics = nics;
  state.config = config;
  state.faultDomainName = faultDomainName;
  // Without a cluster line the membership is blank, but the enabled setting keeps its former
  // value.
  if (cluster) SetQuarnEnabledSetting(cluster->enabled);
}

void SyncHostDescriptionLocked(PluginState& state) {
  std::string path = Sim::GetSetting("ulkctl.hostDescription");
  // Only the path is compared, so an edited file under the same path is not read again here;
  // LoadHostDescription forces that. An empty path keeps the present state.
  if (path.empty() || path == state.loadedDescription) return;
  std::ifstream in(path);
  if (!in) throw QuarnCtlException("cannot read host description " + path);
  std::stringstream text;
  text << in.rdbuf();
  ParseHostDescriptionLocked(state, text.str());
  // Remembered only after a successful parse, so a file that could not be read or parsed is tried
  // again on the next call.
  state.loadedDescription = path;
}

namespace SimHost {

const char* const kCallChannel = "ulkctl.plugin";
const char* const kDefaultMasterGroup = "224.1.2.3";
const char* const kDefaultAgentGroup = "224.2.3.4";

void Reset() {
  // Done before the state's lock is taken, which keeps the two locks from being nested.
  SetCallHook(CallHook());
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.disks.clear();
  state.groups.clear();
  state.cluster = ClusterState();
  state.nics.clear();
  state.config = HostConfig();
  state.faultDomainName.clear();
  // Forgetting the path means that a description still named in the settings is loaded again at
  // the next synchronisation.
  state.loadedDescription.clear();
  state.uuidCounter = 0;
  state.keyLoadAnswers.clear();
  state.vexoObjects.clear();
  state.vexoStats.clear();
  state.clientRoleStats = CtlVexoStats{};
}

void SetCallHook(const CallHook& hook) {
  std::lock_guard<std::mutex> guard(CallHookLock());
  CallHookSlot() = hook;
}

void SetDisks(const std::vector<CtlDiskInfo>& disks) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.disks = disks;
}

// Duplicates are not checked. With two disks of one name, RequireNamedDisk finds the one added
// first.
void AddDisk(const CtlDiskInfo& disk) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.disks.push_back(disk);
}

void SetDiskMappings(const std::vector<CtlDiskMapping>& mappings) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.groups = mappings;
}

// Returns a copy taken under the lock, so the caller can keep it but will not see later changes.
std::vector<CtlDiskInfo> GetDisks() {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.disks;
}

std::vector<CtlDiskMapping> GetDiskMappings() {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.groups;
}

// Only the two UUIDs change; other fields of the cluster record keep their values.
void SetCluster(bool enabled, const std::string& clusterUuid, const std::string& nodeUuid) {
  SetQuarnEnabledSetting(enabled);
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.cluster.clusterUuid = clusterUuid;
  state.cluster.nodeUuid = nodeUuid;
}

void SetNicConfigs(const std::vector<Pellux::Quarn::QuarnUlkNicConfig>& nics) {
  // Converts each entry and leaves locking to SetNicConfigs2. Taking the lock here too would
  // deadlock, as std::mutex is not recursive.
  SetNicConfigs2(std::vector<Pellux::Quarn::QuarnUlkNicConfig2>(nics.begin(), nics.end()));
}

void SetNicConfigs2(const std::vector<Pellux::Quarn::QuarnUlkNicConfig2>& nics) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.nics = nics;
}

void SetVexoObjects(const std::vector<std::string>& uuids) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.vexoObjects = uuids;
}

void SetVexoObjectStats(const std::string& uuid, const CtlVexoStats& stats) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  // Adds or replaces one entry. The UUID need not be in the list set by SetVexoObjects, which is
  // independent of this table.
  state.vexoStats[uuid] = stats;
}

void SetVexoClientRoleStats(const CtlVexoStats& stats) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.clientRoleStats = stats;
}

void SetHostFaultDomainName(const std::string& name) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.faultDomainName = name;
}

void LoadHostDescription(const std::string& path) {
  Sim::SetSetting("ulkctl.hostDescription", path);
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  // Clearing the remembered path makes the next step read the file even if it is the one already
  // loaded. The setting has to be written first, because the path is taken from there.
  state.loadedDescription.clear();
  SyncHostDescriptionLocked(state);
}

void ParseHostDescription(const std::string& text) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  // loadedDescription stays as it is: a file named in the settings but not yet loaded will replace
  // this text at the next synchronisation.
  ParseHostDescriptionLocked(state, text);
}

void FailCall(const std::string& operation, int times, const std::string& message, const std::string& kind,
              const std::string& disk, bool afterChange) {
  const std::string key = "ulkctl." + operation;
  Sim::SetSetting(key + ".message", message);
  Sim::SetSetting(key + ".exception", kind);
  Sim::SetSetting(key + ".disk", disk);
  Sim::SetSetting(key + ".afterChange", afterChange ? "1" : "0");
  // The count is written last, so an operation on another thread cannot meet the failure before
  // its details are in place. FailCall("IsQuarnEnabled", 2, "down", ...) sets
  // "ulkctl.IsQuarnEnabled.message" to "down" and then "ulkctl.IsQuarnEnabled" to "2".
  Sim::SetSetting(key, std::to_string(times));
}

std::vector<std::string> GetCalls(const std::string& operation) {
  std::vector<std::string> calls;
  for (const Sim::Event& event : Sim::Events(kCallChannel)) {
    // The blank is part of the comparison, so "SetRdma" does not match "SetRdmaEnabled value=1".
    // An entry must have a blank after its name to be found, even without arguments. An empty
    // operation selects all entries.
    if (operation.empty() || event.text.compare(0, operation.size() + 1, operation + " ") == 0) {
      calls.push_back(event.text);
    }
  }
  return calls;
}

std::size_t CountCalls(const std::string& operation) { return GetCalls(operation).size(); }

// Judges by the start of the name, case-sensitively: "SetKekId value=k" counts, "IsRdmaEnabled "
// does not. GetChanges relies on this list, so a changing operation with a new verb needs an entry
// here.
bool IsChangingCall(const std::string& call) {
  for (const char* verb : {"Set", "Clear", "Rename", "Remove", "Add", "Delete", "Update", "Create", "Reset", "Join",
                           "Leave", "StartNew", "Prepare", "Fetch"}) {
    if (call.rfind(verb, 0) == 0) return true;
  }
  return false;
}

std::vector<std::string> GetChanges() {
  std::vector<std::string> changes;
  for (const std::string& call : GetCalls()) {
    if (IsChangingCall(call)) changes.push_back(call);
  }
  return changes;
}

void FireTaskProgress(const std::string& progressName, std::uint64_t startTime, int percent) {
  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = QuarnPluginImpl::GetQuarnInfo();
  // The callback runs on the calling thread without the state's lock, so it may call plug-in
  // operations. Nothing happens if none is registered.
  if (plugin->taskProgFun) plugin->taskProgFun(progressName, startTime, percent);
}

void FireSyncConfiguration() {
  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = QuarnPluginImpl::GetQuarnInfo();
  if (plugin->syncConfigurationCallback) plugin->syncConfigurationCallback();
}

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl
