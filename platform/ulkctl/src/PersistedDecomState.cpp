// The decommission state the plug-in keeps in the host's "kivo.conf", and its test control.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "InjectedFailure.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnPluginSim.h"

namespace {

const char kDecommissionedKey[] = "decomState.decommissioned";
const char kModeKey[] = "decomState.mode";
const char kVersionKey[] = "decomState.version";

using Lines = std::map<std::string, std::string>;

// Guards each read and rewrite of the file within this process. The mutex is never destroyed, so a
// call made while static objects are torn down at exit can still lock it.
std::mutex& FileLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Strips spaces and tabs only, at both ends; blank text becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Other keys of the file are kept as they are.
Lines ReadLinesLocked() {
  Lines lines;
  std::ifstream in(UlkCtl::Quarn::SimHost::PersistedDecomStatePath());
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so "a = b=c" gives key "a" with value "b=c". A line without '=' is
    // skipped, and a repeated key keeps its last value. A file that can't be opened reads as an
    // empty map.
    const auto equals = line.find('=');
    if (equals != std::string::npos) lines[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
  }
  return lines;
}

void WriteLinesLocked(const Lines& lines) {
  const std::string path = UlkCtl::Quarn::SimHost::PersistedDecomStatePath();
  // The new text goes to a sibling file that then replaces the real one by rename, so a failed
  // write leaves the old file in place. The sibling's name is fixed, so the caller must hold
  // FileLock().
  const std::string fresh = path + ".new";
  {
    // The enclosing block closes and flushes the stream before the rename.
    std::ofstream out(fresh, std::ios::trunc);
    for (const auto& line : lines) out << line.first << " = " << line.second << "\n";
    if (!out) Pellux::Lib::Quarn::ThrowQuarnCtlExceptionOfKind("", "cannot write " + path, "");
  }
  if (std::rename(fresh.c_str(), path.c_str()) != 0) {
    Pellux::Lib::Quarn::ThrowQuarnCtlExceptionOfKind("", "cannot replace " + path, "");
  }
}

// An empty value removes the key, which lets a test plant a file where that key is absent.
void SetOrErase(Lines& lines, const char* key, const std::string& value) {
  if (value.empty()) {
    lines.erase(key);
  } else {
    lines[key] = value;
  }
}

[[noreturn]] void ThrowUnreadable(const char* key, const std::string& value) {
  Pellux::Lib::Quarn::ThrowQuarnCtlExceptionOfKind("", std::string("kivo.conf: bad value of ") + key + ": " + value,
                                                   "");
}

// A missing key reads as 0, whatever the range. Present text must be one whole decimal number
// within low and high: "12x" fails because parsing stops at the x.
long long ReadNumber(const Lines& lines, const char* key, long long low, long long high) {
  auto found = lines.find(key);
  if (found == lines.end()) return 0;
  // strtoll sets errno on overflow but doesn't reset it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(found->second.c_str(), &end, 10);
  if (found->second.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    ThrowUnreadable(key, found->second);
  }
  return value;
}

}  // namespace

namespace Pellux {
namespace Quarn {

void QuarnInfo::SetPersistedDecomState(bool decommissioned, std::int32_t mode, std::uint32_t version) {
  Sim::Record(UlkCtl::Quarn::SimHost::kCallChannel, "SetPersistedDecomState " + std::string(decommissioned ? "true" : "false") +
                                                        " " + std::to_string(mode) + " " + std::to_string(version));
  UlkCtl::Quarn::FailIfInjected("SetPersistedDecomState");
  std::lock_guard<std::mutex> guard(FileLock());
  // Read, change and write happen under one lock, so two calls can't lose each other's update or
  // the file's other keys.
  Lines lines = ReadLinesLocked();
  lines[kDecommissionedKey] = decommissioned ? "true" : "false";
  lines[kModeKey] = std::to_string(mode);
  lines[kVersionKey] = std::to_string(version);
  WriteLinesLocked(lines);
}

void QuarnInfo::GetPersistedDecomState(bool& decommissioned, std::int32_t& mode, std::uint32_t& version) {
  Sim::Record(UlkCtl::Quarn::SimHost::kCallChannel, "GetPersistedDecomState ");
  UlkCtl::Quarn::FailIfInjected("GetPersistedDecomState");
  std::lock_guard<std::mutex> guard(FileLock());
  const Lines lines = ReadLinesLocked();
  auto flag = lines.find(kDecommissionedKey);
  bool flagValue = false;
  if (flag != lines.end()) {
    if (flag->second != "true" && flag->second != "false") ThrowUnreadable(kDecommissionedKey, flag->second);
    flagValue = flag->second == "true";
  }
  const long long modeValue = ReadNumber(lines, kModeKey, INT32_MIN, INT32_MAX);
  const long long versionValue = ReadNumber(lines, kVersionKey, 0, UINT32_MAX);
  // The outputs are assigned only after all three values have parsed, so a throw leaves the
  // caller's variables unchanged.
  decommissioned = flagValue;
  mode = static_cast<std::int32_t>(modeValue);
  version = static_cast<std::uint32_t>(versionValue);
}

}  // namespace Quarn
}  // namespace Pellux

namespace UlkCtl {
namespace Quarn {
namespace SimHost {

std::string PersistedDecomStatePath() {
  const std::string path = Sim::GetSetting("ulkctl.kivoConf.path");
  return path.empty() ? Sim::ScratchDir() + "/kivo.conf" : path;
}

// Stores the texts unchecked, so a test can plant a bad value: "maybe" as the flag makes
// GetPersistedDecomState throw.
void PlantPersistedDecomState(const std::string& decommissioned, const std::string& mode, const std::string& version) {
  std::lock_guard<std::mutex> guard(FileLock());
  Lines lines = ReadLinesLocked();
  SetOrErase(lines, kDecommissionedKey, decommissioned);
  SetOrErase(lines, kModeKey, mode);
  SetOrErase(lines, kVersionKey, version);
  WriteLinesLocked(lines);
}

PersistedDecomStateText ReadPersistedDecomState() {
  std::lock_guard<std::mutex> guard(FileLock());
  Lines lines = ReadLinesLocked();
  // operator[] yields an empty string for a missing key; the insertion touches just this local
  // map, not the file.
  return PersistedDecomStateText{lines[kDecommissionedKey], lines[kModeKey], lines[kVersionKey]};
}

void ClearPersistedDecomState() {
  std::lock_guard<std::mutex> guard(FileLock());
  std::remove(PersistedDecomStatePath().c_str());
}

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl
