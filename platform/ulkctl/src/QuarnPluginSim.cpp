#include "ulkctl/QuarnPluginSim.h"

#include <fstream>
#include <sstream>

#include "QuarnPluginState.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"

namespace UlkCtl {
namespace Quarn {

PluginState& GetPluginState() {
  static PluginState* state = new PluginState();  // lives as long as the process
  return *state;
}

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;

bool ParseBool(const std::string& value) { return value == "1" || value == "true"; }

long ParseNumber(const std::string& value, const std::string& line) {
  try {
    std::size_t used = 0;
    long number = std::stol(value, &used);
    if (used == value.size()) return number;
  } catch (const std::exception&) {
  }
  throw QuarnCtlException("bad number \"" + value + "\" in host description line: " + line);
}

CtlDiskInfo ParseDisk(std::istringstream& fields, const std::string& line) {
  CtlDiskInfo disk;
  std::string field;
  while (fields >> field) {
    std::size_t eq = field.find('=');
    if (eq == std::string::npos) throw QuarnCtlException("bad field in host description line: " + line);
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "name") disk.name = value;
    else if (key == "uuid") disk.quarnUuid = value;
    else if (key == "state") disk.state = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "reason") disk.reason = static_cast<std::int32_t>(ParseNumber(value, line));
    else if (key == "ssd") disk.ssd = ParseBool(value);
    else if (key == "absent") disk.absent = ParseBool(value);
    else if (key == "capacityFlash") disk.capacityFlash = ParseBool(value);
    else if (key == "formatVersion") disk.formatVersion = static_cast<std::uint8_t>(ParseNumber(value, line));
    else throw QuarnCtlException("unknown key \"" + key + "\" in host description line: " + line);
  }
  return disk;
}

CtlDiskMapping ParseGroup(std::istringstream& fields, const std::string& line) {
  CtlDiskMapping group;
  std::string field;
  while (fields >> field) {
    std::size_t eq = field.find('=');
    if (eq == std::string::npos) throw QuarnCtlException("bad field in host description line: " + line);
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "cache") group.cacheDiskName = value;
    else if (key == "cacheUuid") group.cacheDiskUuid = value;
    else if (key == "formatVersion") group.formatVersion = static_cast<std::uint8_t>(ParseNumber(value, line));
    else if (key == "allFlash") group.allFlash = ParseBool(value);
    else if (key == "flag") group.flag = ParseBool(value);
    else if (key == "capacity") {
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
      throw QuarnCtlException("unknown key \"" + key + "\" in host description line: " + line);
    }
  }
  return group;
}

}  // namespace

void ParseHostDescriptionLocked(PluginState& state, const std::string& text) {
  std::vector<CtlDiskInfo> disks;
  std::vector<CtlDiskMapping> groups;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    if (!(fields >> kind) || kind[0] == '#') continue;
    if (kind == "disk") disks.push_back(ParseDisk(fields, line));
    else if (kind == "group") groups.push_back(ParseGroup(fields, line));
    else throw QuarnCtlException("unknown record in host description line: " + line);
  }
  state.disks = disks;
  state.groups = groups;
}

void SyncHostDescriptionLocked(PluginState& state) {
  std::string path = Sim::GetSetting("ulkctl.hostDescription");
  if (path.empty() || path == state.loadedDescription) return;
  std::ifstream in(path);
  if (!in) throw QuarnCtlException("cannot read host description " + path);
  std::stringstream text;
  text << in.rdbuf();
  ParseHostDescriptionLocked(state, text.str());
  state.loadedDescription = path;
}

namespace SimHost {

const char* const kCallChannel = "ulkctl.plugin";

void Reset() {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.disks.clear();
  state.groups.clear();
  state.loadedDescription.clear();
  state.uuidCounter = 0;
}

void SetDisks(const std::vector<CtlDiskInfo>& disks) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.disks = disks;
}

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

void LoadHostDescription(const std::string& path) {
  Sim::SetSetting("ulkctl.hostDescription", path);
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.loadedDescription.clear();
  SyncHostDescriptionLocked(state);
}

void ParseHostDescription(const std::string& text) {
  PluginState& state = GetPluginState();
  std::lock_guard<std::mutex> guard(state.lock);
  ParseHostDescriptionLocked(state, text);
}

void FailCall(const std::string& operation, int times, const std::string& message, const std::string& kind,
              const std::string& disk, bool afterChange) {
  const std::string key = "ulkctl." + operation;
  Sim::SetSetting(key + ".message", message);
  Sim::SetSetting(key + ".exception", kind);
  Sim::SetSetting(key + ".disk", disk);
  Sim::SetSetting(key + ".afterChange", afterChange ? "1" : "0");
  Sim::SetSetting(key, std::to_string(times));
}

std::vector<std::string> GetCalls(const std::string& operation) {
  std::vector<std::string> calls;
  for (const Sim::Event& event : Sim::Events(kCallChannel)) {
    if (operation.empty() || event.text.compare(0, operation.size() + 1, operation + " ") == 0) {
      calls.push_back(event.text);
    }
  }
  return calls;
}

std::size_t CountCalls(const std::string& operation) { return GetCalls(operation).size(); }

void FireTaskProgress(const std::string& progressName, std::uint64_t startTime, int percent) {
  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = QuarnPluginImpl::GetQuarnInfo();
  if (plugin->taskProgFun) plugin->taskProgFun(progressName, startTime, percent);
}

void FireSyncConfiguration() {
  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = QuarnPluginImpl::GetQuarnInfo();
  if (plugin->syncConfigurationCallback) plugin->syncConfigurationCallback();
}

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl
