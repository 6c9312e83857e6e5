// The host-control disk interface: a device's own sanitize command, by device name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Pellux {
namespace Storage {
namespace Lun {

// 2: the device does not support sanitize.
using LunSanitizeSupport = std::int32_t;

struct LunSanitizeProgress {
  std::int64_t estimatedTimeRemaining = 0;  // seconds
  std::uint8_t percentComplete = 0;
};

}  // namespace Lun
}  // namespace Storage
}  // namespace Pellux

namespace UlkCtl {
namespace Storage {

// Statuses: 0 unknown, 1 invalid, 2 running, 3 no sanitize running, 4 failed, 5 success,
// 6 completed with errors, 7 device not found. Every call is recorded on the journal
// "ulkctl.lun" as "<Call> <device>"; the simulated host's switch "ulkctl.lun.<Call>" makes
// the call throw Halvek::Exception with the text of ".message".
class DiskLunApi {
 public:
  static std::int32_t GetSanitizeSupport(const std::string& device, Pellux::Storage::Lun::LunSanitizeSupport& support);
  static std::int32_t IssueSanitizeRequest(const std::string& device);
  static std::int32_t GetSanitizeProgress(const std::string& device,
                                          Pellux::Storage::Lun::LunSanitizeProgress& progress);
  static std::string LunSanitizeReturnStatusToString(std::int32_t status);
};

// Control of the simulated devices; tests and the demo steer it.
// A device nobody configured supports sanitize (status 5, support 1), accepts a request
// (status 5) and reports no sanitize running (status 3). An accepted request with no script
// runs: its progress answers 2 at 50 % and then 5 at 100 %.
namespace SimLun {

extern const char* const kCallChannel;  // "ulkctl.lun"

struct ProgressAnswer {
  std::int32_t status;
  std::int32_t percent;
  std::int64_t estimate;
};

// Forgets every device's configuration and script.
void Reset();
void SetSanitizeSupport(const std::string& device, std::int32_t status, std::int32_t support);
void SetIssueStatus(const std::string& device, std::int32_t status);
// The next GetSanitizeProgress answers of the device, one per call; the last one then stays.
void ScriptProgress(const std::string& device, const std::vector<ProgressAnswer>& answers);
std::vector<std::string> GetCalls(const std::string& call = std::string());

}  // namespace SimLun
}  // namespace Storage
}  // namespace UlkCtl
