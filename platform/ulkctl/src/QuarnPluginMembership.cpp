// The plug-in's cluster joins and leaves, preferred fault domains and configuration generation.
#include <algorithm>

#include "PluginCall.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

namespace Pellux {
namespace Quarn {

using UlkCtl::Quarn::ClusterState;
using UlkCtl::Quarn::PluginCall;
using UlkCtl::Quarn::PluginState;
using UlkCtl::Quarn::QuarnUtil;

namespace {

// Both the uuid and the setting must be there. If either is missing, JoinCluster treats the next
// join as the host's first one.
bool OwnClusterEnabled(const PluginState& state) {
  return !state.cluster.clusterUuid.empty() && Sim::GetSetting("ulkctl.quarnEnabled") == "1";
}

bool IsWitnessNode() { return Sim::GetIntSetting("ulkctl.nodeType", 0) != 0; }

// Clears the uuid and the setting together, since OwnClusterEnabled looks at both. The node uuid
// stays, so later joins keep the host's identity.
void LeaveOwnClusterLocked(PluginState& state) {
  state.cluster.clusterUuid.clear();
  Sim::SetSetting("ulkctl.quarnEnabled", "0");
}

// Returns end() when there is no such sub-cluster. Adding or erasing an element can make the
// iterator invalid, so use it before any such change.
std::vector<ClusterState>::iterator FindSubLocked(PluginState& state, const std::string& uuid) {
  auto& subs = state.config.subClusters;
  return std::find_if(subs.begin(), subs.end(), [&](const ClusterState& sub) { return sub.clusterUuid == uuid; });
}

bool HasMemberSubLocked(const PluginState& state) {
  const auto& subs = state.config.subClusters;
  return std::any_of(subs.begin(), subs.end(), [](const ClusterState& sub) { return sub.member; });
}

// The sub-cluster list (GetSubClusterList) follows the joins: every join adds its sub-cluster,
// every leave takes it away, and leaving the last one leaves the host in no cluster.
void JoinSubLocked(PluginState& state, const std::string& uuid, const std::string& preferredFaultDomain) {
  auto found = FindSubLocked(state, uuid);
  if (found == state.config.subClusters.end()) {
    // A new record keeps the enabled and member flags that ClusterState starts with, and takes the
    // node uuid from the own cluster.
    ClusterState sub;
    sub.clusterUuid = uuid;
    sub.nodeUuid = state.cluster.nodeUuid;
    sub.preferredFaultDomain = preferredFaultDomain;
    state.config.subClusters.push_back(sub);
  } else {
    // Joining again updates the existing record in its place, so the uuid is not listed twice and
    // the order, which decides the next own cluster, does not change.
    found->enabled = true;
    found->member = true;
    found->preferredFaultDomain = preferredFaultDomain;
  }
}

void LeaveLocked(PluginState& state, const std::string& uuid) {
  auto found = FindSubLocked(state, uuid);
  // Erased first, so that the membership checks below see only what is left. An unknown uuid
  // erases nothing.
  if (found != state.config.subClusters.end()) state.config.subClusters.erase(found);
  if (!OwnClusterEnabled(state)) return;
  const bool own = uuid == state.cluster.clusterUuid;
  // Leaving another cluster than the own one ends here on a data node, and on a witness that still
  // has a member sub-cluster. A witness whose last one has just gone continues and leaves its own
  // cluster as well.
  if (!own && (!IsWitnessNode() || HasMemberSubLocked(state))) return;
  // Besides handling the last leave, this guarantees that the search below finds a member, so next
  // can be used without a check for end().
  if (!HasMemberSubLocked(state)) {
    LeaveOwnClusterLocked(state);
    return;
  }
  // The host stays in its other sub-clusters: the first of them becomes its own.
  auto& subs = state.config.subClusters;
  // Data node in A with sub-clusters B and C: leaving A makes B its own and leaves C in the list.
  // Witness in A with A and B listed: leaving A makes B its own, and B stays listed.
  auto next = std::find_if(subs.begin(), subs.end(), [](const ClusterState& sub) { return sub.member; });
  // Copied before the erase below, which makes next invalid.
  state.cluster.clusterUuid = next->clusterUuid;
  state.cluster.preferredFaultDomain = next->preferredFaultDomain;
  // On a data node the own cluster is listed apart from its sub-clusters.
  if (!IsWitnessNode()) subs.erase(next);
}

}  // namespace

// The text is stored as the preferred fault domain. The number, the flag and the two values are
// only recorded.
void QuarnInfo::JoinCluster(const QUARNUUID& clusterUuid, std::int32_t number, const std::string& text, bool flag,
                            std::int32_t value1, std::int32_t value2) {
  const std::string uuid = QuarnUtil::QuarnUuidToString(clusterUuid);
  PluginCall call("JoinCluster", "uuid=" + uuid + " number=" + std::to_string(number) + " text=" + text +
                                     " flag=" + (flag ? "1" : "0") + " values=" + std::to_string(value1) + "," +
                                     std::to_string(value2));
  PluginState& state = call.State();
  // The first join, or another join of the own cluster, writes the own record; any other uuid
  // becomes a sub-cluster. After joining A and then B, a data node has A as its own and B in
  // subClusters, while a witness has A as its own and both A and B in subClusters.
  if (!OwnClusterEnabled(state) || state.cluster.clusterUuid == uuid) {
    state.cluster.clusterUuid = uuid;
    state.cluster.preferredFaultDomain = text;
    Sim::SetSetting("ulkctl.quarnEnabled", "1");
    // A witness lists its witnessed sub-clusters, the first one included.
    if (IsWitnessNode()) JoinSubLocked(state, uuid, text);
  } else {
    JoinSubLocked(state, uuid, text);
  }
  call.Done();
}

void QuarnInfo::LeaveCluster(const QUARNUUID& clusterUuid, std::int32_t value) {
  const std::string uuid = QuarnUtil::QuarnUuidToString(clusterUuid);
  PluginCall call("LeaveCluster", "uuid=" + uuid + " value=" + std::to_string(value));
  LeaveLocked(call.State(), uuid);
  call.Done();
}

// Leaves everything at once, so none of the sub-clusters is promoted as it is when a single
// cluster is left.
void QuarnInfo::LeaveCluster(std::int32_t value) {
  PluginCall call("LeaveCluster", "value=" + std::to_string(value));
  PluginState& state = call.State();
  state.config.subClusters.clear();
  LeaveOwnClusterLocked(state);
  call.Done();
}

std::string QuarnInfo::GetCurrentClusterUuid() {
  PluginCall call("GetCurrentClusterUuid", "");
  // The uuid is returned without a look at the enabled setting. It is empty after the last leave.
  const std::string uuid = call.State().cluster.clusterUuid;
  call.Done();
  return uuid;
}

void QuarnInfo::SetPreferredFaultDomain(const std::string& name, const std::string& clusterUuid) {
  PluginCall call("SetPreferredFaultDomain", "name=" + name + " uuid=" + clusterUuid);
  // Removing const is allowed because the state reached through the call is itself not const. The
  // lookup is shared with the readers, so an empty uuid again means the own cluster.
  auto* cluster = const_cast<ClusterState*>(UlkCtl::Quarn::FindClusterLocked(call.State(), clusterUuid));
  // An unknown uuid changes nothing, and the call still completes normally.
  if (cluster != nullptr) cluster->preferredFaultDomain = name;
  call.Done();
}

void QuarnInfo::UpdateConfigGeneration(const std::string& mrdUuid, std::int64_t genNum, std::int64_t genTime,
                                       const std::string& clusterUuid, std::int32_t value) {
  PluginCall call("UpdateConfigGeneration", "mrd=" + mrdUuid + " num=" + std::to_string(genNum) +
                                                " time=" + std::to_string(genTime) + " uuid=" + clusterUuid +
                                                " value=" + std::to_string(value));
  // Replaces the host's single generation, with no check that the number grows. The cluster uuid
  // and the value are only recorded.
  call.State().config.configGeneration = CtlConfigGeneration{mrdUuid, genNum, genTime};
  call.Done();
}

}  // namespace Quarn
}  // namespace Pellux

namespace UlkCtl {
namespace Quarn {

QUARNUUID QuarnUtil::StringToQuarnUuid(const std::string& text) {
  QUARNUUID uuid;
  // The two-argument form reports bad text by returning false; this one turns that into an
  // exception, so a returned uuid has been parsed successfully.
  if (!StringToQuarnUuid(text, uuid)) {
    throw Pellux::Lib::Quarn::QuarnCtlException("Invalid Quarn UUID: " + text);
  }
  return uuid;
}

void QuarnUtil::GetPreferredFaultDomainInfo(const std::string& clusterUuid, std::string& first, std::string& second) {
  Sim::Record("ulkctl.util", "GetPreferredFaultDomainInfo " + clusterUuid);
  // Placed after the record and before the first assignment, so a failure raised here is still
  // recorded and leaves both outputs untouched.
  FailIfInjected("GetPreferredFaultDomainInfo");
  PluginState& state = GetPluginState();
  {
    // The inner block limits the lock to the lookup and the copy of the domain; the setting below
    // is read after it is released.
    std::lock_guard<std::mutex> guard(state.lock);
    const ClusterState* cluster = FindClusterLocked(state, clusterUuid);
    first = cluster != nullptr ? cluster->preferredFaultDomain : std::string();
  }
  second = Sim::GetSetting("ulkctl.preferredFaultDomainInfo." + clusterUuid);
}

std::string QuarnUtil::FetchQuarnSharedSecret(bool flag) {
  Sim::Record("ulkctl.util", std::string("FetchQuarnSharedSecret flag=") + (flag ? "1" : "0"));
  FailIfInjected("FetchQuarnSharedSecret");
  std::string secret = Sim::GetSetting("ulkctl.sharedSecret");
  // Only the first call makes a secret. Later calls return the stored one, even if the node uuid
  // has changed since.
  if (secret.empty()) {
    // Made once per simulated host, from the UUID counter and the node's identity.
    static const char hex[] = "0123456789abcdef";
    std::uint32_t seed = 2166136261u;
    // Mixes each character into the seed, with unsigned arithmetic that wraps at 32 bits. The cast
    // gives the same result whether char is signed or not. Without a node uuid the text quarn is
    // used.
    for (char c : Sim::GetSetting("ulkctl.nodeUuid", "quarn")) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
    for (int i = 0; i < 32; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Bits 16 to 19 of the seed choose one digit: a seed of 0x00050000 gives 5. The loop makes
      // 32 digits, and the same node uuid gives the same ones.
      secret += hex[(seed >> 16) & 0xf];
    }
    Sim::SetSetting("ulkctl.sharedSecret", secret);
  }
  return secret;
}

void QuarnUtil::QueryQuarnAwsCredentials(std::string& accessKeyId, std::string& secretAccessKey,
                                         std::string& sessionToken, std::string& region) {
  // The record names the call only; the credentials read below do not appear in it.
  Sim::Record("ulkctl.util", "QueryQuarnAwsCredentials");
  FailIfInjected("QueryQuarnAwsCredentials");
  accessKeyId = Sim::GetSetting("ulkctl.aws.accessKeyId");
  secretAccessKey = Sim::GetSetting("ulkctl.aws.secretAccessKey");
  sessionToken = Sim::GetSetting("ulkctl.aws.sessionToken");
  region = Sim::GetSetting("ulkctl.aws.region");
}

}  // namespace Quarn
}  // namespace UlkCtl
