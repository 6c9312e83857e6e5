// The cluster's object manager as tests script it: answers that follow the host's writes of
// its own entries.
#include "ObjectManagerScript.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "Directory.h"
#include "halvek/Application.h"
#include "halvek/ThreadPool.h"

namespace Norvex {

namespace {

struct Script {
  uint8_t type;
  Test::WriteTrigger trigger;
  std::vector<Test::ObjectManagerStep> steps;
};

struct Scripts {
  std::mutex mutex;
  std::vector<Script> scripts;
  // Steps armed before a reset find a newer generation and do nothing.
  std::uint64_t generation = 0;
};

// The object is never destroyed, so a timer that fires during process exit still finds its mutex.
Scripts& GetScripts() {
  static Scripts* scripts = new Scripts();
  return *scripts;
}

// A copy of the write and the steps, shared with the pending timer, so that clearing the scripts
// does not pull them away from a run in progress.
struct RunningScript {
  Test::StoredEntry written;
  std::vector<Test::ObjectManagerStep> steps;
  std::uint64_t generation;
};

bool IsCurrent(std::uint64_t generation) {
  Scripts& scripts = GetScripts();
  std::lock_guard<std::mutex> guard(scripts.mutex);
  return scripts.generation == generation;
}

void RunStep(const std::shared_ptr<RunningScript>& running, std::size_t index);

// Runs the step at once if it has no delay or there is no thread pool to wait on; otherwise a
// timer does. Past the last step it does nothing, which ends the run.
void ArmStep(const std::shared_ptr<RunningScript>& running, std::size_t index) {
  if (index >= running->steps.size()) return;
  const std::int64_t delaySeconds = running->steps[index].delaySeconds;
  Halvek::Service::Application* app = Halvek::Service::GetApp();
  if (delaySeconds <= 0 || app == nullptr || app->GetThreadPool() == nullptr) {
    RunStep(running, index);
    return;
  }
  // Seconds become microseconds: a delay of 2 is passed as 2000000.
  app->GetThreadPool()->ScheduleTimer(delaySeconds * 1000000,
                                      [running, index](Halvek::System::ScheduledItem*) { RunStep(running, index); });
}

// The next step is armed after this one's write, so delays add up: steps of 1 and 2 seconds write
// about 1 and 3 seconds after the start.
void RunStep(const std::shared_ptr<RunningScript>& running, std::size_t index) {
  if (!IsCurrent(running->generation)) return;
  const Test::StoredEntry& written = running->written;
  Directory::Get().Put(written.cluster, written.header.type, written.header.uuid, written.header.owner,
                       running->steps[index].payload, true);
  ArmStep(running, index + 1);
}

}  // namespace

void RunObjectManagerScripts(const Test::StoredEntry& written) {
  const QUARNUUID self = Directory::Get().Self();
  // The owner may be given as the real UUID or as the self placeholder; both mean this host.
  const bool ownEntry = SameUuid(written.header.owner, self) || SameUuid(written.header.owner, QUARN_UUID_SELF);
  if (!ownEntry) return;
  // Matching runs are collected under the lock and started after it is released, because a step
  // without delay calls IsCurrent, which takes the same mutex.
  std::vector<std::shared_ptr<RunningScript>> started;
  {
    Scripts& scripts = GetScripts();
    std::lock_guard<std::mutex> guard(scripts.mutex);
    for (const Script& script : scripts.scripts) {
      // The trigger is called with the lock held, so it must not add scripts or reset them.
      if (script.type == (written.header.type & NORVEX_ENTRY_TYPE_MASK) && script.trigger &&
          script.trigger(written.payload)) {
        started.push_back(std::make_shared<RunningScript>(RunningScript{written, script.steps, scripts.generation}));
      }
    }
  }
  for (const auto& running : started) ArmStep(running, 0);
}

void ResetObjectManager() {
  Scripts& scripts = GetScripts();
  std::lock_guard<std::mutex> guard(scripts.mutex);
  scripts.scripts.clear();
  ++scripts.generation;
}

namespace Test {

void ScriptObjectManager(uint8_t type, const WriteTrigger& trigger, const std::vector<ObjectManagerStep>& steps) {
  Scripts& scripts = GetScripts();
  std::lock_guard<std::mutex> guard(scripts.mutex);
  // Masked here because the match compares against the masked type of the written entry.
  scripts.scripts.push_back(Script{static_cast<uint8_t>(type & NORVEX_ENTRY_TYPE_MASK), trigger, steps});
}

}  // namespace Test
}  // namespace Norvex
