// Initialisation and close of the storage-object library against the simulated host.
#include "kestan/Kestan.h"
#include "kestan/KestanSim.h"

#include "KestanJournal.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "sim/SimHost.h"

namespace {

// The mutex guards the count, which balances successful Init calls against Exit calls; the library
// counts as initialised while it is above zero.
struct Library {
  std::mutex mutex;
  int initCount = 0;
};

Library& TheLibrary() {
  static Library* library = new Library;  // outlives static destruction: callers close it at exit
  return *library;
}

}  // namespace

namespace Kestan {

std::string StatusNumberText(Kestan_Status status) {
  // Large enough for the longest result: "0x", 16 digits and the NUL are 19 characters.
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(status));
  return text;
}

void Record(const std::string& text) {
  Sim::Record(SimHost::kJournalChannel, text);
  const std::string path = Sim::GetSetting("kestan.journalFile");
  if (!path.empty()) {
    // The stream is a temporary that closes at the end of the statement, so the line has left the
    // stream's buffer before the call returns.
    std::ofstream(path, std::ios::app) << text << '\n';
  }
}

Kestan_Status InjectedStatus(const std::string& name) {
  const long long status = Sim::GetIntSetting(name + ".status", 0);
  // A status that would read as success is no failure: keep the injected failure one.
  if (status == 0 || !KESTAN_FAILED(static_cast<Kestan_Status>(status))) {
    return KESTAN_STATUS(KESTAN_ERR_FAILED, EIO);
  }
  return static_cast<Kestan_Status>(status);
}

bool IsInitialized() {
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.initCount > 0;
}

namespace SimHost {

const char* const kJournalChannel = "kestan";

int GetInitCount() {
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.initCount;
}

// Only the count is reset; the journal keeps its events.
void Reset() {
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.initCount = 0;
}

std::vector<std::string> GetCalls() {
  std::vector<std::string> calls;
  for (const Sim::Event& event : Sim::Events(kJournalChannel)) calls.push_back(event.text);
  return calls;
}

}  // namespace SimHost
}  // namespace Kestan

extern "C" {

// The lock is held across the journal entry, so entries appear in the order in which the count
// changed. It is not recursive: calling IsInitialized from here would deadlock.
Kestan_Status Kestan_Init(void) {
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (Sim::ConsumeFailure("kestan.Init")) {
    // A failed Init leaves the count alone, so it must not be paired with an Exit.
    const Kestan_Status status = Kestan::InjectedStatus("kestan.Init");
    Kestan::Record("Init failed " + Kestan::StatusNumberText(status));
    return status;
  }
  ++lib.initCount;
  Kestan::Record("Init");
  return KESTAN_OK;
}

// After two Inits the first Exit leaves the count at 1 and the library stays initialised. An Exit
// at zero is recorded and refused, which keeps the count from going negative.
Kestan_Status Kestan_Exit(void) {
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lib.initCount == 0) {
    Kestan::Record("Exit without Init");
    return KESTAN_STATUS(KESTAN_ERR_NOT_INITIALIZED, EINVAL);
  }
  --lib.initCount;
  Kestan::Record("Exit");
  return KESTAN_OK;
}

}  // extern "C"
