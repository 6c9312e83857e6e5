/*
 * Simulates a storage plug-in on an in-memory model of disks and disk groups, without touching
 * real devices. An operation of QuarnInfo opens a PluginCall, which logs it and locks the shared
 * state, then reads or changes that state and ends with Done(), which unlocks and may throw an
 * armed failure. Progress is reported only after Done(). Helpers that take PluginState rely on the
 * caller's lock, and the pointers, references and iterators they return must not be used after
 * Done(). An exception thrown earlier releases the lock as the PluginCall is destroyed.
 */
#include "ulkctl/QuarnPlugin.h"

#include <algorithm>
#include <cstdio>

#include "InjectedFailure.h"
#include "PluginCall.h"
#include "QuarnPluginState.h"
#include "halvek/Exception.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPluginSim.h"

namespace Pellux {
namespace Quarn {

Progress::~Progress() = default;
NonLeafProgress::~NonLeafProgress() = default;
EqualSequentialProgress::~EqualSequentialProgress() = default;

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;
using UlkCtl::Quarn::GetPluginState;
using UlkCtl::Quarn::ClusterState;
using UlkCtl::Quarn::PluginState;
using UlkCtl::Quarn::PluginCall;

// Gives "a,b" for two names and an empty string for none; used for the call log.
std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ",";
    text += name;
  }
  return text;
}

std::string ContextText(const CtlProgressContext& context) {
  return "step=" + std::to_string(context.index) + "/" + std::to_string(context.progress.GetSteps()) +
         " progress=" + context.progress.GetName();
}

// An empty name matches no disk, even one whose own name is empty. The pointer leads into
// state.disks and holds only while that vector isn't resized.
CtlDiskInfo* FindDisk(PluginState& state, const std::string& name) {
  for (CtlDiskInfo& disk : state.disks) {
    if (!name.empty() && disk.name == name) return &disk;
  }
  return nullptr;
}

// The check for empty matters because released disks have their UUID cleared; without it an empty
// UUID would find the first of them.
CtlDiskInfo* FindDiskByUuid(PluginState& state, const std::string& uuid) {
  for (CtlDiskInfo& disk : state.disks) {
    if (!uuid.empty() && disk.quarnUuid == uuid) return &disk;
  }
  return nullptr;
}

// A group is identified by the name of its cache disk. The iterator becomes invalid once a group
// is added or erased.
std::vector<CtlDiskMapping>::iterator FindGroup(PluginState& state, const std::string& cacheDisk) {
  return std::find_if(state.groups.begin(), state.groups.end(),
                      [&](const CtlDiskMapping& group) { return group.cacheDiskName == cacheDisk; });
}

CtlDiskInfo& RequireDisk(PluginState& state, const std::string& name) {
  CtlDiskInfo* disk = FindDisk(state, name);
  if (disk == nullptr) throw QuarnCtlException("Disk not found: " + name);
  return *disk;
}

std::vector<CtlDiskMapping>::iterator RequireGroup(PluginState& state, const std::string& cacheDisk) {
  auto group = FindGroup(state, cacheDisk);
  if (group == state.groups.end()) throw QuarnCtlException("Disk group not found: " + cacheDisk);
  return group;
}

// The counter is raised first and printed as twelve digits, so a counter that reaches 7 ends the
// text in 000000000007. The result has 36 characters, which fit the buffer with the terminator.
std::string NewUuid(PluginState& state) {
  char text[40];
  std::snprintf(text, sizeof text, "52000000-0000-0000-0000-%012u", ++state.uuidCounter);
  return text;
}

// Sets the cache disk and the capacity disks together. The code uses 0 for a disk in a mounted
// group, 1 for an eligible disk and 2 for an unmounted one. A group member with no entry in
// state.disks is skipped.
void SetGroupState(PluginState& state, const CtlDiskMapping& group, std::int32_t diskState) {
  if (CtlDiskInfo* cache = FindDisk(state, group.cacheDiskName)) cache->state = diskState;
  for (const CtlCapacityDisk& capacity : group.capacityDisks) {
    if (CtlDiskInfo* disk = FindDisk(state, capacity.name)) disk->state = diskState;
  }
}

// A removed group's disks are eligible again and carry no storage-system UUID any more.
void ReleaseGroup(PluginState& state, std::vector<CtlDiskMapping>::iterator group) {
  SetGroupState(state, *group, 1);
  if (CtlDiskInfo* cache = FindDisk(state, group->cacheDiskName)) cache->quarnUuid.clear();
  for (const CtlCapacityDisk& capacity : group->capacityDisks) {
    if (CtlDiskInfo* disk = FindDisk(state, capacity.name)) disk->quarnUuid.clear();
  }
  // Erased last, because the steps above still read the disk names through this iterator.
  state.groups.erase(group);
}

// Reports 50 and then 100 percent if a callback is set. Call it only after Done(): the state's
// mutex is not recursive, so a callback that calls the plug-in again would block while the lock is
// held.
void ReportDiskProgress(QuarnInfo& plugin, const std::string& name, int total, int index) {
  if (plugin.diskOpProgFun) {
    plugin.diskOpProgFun(name, total, index, 50);
    plugin.diskOpProgFun(name, total, index, 100);
  }
}

}  // namespace

void QuarnInfo::QueryDisks(const std::vector<std::string>& names, std::vector<CtlDiskInfo>& out, bool fullScan) {
  PluginCall call("QueryDisks", "names=" + Join(names) + " fullScan=" + std::to_string(fullScan));
  out.clear();
  for (const CtlDiskInfo& disk : call.State().disks) {
    // An empty list of names selects all disks. Results come in the state's order, not the order
    // of the names, and an unknown name is passed over without an error. fullScan affects just the
    // log.
    if (names.empty() || std::find(names.begin(), names.end(), disk.name) != names.end()) out.push_back(disk);
  }
  call.Done();
}

void QuarnInfo::GetDiskMappings(std::vector<CtlDiskMapping>& out, bool forComputation) {
  PluginCall call("GetDiskMappings", "flag=" + std::to_string(forComputation));
  // Copies the groups while the lock is held, so the caller's list doesn't change with later
  // operations.
  out = call.State().groups;
  call.Done();
}

// Forms a new group from eligible disks. All disks are checked before the first change, so a
// missing or ineligible disk throws with the state as it was. After that the disks get UUIDs,
// state 0 and the group's format version.
void QuarnInfo::AddDiskMapping(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks,
                               const CtlProgressContext& context) {
  PluginCall call("AddDiskMapping", "cache=" + cacheDisk + " capacity=" + Join(capacityDisks) + " " +
                                        ContextText(context));
  PluginState& state = call.State();
  CtlDiskInfo& cache = RequireDisk(state, cacheDisk);
  // A cache disk must be flash that isn't marked for capacity use.
  if (!cache.ssd || cache.capacityFlash) throw QuarnCtlException("Disk is not a cache disk: " + cacheDisk);
  if (cache.state != 1) throw QuarnCtlException("Disk is not eligible: " + cacheDisk);
  for (const std::string& name : capacityDisks) {
    if (RequireDisk(state, name).state != 1) throw QuarnCtlException("Disk is not eligible: " + name);
  }
  CtlDiskMapping group;
  group.cacheDiskName = cacheDisk;
  group.formatVersion = static_cast<std::uint8_t>(Sim::GetIntSetting("ulkctl.formatVersion", 15));
  // Starts true only if there is a capacity disk, then the loop clears it at the first one that is
  // neither ssd nor capacityFlash. One ssd and one spinning disk give false, and so does an empty
  // list.
  group.allFlash = !capacityDisks.empty();
  // A disk that already has a UUID keeps it; the group then records the same value, which the
  // lookups by UUID depend on.
  if (cache.quarnUuid.empty()) cache.quarnUuid = NewUuid(state);
  cache.state = 0;
  cache.formatVersion = group.formatVersion;
  group.cacheDiskUuid = cache.quarnUuid;
  for (const std::string& name : capacityDisks) {
    CtlDiskInfo& disk = RequireDisk(state, name);
    if (disk.quarnUuid.empty()) disk.quarnUuid = NewUuid(state);
    disk.state = 0;
    disk.formatVersion = group.formatVersion;
    group.allFlash = group.allFlash && (disk.ssd || disk.capacityFlash);
    group.capacityDisks.push_back({disk.name, disk.quarnUuid});
  }
  state.groups.push_back(group);
  call.Done();
  ReportDiskProgress(*this, context.progress.GetName(), context.progress.GetSteps(), context.index);
}

void QuarnInfo::RestampDiskGroup(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks) {
  PluginCall call("RestampDiskGroup", "cache=" + cacheDisk + " capacity=" + Join(capacityDisks));
  PluginState& state = call.State();
  // Clears the reason disk by disk, so an unknown name throws after the disks before it were
  // already changed. The disks need not belong to one group.
  RequireDisk(state, cacheDisk).reason = 0;
  for (const std::string& name : capacityDisks) RequireDisk(state, name).reason = 0;
  call.Done();
}

void QuarnInfo::RestampDiskGroupWithProgress(const std::string& cacheDisk, const CtlProgressDescriptor& descriptor,
                                             bool flag) {
  PluginCall call("RestampDiskGroupWithProgress", "cache=" + cacheDisk + " flag=" + std::to_string(flag) +
                                                      " step=" + std::to_string(descriptor.index) + "/" +
                                                      std::to_string(descriptor.steps) +
                                                      " progress=" + descriptor.progressName);
  // Puts the group's disks back to state 0, which also brings an unmounted group back. The flag
  // goes only to the log.
  SetGroupState(call.State(), *RequireGroup(call.State(), cacheDisk), 0);
  call.Done();
  ReportDiskProgress(*this, descriptor.progressName, descriptor.steps, descriptor.index);
}

void QuarnInfo::RestampDiskGroupByUuid(const std::string& quarnUuid, const CtlProgressDescriptor& descriptor) {
  PluginCall call("RestampDiskGroupByUuid", "uuid=" + quarnUuid + " step=" + std::to_string(descriptor.index) +
                                                "/" + std::to_string(descriptor.steps) +
                                                " progress=" + descriptor.progressName);
  PluginState& state = call.State();
  auto group = std::find_if(state.groups.begin(), state.groups.end(), [&](const CtlDiskMapping& g) {
    // An empty UUID matches no group, so it ends in the "not found" exception below.
    return !quarnUuid.empty() && g.cacheDiskUuid == quarnUuid;
  });
  if (group == state.groups.end()) throw QuarnCtlException("Disk group not found: " + quarnUuid);
  for (const CtlCapacityDisk& capacity : group->capacityDisks) {
    if (CtlDiskInfo* disk = FindDisk(state, capacity.name)) disk->reason = 0;
  }
  call.Done();
  ReportDiskProgress(*this, descriptor.progressName, descriptor.steps, descriptor.index);
}

// Handles three cases: a cache disk takes its whole group with it, a capacity disk leaves its
// group, and a known disk in no group changes nothing yet still reports progress. An unknown disk
// throws. The mode goes only to the log.
void QuarnInfo::RemoveDiskWithProgress(const std::string& disk, const std::string& mode,
                                       const CtlProgressContext& context) {
  PluginCall call("RemoveDiskWithProgress", "disk=" + disk + " mode=" + mode + " " + ContextText(context));
  PluginState& state = call.State();
  CtlDiskInfo& record = RequireDisk(state, disk);
  auto group = FindGroup(state, disk);
  if (group != state.groups.end()) {
    ReleaseGroup(state, group);
  } else {
    for (auto g = state.groups.begin(); g != state.groups.end(); ++g) {
      auto& capacity = g->capacityDisks;
      auto it = std::find_if(capacity.begin(), capacity.end(), [&](const CtlCapacityDisk& c) { return c.name == disk; });
      if (it != capacity.end()) {
        capacity.erase(it);
        record.state = 1;
        record.quarnUuid.clear();
        // A group that loses its last capacity disk is dissolved, which frees its cache disk too.
        // For a group with disks a and b, removing a keeps it and removing b then ends it.
        if (capacity.empty()) ReleaseGroup(state, g);
        // Needed after an erase, since g and the capacity reference are no longer valid then;
        // going on with the loop would use them.
        break;
      }
    }
  }
  call.Done();
  ReportDiskProgress(*this, context.progress.GetName(), context.progress.GetSteps(), context.index);
}

void QuarnInfo::RemoveDiskMappingWithProgress(const std::string& cacheDisk, const std::string& mode,
                                              const CtlProgressContext& context) {
  PluginCall call("RemoveDiskMappingWithProgress", "cache=" + cacheDisk + " mode=" + mode + " " + ContextText(context));
  // The lookup throws for an unknown cache disk before anything is released.
  ReleaseGroup(call.State(), RequireGroup(call.State(), cacheDisk));
  call.Done();
  ReportDiskProgress(*this, context.progress.GetName(), context.progress.GetSteps(), context.index);
}

void QuarnInfo::UnmountDiskMappingWithProgress(const std::string& cacheDisk, const std::string& mode,
                                               const CtlProgressContext& context) {
  PluginCall call("UnmountDiskMappingWithProgress", "cache=" + cacheDisk + " mode=" + mode + " " +
                                                        ContextText(context));
  // The group stays in the list with its disks in state 2, so MountUnmountedDiskGroups can find it
  // again and the disks keep their UUIDs.
  SetGroupState(call.State(), *RequireGroup(call.State(), cacheDisk), 2);
  call.Done();
  ReportDiskProgress(*this, context.progress.GetName(), context.progress.GetSteps(), context.index);
}

// Same change of state as UnmountDiskMappingWithProgress, but without progress reports; the flag
// goes only to the log.
void QuarnInfo::UnmountDiskGroup(const std::string& cacheDisk, bool flag) {
  PluginCall call("UnmountDiskGroup", "cache=" + cacheDisk + " flag=" + std::to_string(flag));
  SetGroupState(call.State(), *RequireGroup(call.State(), cacheDisk), 2);
  call.Done();
}

void QuarnInfo::RemoveDiskByUuid(const std::string& quarnUuid, const std::string& mode) {
  PluginCall call("RemoveDiskByUuid", "uuid=" + quarnUuid + " mode=" + mode);
  PluginState& state = call.State();
  // The UUID is tried as a cache disk first, because removing that one releases its entire group;
  // a plain disk is looked up only when no group matches.
  auto group = std::find_if(state.groups.begin(), state.groups.end(), [&](const CtlDiskMapping& g) {
    return !quarnUuid.empty() && g.cacheDiskUuid == quarnUuid;
  });
  if (group != state.groups.end()) {
    ReleaseGroup(state, group);
  } else {
    CtlDiskInfo* disk = FindDiskByUuid(state, quarnUuid);
    if (disk == nullptr) throw QuarnCtlException("Disk not found: " + quarnUuid);
    for (CtlDiskMapping& g : state.groups) {
      auto& capacity = g.capacityDisks;
      capacity.erase(std::remove_if(capacity.begin(), capacity.end(),
                                    [&](const CtlCapacityDisk& c) { return c.quarnUuid == quarnUuid; }),
                     capacity.end());
    }
    disk->state = 1;
  }
  call.Done();
}

bool QuarnInfo::IsAutoClaimEnabled() {
  PluginCall call("IsAutoClaimEnabled", "");
  call.Done();
  // Read after Done(), so an armed failure throws before a result is given. Any value other than
  // "1" counts as false.
  return Sim::GetSetting("ulkctl.autoClaim") == "1";
}

bool QuarnInfo::MountUnmountedDiskGroups() {
  PluginCall call("MountUnmountedDiskGroups", "");
  bool mounted = false;
  for (const CtlDiskMapping& group : call.State().groups) {
    CtlDiskInfo* cache = FindDisk(call.State(), group.cacheDiskName);
    // The cache disk's state decides for the whole group. A group whose cache disk is in state 2
    // gets all its listed disks set to 0, and the result is true if at least one group was
    // mounted.
    if (cache != nullptr && cache->state == 2) {
      SetGroupState(call.State(), group, 0);
      mounted = true;
    }
  }
  call.Done();
  return mounted;
}

bool QuarnInfo::IsAutoMountEnabled() {
  PluginCall call("IsAutoMountEnabled", "");
  call.Done();
  return Sim::GetSetting("ulkctl.autoMount") == "1";
}

void QuarnInfo::Refresh() {
  // Changes no state itself; the call is still logged and can still fail by injection.
  PluginCall call("Refresh", "");
  call.Done();
}

QuarnClusterInfo QuarnInfo::GetClusterInfo(const std::string& subClusterUuid) {
  PluginCall call("GetClusterInfo", "uuid=" + subClusterUuid);
  const ClusterState* record = UlkCtl::Quarn::FindClusterLocked(call.State(), subClusterUuid);
  const bool enabled = record != nullptr && UlkCtl::Quarn::IsClusterEnabledLocked(call.State(), *record);
  // A cluster that isn't found or isn't enabled gives the same answer: disabled, with an empty
  // node UUID. The info is built before Done() because record points into the locked state.
  QuarnClusterInfo info = enabled ? QuarnClusterInfo(true, record->nodeUuid, record->members, record->role,
                                                     record->health)
                                  : QuarnClusterInfo(false, std::string());
  call.Done();
  return info;
}

bool QuarnInfo::GetSkafEnabled() {
  PluginCall call("GetSkafEnabled", "");
  call.Done();
  return Sim::GetSetting("ulkctl.skafEnabled") == "1";
}

void QuarnInfo::SetSkafEnabled(bool enabled) {
  PluginCall call("SetSkafEnabled", enabled ? "1" : "0");
  // Changed before Done(), so a failure armed with ".afterChange" throws with the new value
  // already stored, while a plain one throws in the PluginCall constructor and leaves the old
  // value.
  Sim::SetSetting("ulkctl.skafEnabled", enabled ? "1" : "0");
  call.Done();
}

std::string QuarnInfo::GetLocalClusterUuid() {
  PluginCall call("GetLocalClusterUuid", "");
  // Copied before Done(), since another thread may change the cluster once the lock is released.
  std::string uuid = call.State().cluster.clusterUuid;
  call.Done();
  return uuid;
}

std::vector<std::unique_ptr<QuarnUlkNicConfig>> QuarnInfo::GetUlkNicConfigs() {
  PluginCall call("GetUlkNicConfigs", "");
  std::vector<std::unique_ptr<QuarnUlkNicConfig>> configs;
  // Copies just the base part of each entry, so the caller owns plain QuarnUlkNicConfig objects
  // without the IPv6 groups and traffic flags.
  for (const QuarnUlkNicConfig2& nic : call.State().nics) configs.push_back(std::make_unique<QuarnUlkNicConfig>(nic));
  call.Done();
  return configs;
}

std::string QuarnInfo::GetHostFaultDomainName() {
  PluginCall call("GetHostFaultDomainName", "");
  std::string name = call.State().faultDomainName;
  call.Done();
  return name;
}

bool QuarnInfo::CheckDiskGroupsAfterRekey(std::vector<std::string>& out, bool keyUnchanged,
                                          const std::string& oldKekId, const std::string& oldKmsId) {
  PluginCall call("CheckDiskGroupsAfterRekey", "keyUnchanged=" + std::to_string(keyUnchanged) + " oldKekId=" +
                                                   oldKekId + " oldKmsId=" + oldKmsId);
  // The output is always emptied, so no disk group is listed even when the setting makes the
  // result true. The arguments only reach the log.
  out.clear();
  call.Done();
  return Sim::GetSetting("ulkctl.rekeyNeedsFinish") == "1";
}

void QuarnInfo::FinishDiskGroupsAfterRekey() {
  PluginCall call("FinishDiskGroupsAfterRekey", "");
  call.Done();
}

std::string QuarnInfo::GetOldKeyText(const std::string& oldKmsId, const std::string& oldKekId) {
  PluginCall call("GetOldKeyText", "oldKmsId=" + oldKmsId + " oldKekId=" + oldKekId);
  call.Done();
  // Built from the arguments alone, so equal ids give equal text: "kms1" and "kek1" give
  // "oldKey:kms1:kek1".
  return "oldKey:" + oldKmsId + ":" + oldKekId;
}

void QuarnInfo::ApplyOldKeyText(const std::string& text) {
  // The text is logged and not parsed, so any string is accepted.
  PluginCall call("ApplyOldKeyText", "text=" + text);
  call.Done();
}

}  // namespace Quarn

Halvek::Ref<Quarn::QuarnInfo> QuarnPluginFactory::GetQuarnPlugin() {
  // Checked on each call, ahead of the shared object, so getting the plug-in can fail even after
  // it succeeded before. The kind "halvek" throws Halvek::Exception with the configured message;
  // other kinds go through ThrowInjectedFailure.
  if (Sim::ConsumeFailure("ulkctl.GetQuarnInfo")) {
    const std::string kind = Sim::GetSetting("ulkctl.GetQuarnInfo.exception");
    const std::string message = Sim::GetSetting("ulkctl.GetQuarnInfo.message", "injected failure");
    if (kind == "halvek") throw Halvek::Exception(message);
    UlkCtl::Quarn::ThrowInjectedFailure("GetQuarnInfo");
  }
  // Made once, on the first call that gets here, even if several threads arrive together. Later
  // calls return the same object, so a callback set on it is seen by all its users.
  static Quarn::QuarnInfo* plugin = [] {
    auto* made = new Quarn::QuarnInfo();
    made->IncRef();  // the library keeps its object for the life of the process
    return made;
  }();
  return plugin;
}

}  // namespace Pellux

namespace UlkCtl {
namespace Quarn {

// Forwards to the factory, so both ways of asking give the same object and the same injected
// failures.
Halvek::Ref<Pellux::Quarn::QuarnInfo> QuarnPluginImpl::GetQuarnInfo() { return Pellux::QuarnPluginFactory::GetQuarnPlugin(); }

}  // namespace Quarn
}  // namespace UlkCtl
