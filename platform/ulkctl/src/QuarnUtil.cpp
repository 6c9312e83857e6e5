/*
 * Answers questions about the host from Sim settings and records most of the calls on the
 * "ulkctl.util" channel. Several operations first check for a scripted failure, and do so before
 * they change or read their setting. The exact text "1" stands for true in the flags. Apart from
 * that, it converts Quarn UUIDs between their 16 bytes and the hyphenated text.
 */
#include "ulkctl/QuarnUtil.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "InjectedFailure.h"
#include "QuarnPluginState.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"

namespace UlkCtl {
namespace Quarn {

// The name becomes part of the setting: "Telmic" is looked up as "ulkctl.feature.Telmic". A value
// such as "true" counts as off.
bool QuarnUtil::IsQuarnFeatureEnabled(const std::string& name) {
  Sim::Record("ulkctl.util", "IsQuarnFeatureEnabled " + name);
  return Sim::GetSetting("ulkctl.feature." + name) == "1";
}

namespace {
// Atomic so that GetLibLogger can read the pointer without a lock while another thread sets it.
std::atomic<QuarnUtil::LogFunction> gLibLogger{nullptr};
std::atomic<int> gLibLogLevel{0};
}  // namespace

bool QuarnUtil::InitLibLogger(LogFunction function, int level) {
  Sim::Record("ulkctl.util", "InitLibLogger level=" + std::to_string(level));
  // A scripted failure returns before anything is stored, so the earlier logger and level stay in
  // force.
  if (Sim::ConsumeFailure("ulkctl.InitLibLogger")) return false;
  gLibLogger = function;
  gLibLogLevel = level;
  return true;
}

QuarnUtil::LogFunction QuarnUtil::GetLibLogger() { return gLibLogger.load(); }

// These wrappers differ only in the name they pass, which fixes both the setting and the recorded
// text; changing a string here changes the setting that controls the feature.
bool QuarnUtil::IsQuarnTelmicFeatureEnabled() { return IsQuarnFeatureEnabled("Telmic"); }
bool QuarnUtil::IsQuarnSecureDiskWipeEnabled() { return IsQuarnFeatureEnabled("SecureDiskWipe"); }
bool QuarnUtil::IsQuarnCapacityFlashTagFeatureEnabled() { return IsQuarnFeatureEnabled("CapacityFlashTag"); }
bool QuarnUtil::IsQuarnNewCapacityApproachEnabled() { return IsQuarnFeatureEnabled("NewCapacityApproach"); }
bool QuarnUtil::IsCompressionOnlyEnabled() { return IsQuarnFeatureEnabled("CompressionOnly"); }
bool QuarnUtil::IsInTransitEncryptionFeatureEnabled() { return IsQuarnFeatureEnabled("InTransitEncryption"); }
bool QuarnUtil::IsQuarnDpArchivalProtectionFeatureEnabled() { return IsQuarnFeatureEnabled("DpArchivalProtection"); }
bool QuarnUtil::IsQuarnDpRemoteProtectionFeatureEnabled() { return IsQuarnFeatureEnabled("DpRemoteProtection"); }
bool QuarnUtil::IsQuarnKvbFeatureEnabled() { return IsQuarnFeatureEnabled("Kvb"); }
bool QuarnUtil::IsQuarnSharedWitnessFeatureEnabled() { return IsQuarnFeatureEnabled("SharedWitness"); }

bool QuarnUtil::IsQuarnEnabled() {
  Sim::Record("ulkctl.util", "IsQuarnEnabled");
  // The failure comes before the setting is read, so the caller gets an exception and not a false.
  // "injected failure" is the text when no message was set.
  if (Sim::ConsumeFailure("ulkctl.IsQuarnEnabled")) {
    throw Pellux::Lib::Quarn::QuarnCtlException(Sim::GetSetting("ulkctl.IsQuarnEnabled.message", "injected failure"));
  }
  return Sim::GetSetting("ulkctl.quarnEnabled") == "1";
}

void QuarnUtil::StopQuarnMgmtDaemon() { Sim::Record("ulkctl.util", "StopQuarnMgmtDaemon"); }

void QuarnUtil::DisableQuarnServices(const std::string& services) {
  // The hook runs first, and therefore even when the call then fails. The caller must not hold the
  // state's lock, as the hook may need it.
  RunCallHook("DisableQuarnServices");
  Sim::Record("ulkctl.util", "DisableQuarnServices " + services);
  FailIfInjected("DisableQuarnServices");
}

uint32_t QuarnUtil::GetNodeType() {
  return static_cast<uint32_t>(Sim::GetIntSetting("ulkctl.nodeType", 0));
}

bool QuarnUtil::IsInStretchedClusterModeZeph() { return Sim::GetSetting("ulkctl.stretchedCluster") == "1"; }

bool QuarnUtil::IsAutoRestoreDecomStateDisabled() {
  return Sim::GetSetting("ulkctl.autoRestoreDecomStateDisabled") == "1";
}

void QuarnUtil::OnQuarnSystemRefresh() { Sim::Record("ulkctl.util", "OnQuarnSystemRefresh"); }

void QuarnUtil::OnQuarnHostEnterMaintenanceMode(uint32_t nodeCount) {
  Sim::Record("ulkctl.util", "OnQuarnHostEnterMaintenanceMode " + std::to_string(nodeCount));
}

void QuarnUtil::ResetMatchInUseDiskOption() {
  Sim::Record("ulkctl.util", "ResetMatchInUseDiskOption");
  // Throwing before the erase leaves the option in place, as a failed reset would.
  if (Sim::ConsumeFailure("ulkctl.ResetMatchInUseDiskOption")) {
    throw Pellux::Lib::Quarn::QuarnCtlException(
        Sim::GetSetting("ulkctl.ResetMatchInUseDiskOption.message", "injected failure"));
  }
  Sim::EraseSetting("ulkctl.option.matchInUseDisk");
}

uint32_t QuarnUtil::GetZephElevatorStartThreshold() {
  Sim::Record("ulkctl.util", "GetZephElevatorStartThreshold");
  FailIfInjected("GetZephElevatorStartThreshold");
  // Uses 50 when nothing is set; text that is not a number makes std::stoul throw a standard
  // exception, not a QuarnCtlException.
  return static_cast<uint32_t>(std::stoul(Sim::GetSetting("ulkctl.zephElevatorStartThreshold", "50")));
}

std::string QuarnUtil::QuarnUuidToString(const QUARNUUID& uuid) {
  std::string text;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 lower-case digits, 36
    // characters in all. StringToQuarnUuid expects this layout.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02x", uuid.bytes[i]);
    text += hex;
  }
  return text;
}

// The result is built in parsed and copied at the end, so a false return leaves the caller's uuid
// untouched. Upper-case digits are accepted too.
bool QuarnUtil::StringToQuarnUuid(const std::string& text, QUARNUUID& uuid) {
  if (text.size() != 36) return false;
  QUARNUUID parsed;
  int byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    // Reading i + 1 stays in range because each group has an even length: the last pair is at 34
    // and 35. The five groups hold 4, 2, 2, 2 and 6 bytes, exactly 16. The digit check also keeps
    // std::stoi from accepting a sign or a blank.
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      return false;
    }
    parsed.bytes[byte++] = static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  uuid = parsed;
  return true;
}

// For callers that treat a malformed UUID as an error: the same parse, with an exception in place
// of false.
QUARNUUID QuarnUtil::ConvertFromQuarnUuidStr(const std::string& text) {
  QUARNUUID uuid;
  if (!StringToQuarnUuid(text, uuid)) {
    throw Pellux::Lib::Quarn::QuarnCtlException("Invalid Quarn UUID: " + text);
  }
  return uuid;
}

}  // namespace Quarn
}  // namespace UlkCtl
