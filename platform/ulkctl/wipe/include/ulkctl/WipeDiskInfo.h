// One disk's secure-wipe record, as the kernel-control library keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace Pellux {
namespace Quarn {

enum WipeDiskState : std::int32_t { WIPE_DISK_WIPING = 0, WIPE_DISK_SUCCESS = 1, WIPE_DISK_FAILURE = 2 };

class WipeDiskInfo {
 public:
  WipeDiskInfo(std::string diskName, WipeDiskState state, std::string wipeStartTime, std::string wipeCompleteTime)
      : _diskName(std::move(diskName)),
        _state(state),
        _wipeStartTime(std::move(wipeStartTime)),
        _wipeCompleteTime(std::move(wipeCompleteTime)) {}

  const std::string& GetDiskName() const { return _diskName; }
  WipeDiskState GetState() const { return _state; }
  const std::string& GetWipeStartTime() const { return _wipeStartTime; }
  const std::string& GetWipeCompleteTime() const { return _wipeCompleteTime; }
  // Changes only this object, not the stored record.
  void SetWipeStateAndTime(WipeDiskState state, const std::string& completeTime) {
    _state = state;
    _wipeCompleteTime = completeTime;
  }

 private:
  std::string _diskName;
  WipeDiskState _state;
  std::string _wipeStartTime;
  std::string _wipeCompleteTime;
};

}  // namespace Quarn
}  // namespace Pellux
