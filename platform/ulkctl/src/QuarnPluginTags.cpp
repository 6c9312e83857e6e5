// Capacity-flash tags and key loading of the simulated plug-in.
#include <algorithm>

#include "PluginCall.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnPluginSim.h"

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;

// An empty name matches no disk, not even one whose own name is empty. The reference points into
// state.disks, so use it only while the call is open and before the list changes size.
CtlDiskInfo& RequireNamedDisk(UlkCtl::Quarn::PluginState& state, const std::string& name) {
  auto disk = std::find_if(state.disks.begin(), state.disks.end(),
                           [&](const CtlDiskInfo& d) { return !name.empty() && d.name == name; });
  if (disk == state.disks.end()) throw QuarnCtlException("Disk not found: " + name);
  return *disk;
}

}  // namespace

namespace Pellux {
namespace Quarn {

void QuarnInfo::TagCapacityFlash(const std::string& disk) {
  UlkCtl::Quarn::PluginCall call("TagCapacityFlash", "disk=" + disk);
  // Tagging a disk twice is accepted, unlike untagging one that has no tag. An unknown disk throws
  // before Done.
  RequireNamedDisk(call.State(), disk).capacityFlash = true;
  call.Done();
}

void QuarnInfo::UntagCapacityFlash(const std::string& disk) {
  UlkCtl::Quarn::PluginCall call("UntagCapacityFlash", "disk=" + disk);
  CtlDiskInfo& record = RequireNamedDisk(call.State(), disk);
  // Checked before the write, so a refused call leaves the record unchanged.
  if (!record.capacityFlash) throw QuarnCtlException("Disk is not marked as capacity flash: " + disk);
  record.capacityFlash = false;
  call.Done();
}

bool QuarnInfo::LoadKeysToKernel() {
  UlkCtl::Quarn::PluginCall call("LoadKeysToKernel", "");
  std::deque<bool>& answers = call.State().keyLoadAnswers;
  bool loaded = true;
  if (!answers.empty()) {
    loaded = answers.front();
    // The last answer is kept and repeats: a script of false, true yields false, true, true and so
    // on. Without a script each load succeeds.
    if (answers.size() > 1) answers.pop_front();
  }
  call.Done();
  return loaded;
}

}  // namespace Quarn
}  // namespace Pellux

namespace UlkCtl {
namespace Quarn {
namespace SimHost {

void ScriptKeyLoads(const std::vector<bool>& answers) {
  std::lock_guard<std::mutex> guard(GetPluginState().lock);
  // Replaces answers still waiting from an earlier script; an empty list brings back the default
  // success.
  GetPluginState().keyLoadAnswers.assign(answers.begin(), answers.end());
}

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl
