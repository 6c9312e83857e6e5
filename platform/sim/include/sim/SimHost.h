// The simulated host: one place for the stand-ins' settings and for what they report.
// Stand-ins read their paths, fixtures and injected failures from here on each call,
// so C++ tests and Python tests (through the quarnsim module) steer them the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

// Settings are plain text keys such as "telmic.path" or "smeld.failOpen".
std::string GetSetting(const std::string& key, const std::string& fallback = std::string());
long long GetIntSetting(const std::string& key, long long fallback);
bool HasSetting(const std::string& key);
void SetSetting(const std::string& key, const std::string& value);
void EraseSetting(const std::string& key);
void ClearSettings();

// A scratch folder for files the stand-ins keep ("scratchDir"); made on first use. The folders
// made here are removed when the process ends normally, unless the setting kKeepScratchDirs
// is set (to anything but "0") at that time.
constexpr const char kKeepScratchDirs[] = "keepScratchDirs";
std::string ScratchDir();

// A failure armed under a name fires on the calls the setting selects:
// "<name>" = "N" fails the next N calls; "<name>.at" = "K" fails only the K-th call from now.
// Returns true when this call must fail; the message setting "<name>.message" is left for the caller.
bool ConsumeFailure(const std::string& name);

// What the stand-ins did, for tests to read back: channel and text per event, in order.
struct Event {
  std::string channel;
  std::string text;
};
void Record(const std::string& channel, const std::string& text);
std::vector<Event> Events(const std::string& channel = std::string());
void ClearEvents();

}  // namespace Sim
