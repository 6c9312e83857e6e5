#include "sim/SimHost.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <pthread.h>
#include <unistd.h>

namespace Sim {
namespace {

struct State {
  std::mutex mutex;
  std::map<std::string, std::string> settings;
  std::map<std::string, long long> callCounts;
  std::vector<Event> events;
  // Scratch folders this process made; removed when it ends normally. A forked child that
  // ends is not their maker and leaves them alone.
  std::vector<std::string> madeScratchDirs;
  pid_t scratchMaker = 0;
};

State& TheState() {
  static State* state = new State;  // never destroyed: stand-ins may log during exit
  return *state;
}

// Held across a fork, so that a forked child finds the settings and the journal whole: the
// stand-ins' exit handlers record there, also in a child whose parent had other threads. Taken
// after the locks of the libraries above, whose handlers run first: it is never held while
// another lock is taken.
void LockStateForFork() { TheState().mutex.lock(); }
void UnlockStateAfterFork() { TheState().mutex.unlock(); }
const int kStateJoinsForks = pthread_atfork(LockStateForFork, UnlockStateAfterFork, UnlockStateAfterFork);

void RemoveMadeScratchDirs() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.scratchMaker != getpid()) return;
  auto keep = s.settings.find(kKeepScratchDirs);
  if (keep != s.settings.end() && !keep->second.empty() && keep->second != "0") return;
  for (const std::string& dir : s.madeScratchDirs) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  s.madeScratchDirs.clear();
}

}  // namespace

std::string GetSetting(const std::string& key, const std::string& fallback) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.settings.find(key);
  return it == s.settings.end() ? fallback : it->second;
}

long long GetIntSetting(const std::string& key, long long fallback) {
  std::string text = GetSetting(key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 0);
  return (end && *end == '\0') ? value : fallback;
}

bool HasSetting(const std::string& key) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.settings.count(key) != 0;
}

void SetSetting(const std::string& key, const std::string& value) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.settings[key] = value;
  s.callCounts.erase(key);
}

void EraseSetting(const std::string& key) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.settings.erase(key);
  s.callCounts.erase(key);
}

void ClearSettings() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.settings.clear();
  s.callCounts.clear();
}

std::string ScratchDir() {
  State& s = TheState();
  // Under the lock, so that threads asking first at the same time share one folder.
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.settings.find("scratchDir");
  if (it != s.settings.end() && !it->second.empty()) return it->second;
  char pattern[] = "/tmp/quarnsim-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot create the simulated host's scratch folder");
  s.settings["scratchDir"] = pattern;
  s.callCounts.erase("scratchDir");
  if (s.scratchMaker != getpid()) {
    s.scratchMaker = getpid();
    s.madeScratchDirs.clear();
    std::atexit(RemoveMadeScratchDirs);
  }
  s.madeScratchDirs.push_back(pattern);
  return pattern;
}

bool ConsumeFailure(const std::string& name) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto atIt = s.settings.find(name + ".at");
  if (atIt != s.settings.end()) {
    long long target = std::strtoll(atIt->second.c_str(), nullptr, 0);
    long long seen = ++s.callCounts[name + ".at"];
    if (seen == target) {
      s.settings.erase(atIt);
      s.callCounts.erase(name + ".at");
      return true;
    }
    return false;
  }
  auto it = s.settings.find(name);
  if (it == s.settings.end()) return false;
  long long left = std::strtoll(it->second.c_str(), nullptr, 0);
  if (left <= 0) return false;
  if (left == 1) {
    s.settings.erase(it);
  } else {
    it->second = std::to_string(left - 1);
  }
  return true;
}

void Record(const std::string& channel, const std::string& text) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.events.push_back(Event{channel, text});
}

std::vector<Event> Events(const std::string& channel) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (channel.empty()) return s.events;
  std::vector<Event> out;
  for (const Event& e : s.events) {
    if (e.channel == channel) out.push_back(e);
  }
  return out;
}

void ClearEvents() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.events.clear();
}

}  // namespace Sim
