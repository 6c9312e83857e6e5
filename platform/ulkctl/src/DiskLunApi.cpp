/*
 * Simulates the sanitize commands of storage devices. Each command is recorded and may raise an
 * armed failure before it looks at the device's state, which is kept per name behind one lock.
 * Progress comes from a script of prepared answers if there is one, and otherwise from a small
 * built-in run that an accepted request starts. The SimLun functions set up that state and read
 * back the recorded calls.
 */
#include "ulkctl/DiskLunApi.h"

#include <deque>
#include <map>
#include <mutex>

#include "halvek/Exception.h"
#include "sim/SimHost.h"

namespace UlkCtl {
namespace Storage {

namespace {

using Pellux::Storage::Lun::LunSanitizeProgress;
using Pellux::Storage::Lun::LunSanitizeSupport;
using SimLun::ProgressAnswer;

// The defaults describe a device that supports sanitize and accepts requests: status 5 is the
// success text in the table further down.
struct Device {
  std::int32_t supportStatus = 5;
  std::int32_t support = 1;
  std::int32_t issueStatus = 5;
  std::deque<ProgressAnswer> script;
  bool running = false;  // an accepted request without a script
  std::int32_t percent = 0;
};

struct LunState {
  std::mutex lock;
  std::map<std::string, Device> devices;
};

// Allocated once and never deleted, so the state stays usable while other static objects are being
// destroyed.
LunState& State() {
  static LunState* state = new LunState();
  return *state;
}

// Records the call and fires an armed failure; the caller holds no lock.
void Enter(const char* call, const std::string& device) {
  Sim::Record(SimLun::kCallChannel, std::string(call) + " " + device);
  const std::string name = std::string("ulkctl.lun.") + call;
  if (Sim::ConsumeFailure(name)) {
    throw Halvek::Exception(Sim::GetSetting(name + ".message", "injected failure"));
  }
}

}  // namespace

std::int32_t DiskLunApi::GetSanitizeSupport(const std::string& device, LunSanitizeSupport& support) {
  Enter("GetSanitizeSupport", device);
  std::lock_guard<std::mutex> guard(State().lock);
  // Indexing creates an unknown device with the defaults, so no name is ever reported as missing
  // unless a status was set for it.
  const Device& d = State().devices[device];
  support = d.support;
  return d.supportStatus;
}

std::int32_t DiskLunApi::IssueSanitizeRequest(const std::string& device) {
  Enter("IssueSanitizeRequest", device);
  std::lock_guard<std::mutex> guard(State().lock);
  Device& d = State().devices[device];
  // Starts the built-in run only for an accepted request; a device with a script goes on answering
  // from it.
  if (d.issueStatus == 5 && d.script.empty()) {
    d.running = true;
    d.percent = 0;
  }
  return d.issueStatus;
}

std::int32_t DiskLunApi::GetSanitizeProgress(const std::string& device, LunSanitizeProgress& progress) {
  Enter("GetSanitizeProgress", device);
  std::lock_guard<std::mutex> guard(State().lock);
  Device& d = State().devices[device];
  if (!d.script.empty()) {
    const ProgressAnswer answer = d.script.front();
    // The last answer stays in the script and is repeated on every further query.
    if (d.script.size() > 1) d.script.pop_front();
    progress.percentComplete = static_cast<std::uint8_t>(answer.percent);
    progress.estimatedTimeRemaining = answer.estimate;
    return answer.status;
  }
  // No run was started, so the answer is "not in progress" and `progress` is left untouched.
  if (!d.running) return 3;
  // Time advances by queries, not by the clock: the first one reports 50 percent and status 2, the
  // second 100 percent and status 5.
  d.percent += 50;
  progress.percentComplete = static_cast<std::uint8_t>(d.percent);
  progress.estimatedTimeRemaining = d.percent >= 100 ? 0 : 60;
  if (d.percent < 100) return 2;
  // The device keeps reporting its finished sanitize.
  d.script.push_back({5, 100, 0});
  d.running = false;
  return 5;
}

std::string DiskLunApi::LunSanitizeReturnStatusToString(std::int32_t status) {
  static const char* const kTexts[] = {"LUN_SANITIZE_UNKNOWN",     "LUN_SANITIZE_INVALID",
                                       "LUN_SANITIZE_IN_PROGRESS", "LUN_SANITIZE_NOT_IN_PROGRESS",
                                       "LUN_SANITIZE_FAILED",      "LUN_SANITIZE_SUCCESS",
                                       "LUN_SANITIZE_COMPLETED_WITH_ERROR", "LUN_SANITIZE_DEVICE_NOT_FOUND"};
  // The bounds match the eight texts above; a status added there needs the limit raised too.
  if (status >= 0 && status <= 7) return kTexts[status];
  return "LUN_SANITIZE_STATUS_" + std::to_string(status);
}

namespace SimLun {

const char* const kCallChannel = "ulkctl.lun";

// Forgets the devices, which brings back their defaults, but leaves the recorded calls in place.
void Reset() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().devices.clear();
}

void SetSanitizeSupport(const std::string& device, std::int32_t status, std::int32_t support) {
  std::lock_guard<std::mutex> guard(State().lock);
  Device& d = State().devices[device];
  d.supportStatus = status;
  d.support = support;
}

void SetIssueStatus(const std::string& device, std::int32_t status) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().devices[device].issueStatus = status;
}

// Replaces any earlier script and ends a built-in run. An empty list leaves the device idle until
// the next accepted request.
void ScriptProgress(const std::string& device, const std::vector<ProgressAnswer>& answers) {
  std::lock_guard<std::mutex> guard(State().lock);
  Device& d = State().devices[device];
  d.script.assign(answers.begin(), answers.end());
  d.running = false;
}

std::vector<std::string> GetCalls(const std::string& call) {
  std::vector<std::string> calls;
  for (const Sim::Event& event : Sim::Events(kCallChannel)) {
    // The blank is part of the comparison, so "GetSanitize" does not match "GetSanitizeSupport"
    // calls. An empty name selects all calls.
    if (call.empty() || event.text.compare(0, call.size() + 1, call + " ") == 0) calls.push_back(event.text);
  }
  return calls;
}

}  // namespace SimLun
}  // namespace Storage
}  // namespace UlkCtl
