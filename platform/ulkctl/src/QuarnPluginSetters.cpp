// The plug-in's changes of the host's storage settings, datastores, pairings and metrics.
#include <algorithm>

#include "PluginCall.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPlugin.h"

namespace Pellux {
namespace Quarn {

using UlkCtl::Quarn::PluginCall;
using UlkCtl::Quarn::PluginState;

namespace {

// One recorded, failable change of the host configuration.
template <typename Change>
void ChangeConfig(const char* operation, const std::string& arguments, Change change) {
  // The call object must exist before the change runs, since it hands out the state, and Done
  // comes last. A change that throws leaves this function without reaching Done.
  PluginCall call(operation, arguments);
  change(call.State());
  call.Done();
}

// SetAutoClaimEnabled also stores this text as a setting, so the format matters beyond the
// argument texts.
std::string Flag(bool value) { return value ? "1" : "0"; }

// Builds one line for the argument text. Local a and b with a peer of host UUID u1, host lb, port
// 443 and thumbprint T give "local=a,b peer=u1@lb:443#T"; two empty lists give "local= peer=".
std::string BalancerText(const std::vector<std::string>& local, const std::vector<CtlPeerLoadBalancer>& peer) {
  std::string text = "local=";
  for (std::size_t i = 0; i < local.size(); ++i) text += (i ? "," : "") + local[i];
  text += " peer=";
  for (std::size_t i = 0; i < peer.size(); ++i) {
    text += (i ? "," : "") + peer[i].hostUuid + "@" + peer[i].host + ":" + std::to_string(peer[i].port) + "#" +
            peer[i].thumbprint;
  }
  return text;
}

}  // namespace

// Plain settings, one change each.
#define QUARN_CONFIG_SET(Operation, Type, member, Text)                                                    \
  void QuarnInfo::Operation(Type value) {                                                                 \
    ChangeConfig(#Operation, "value=" + (Text), [&](PluginState& state) { state.config.member = value; }); \
  }

// In each use the last argument is an expression over value, the parameter the macro declares, so
// SetResyncIopsLimit(500) passes "value=500". The value is stored as given, with no range check.
// std::to_string also keeps the 8-bit disk version readable: 15 becomes "15", not a control
// character.
QUARN_CONFIG_SET(SetDataInTransitRekeyInterval, std::int32_t, rekeyInterval, std::to_string(value))
QUARN_CONFIG_SET(SetDataEfficiencyMode, std::int32_t, dataEfficiencyMode, std::to_string(value))
QUARN_CONFIG_SET(SetResyncIopsLimit, std::int32_t, resyncIopsLimit, std::to_string(value))
QUARN_CONFIG_SET(SetObjectRepairTimer, std::uint32_t, objectRepairTimer, std::to_string(value))
QUARN_CONFIG_SET(SetSiteReadLocality, bool, siteReadLocality, Flag(value))
QUARN_CONFIG_SET(SetCustomizedSwapObject, bool, customizedSwapObject, Flag(value))
QUARN_CONFIG_SET(SetLargeScaleClusterSupport, bool, largeScaleClusterSupport, Flag(value))
QUARN_CONFIG_SET(SetProactiveRebalance, bool, proactiveRebalance, Flag(value))
QUARN_CONFIG_SET(SetProactiveRebalanceThreshold, std::int32_t, proactiveRebalanceThreshold, std::to_string(value))
QUARN_CONFIG_SET(SetMaxDiskVersion, std::uint8_t, maxDiskVersion, std::to_string(value))
QUARN_CONFIG_SET(SetUnmapEnabled, bool, unmap, Flag(value))
QUARN_CONFIG_SET(SetRdmaEnabled, bool, rdma, Flag(value))
QUARN_CONFIG_SET(SetArchivalDatastoreUrl, const std::string&, archivalDatastoreUrl, value)
QUARN_CONFIG_SET(SetReplicationPort, std::int32_t, replicationPort, std::to_string(value))
QUARN_CONFIG_SET(SetUsageThreshold, std::int32_t, usageThreshold, std::to_string(value))
QUARN_CONFIG_SET(SetKekId, const std::string&, encryption.kekId, value)
QUARN_CONFIG_SET(SetHostKeyId, const std::string&, encryption.hostKeyId, value)
QUARN_CONFIG_SET(SetKmsClusterId, const std::string&, encryption.kmsClusterId, value)
QUARN_CONFIG_SET(SetEraseDisksBeforeUse, bool, encryption.eraseDisksBeforeUse, Flag(value))

#undef QUARN_CONFIG_SET

bool QuarnInfo::IsRdmaEnabled() {
  // Reads through its own call object because ChangeConfig returns nothing. The flag is copied
  // into a local before Done, so the state is not touched afterwards.
  PluginCall call("IsRdmaEnabled", "");
  const bool enabled = call.State().config.rdma;
  call.Done();
  return enabled;
}

// Both fields change within one call, so the flag and its state text are recorded and updated
// together.
void QuarnInfo::SetDataInTransitEncryption(bool enabled, const std::string& state) {
  ChangeConfig("SetDataInTransitEncryption", "enabled=" + Flag(enabled) + " state=" + state, [&](PluginState& s) {
    s.config.transitEncryption = enabled;
    s.config.transitState = state;
  });
}

void QuarnInfo::ClearArchivalDatastore() {
  ChangeConfig("ClearArchivalDatastore", "", [](PluginState& state) { state.config.archivalDatastoreUrl.clear(); });
}

// Puts back only the archive, threshold, port and pairing values; the other settings, the
// datastores and the metrics entries stay as they are.
void QuarnInfo::ResetDataProtectionConfig() {
  ChangeConfig("ResetDataProtectionConfig", "", [](PluginState& state) {
    // A fresh HostConfig supplies the default values, so they are defined in one place and a
    // changed default is picked up here without an edit.
    const UlkCtl::Quarn::SimHost::HostConfig defaults;
    state.config.archivalDatastoreUrl = defaults.archivalDatastoreUrl;
    state.config.usageThreshold = defaults.usageThreshold;
    state.config.replicationPort = defaults.replicationPort;
    // Dropping the pairings does not rewind uuidCounter, so a pairing created afterwards gets a
    // higher number than the ones dropped.
    state.config.pairings.clear();
  });
}

void QuarnInfo::SetHostFaultDomain(const std::string& name) {
  // The name lives beside config in the state, not inside it. SimHost::SetHostFaultDomainName and
  // a loaded description write the same field.
  ChangeConfig("SetHostFaultDomain", "name=" + name, [&](PluginState& state) { state.faultDomainName = name; });
}

void QuarnInfo::ClearHostFaultDomain() {
  ChangeConfig("ClearHostFaultDomain", "", [](PluginState& state) { state.faultDomainName.clear(); });
}

// An unknown UUID changes nothing and raises no error; the call still completes.
void QuarnInfo::RenameDatastore(const std::string& uuid, const std::string& name) {
  ChangeConfig("RenameDatastore", "uuid=" + uuid + " name=" + name, [&](PluginState& state) {
    for (QuarnDatastore& datastore : state.config.datastores) {
      if (datastore.GetUuid() == uuid) {
        // The entry is replaced by a newly built one that takes over its cluster UUID and default
        // flag, so only the name differs. The loop runs on after a match, so duplicates of a UUID
        // are renamed too.
        datastore = QuarnDatastore(uuid, name, datastore.GetClusterUuid(), datastore.IsDefault());
      }
    }
  });
}

void QuarnInfo::RemoveDatastore(const std::string& uuid, bool flag) {
  // The flag appears in the argument text only; the removal is the same for both values.
  ChangeConfig("RemoveDatastore", "uuid=" + uuid + " flag=" + Flag(flag), [&](PluginState& state) {
    auto& list = state.config.datastores;
    // remove_if moves the kept entries forward in their old order and erase cuts off the rest, so
    // duplicates of the UUID go as well. With no match, nothing is erased.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const QuarnDatastore& d) { return d.GetUuid() == uuid; }),
               list.end());
  });
}

void QuarnInfo::AddDatastore(const std::shared_ptr<QuarnDatastore>& datastore) {
  // The pointer must not be null, as it is dereferenced even to build the argument text. The list
  // gets a copy, so later changes to the caller's object do not reach the host. Adding the same
  // UUID twice gives two entries.
  ChangeConfig("AddDatastore", "uuid=" + datastore->GetUuid() + " name=" + datastore->GetName(),
               [&](PluginState& state) { state.config.datastores.push_back(*datastore); });
}

void QuarnInfo::SetAutoClaimEnabled(bool enabled) {
  // Auto-claim is kept as a setting rather than in the state, but goes through ChangeConfig so
  // that it is handled like the other changes.
  ChangeConfig("SetAutoClaimEnabled", "value=" + Flag(enabled),
               [&](PluginState&) { Sim::SetSetting("ulkctl.autoClaim", Flag(enabled)); });
}

void QuarnInfo::DeletePairing(const std::string& pairingId) {
  // Erasing by key does nothing for an unknown id.
  ChangeConfig("DeletePairing", "id=" + pairingId, [&](PluginState& state) { state.config.pairings.erase(pairingId); });
}

void QuarnInfo::UpdatePairingLoadBalancers(const std::string& pairingId, const std::vector<std::string>& local,
                                           const std::vector<CtlPeerLoadBalancer>& peer) {
  ChangeConfig("UpdatePairingLoadBalancers", "id=" + pairingId + " " + BalancerText(local, peer),
               [&](PluginState& state) {
                 auto found = state.config.pairings.find(pairingId);
                 // This return leaves the lambda only: ChangeConfig still calls Done, and an
                 // unknown id passes without an error. Otherwise both lists are replaced whole,
                 // not merged.
                 if (found == state.config.pairings.end()) return;
                 found->second.localLoadBalancers = local;
                 found->second.peerLoadBalancers = peer;
               });
}

std::string QuarnInfo::CreatePairing(const std::string& localDatastoreUrl, const std::string& peerClusterUuid,
                                     const std::string& peerDatastoreUrl, const std::vector<std::string>& local,
                                     const std::vector<CtlPeerLoadBalancer>& peer) {
  // Declared outside the lambda, which fills it by reference, because the id can be formed only
  // once the state is at hand.
  std::string id;
  ChangeConfig("CreatePairing",
               "localUrl=" + localDatastoreUrl + " peerCluster=" + peerClusterUuid + " peerUrl=" + peerDatastoreUrl +
                   " " + BalancerText(local, peer),
               [&](PluginState& state) {
                 // The counter is raised before use, so the first pairing after a Reset is
                 // "pairing-1" and the next "pairing-2". Deleting a pairing does not lower it, so
                 // its number is not handed out again until the next Reset.
                 id = "pairing-" + std::to_string(++state.uuidCounter);
                 state.config.pairings[id] = CtlPairingInfo{localDatastoreUrl, peerClusterUuid, peerDatastoreUrl,
                                                            local, peer};
               });
  return id;
}

// The token is a secret: the journal names the instance id only.
void QuarnInfo::UpdateMetricsConfig(const QuarnMetricsConfig& config) {
  ChangeConfig("UpdateMetricsConfig", "instance=" + config.GetInstanceId(), [&](PluginState& state) {
    auto& list = state.config.metricsConfigs;
    // The instance id is the key: a known id has its entry overwritten at its old position, a new
    // id is appended. Calling twice with one id therefore leaves one entry.
    auto found = std::find_if(list.begin(), list.end(), [&](const QuarnMetricsConfig& c) {
      return c.GetInstanceId() == config.GetInstanceId();
    });
    if (found == list.end()) list.push_back(config);
    else *found = config;
  });
}

void QuarnInfo::DeleteMetricsConfig(const std::string& instanceId) {
  ChangeConfig("DeleteMetricsConfig", "instance=" + instanceId, [&](PluginState& state) {
    // Entries are matched on the instance id alone; an id that is not listed leaves the list
    // unchanged.
    auto& list = state.config.metricsConfigs;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const QuarnMetricsConfig& c) { return c.GetInstanceId() == instanceId; }),
               list.end());
  });
}

}  // namespace Quarn
}  // namespace Pellux
