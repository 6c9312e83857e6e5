// The plug-in's view of the host's distributed-object layer.
#include "PluginCall.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"

namespace Pellux {
namespace Quarn {

using UlkCtl::Quarn::PluginCall;

// Appends to out and leaves what it already held: with two entries in out and three on the host,
// the caller ends with five. Nothing is added until Done has returned.
void QuarnInfo::GetVexoObjectUuids(std::vector<std::string>& out) {
  PluginCall call("GetVexoObjectUuids", "");
  const std::vector<std::string> uuids = call.State().vexoObjects;
  call.Done();
  out.insert(out.end(), uuids.begin(), uuids.end());
}

// An unknown UUID throws only after Done, and stats then keeps the caller's old values. The lookup
// uses the statistics table alone, not the UUID list.
void QuarnInfo::GetVexoObjectStats(const std::string& objectUuid, CtlVexoStats& stats) {
  PluginCall call("GetVexoObjectStats", objectUuid);
  auto found = call.State().vexoStats.find(objectUuid);
  const bool known = found != call.State().vexoStats.end();
  if (known) stats = found->second;
  call.Done();
  if (!known) throw Lib::Quarn::QuarnCtlException("Object " + objectUuid + " not found");
}

void QuarnInfo::GetVexoClientRoleStats(CtlVexoStats& stats) {
  PluginCall call("GetVexoClientRoleStats", "");
  stats = call.State().clientRoleStats;
  call.Done();
}

}  // namespace Quarn
}  // namespace Pellux
