// The plug-in's changes of the data-at-rest encryption state.
#include "PluginCall.h"
#include "ulkctl/QuarnPlugin.h"

namespace Pellux {
namespace Quarn {

using UlkCtl::Quarn::PluginCall;
using UlkCtl::Quarn::PluginState;
using UlkCtl::Quarn::SimHost::EncryptionState;

namespace {

// The writing counterpart of ReadConfig. The change gets a reference to the live encryption state,
// so its assignments take effect at once, and Done follows only if it did not throw. Anything a
// change wants recorded must be in the arguments, which are built before it runs.
template <typename Change>
void ChangeEncryption(const char* operation, const std::string& arguments, Change change) {
  PluginCall call(operation, arguments);
  change(call.State().config.encryption);
  call.Done();
}

std::string Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// Without an id of its own the cluster is the first server's.
std::string QuarnInfo::GetKmsClusterId() {
  PluginCall call("GetKmsClusterId", "");
  const EncryptionState& encryption = call.State().config.encryption;
  // A copy, because the fallback below may replace it and the stored id must stay empty.
  std::string id = encryption.kmsClusterId;
  // The check for an empty list must come before front(), which is undefined on an empty vector.
  // With no id and servers of k1 and k2 the result is k1; with no servers it stays empty.
  if (id.empty() && !encryption.kmsServers.empty()) id = encryption.kmsServers.front().kmsClusterId;
  call.Done();
  return id;
}

void QuarnInfo::SetClientKeyAndCert(const std::string& clientKey, const std::string& clientCert, bool kmsReplaced) {
  // The arguments carry the certificate and the flag but not the key. Keep the key out when
  // changing this text.
  ChangeEncryption("SetClientKeyAndCert", "cert=" + clientCert + " kmsReplaced=" + Flag(kmsReplaced),
                   [&](EncryptionState& state) {
                     state.clientKey = clientKey;
                     state.clientCert = clientCert;
                   });
}

// The new list replaces the old one completely, so an empty list removes all certificates. Only
// the count is recorded.
void QuarnInfo::SetKmsServerCerts(const std::vector<std::string>& certs, bool kmsReplaced) {
  ChangeEncryption("SetKmsServerCerts", "count=" + std::to_string(certs.size()) + " kmsReplaced=" + Flag(kmsReplaced),
                   [&](EncryptionState& state) { state.kmsServerCerts = certs; });
}

void QuarnInfo::StartNewDekGeneration() {
  // Only the counter moves, say from 4 to 5, which GetDekGenerationId then reports. The key ids
  // stay the same.
  ChangeEncryption("StartNewDekGeneration", "", [](EncryptionState& state) { ++state.dekGenerationId; });
}

void QuarnInfo::SetKmsServers(const std::shared_ptr<std::vector<KmsInfo>>& servers, bool kmsReplaced) {
  // A null pointer is accepted and counts as 0 servers. The change below turns it into an empty
  // list, so null and empty have the same effect.
  const std::size_t count = servers ? servers->size() : 0;
  ChangeEncryption("SetKmsServers", "count=" + std::to_string(count) + " kmsReplaced=" + Flag(kmsReplaced),
                   [&](EncryptionState& state) {
                     state.kmsServers = servers ? *servers : std::vector<KmsInfo>();
                   });
}

// The change is empty on purpose of the call record alone: the enabled and changing flags keep
// their values until SetEncryptionEnabled sets them.
void QuarnInfo::PrepareDisableEncryption(bool changing) {
  ChangeEncryption("PrepareDisableEncryption", "changing=" + Flag(changing), [](EncryptionState&) {});
}

void QuarnInfo::SetEncryptionEnabled(bool enabled, bool changing) {
  ChangeEncryption("SetEncryptionEnabled", "enabled=" + Flag(enabled) + " changing=" + Flag(changing),
                   [&](EncryptionState& state) {
                     // Both flags are set in one call, so a caller that wants to alter only one
                     // must pass the current value of the other.
                     state.enabled = enabled;
                     state.changing = changing;
                   });
}

bool QuarnInfo::IsKeyAvailable() {
  PluginCall call("IsKeyAvailable", "");
  const bool available = call.State().config.encryption.keyAvailable;
  call.Done();
  return available;
}

// Marks the key as available for any pair of ids; they are recorded but not compared with the
// stored ones. IsKeyAvailable then returns true until the configuration is replaced.
void QuarnInfo::FetchKeyFromKms(const std::string& kmsClusterId, const std::string& kekId) {
  ChangeEncryption("FetchKeyFromKms", "kms=" + kmsClusterId + " kek=" + kekId,
                   [](EncryptionState& state) { state.keyAvailable = true; });
}

bool QuarnInfo::IsCoreDumpEncryptionDisabled() {
  PluginCall call("IsCoreDumpEncryptionDisabled", "");
  const bool disabled = call.State().config.encryption.coreDumpEncryptionDisabled;
  call.Done();
  return disabled;
}

void QuarnInfo::GetHostKeyInfo(bool& flag, std::string& keyId, std::string& kmsClusterId) {
  PluginCall call("GetHostKeyInfo", "");
  const EncryptionState& encryption = call.State().config.encryption;
  flag = encryption.hostKeyFlag;
  keyId = encryption.hostKeyId;
  kmsClusterId = encryption.kmsClusterId;
  // The same fallback to the first server as in GetKmsClusterId. Keep the two in step, or the
  // methods will name different clusters for the same state.
  if (kmsClusterId.empty() && !encryption.kmsServers.empty()) kmsClusterId = encryption.kmsServers.front().kmsClusterId;
  call.Done();
}

std::vector<std::uint8_t> QuarnInfo::GetHostKeyMaterial() {
  PluginCall call("GetHostKeyMaterial", "");
  // This is a reference into the state, so the bytes are copied into the vector before the call is
  // done.
  const std::string& bytes = call.State().config.encryption.hostKeyMaterial;
  // The range runs over the string's full length, so zero bytes inside it are kept. A negative
  // char wraps to its byte value, for example -1 to 255.
  std::vector<std::uint8_t> material(bytes.begin(), bytes.end());
  call.Done();
  return material;
}

}  // namespace Quarn
}  // namespace Pellux
