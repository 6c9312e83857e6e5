// The idle monitor: in daemon mode, while Quarn is not enabled on the host, a one-shot timer
// that stops the management daemon after a quiet period and re-arms itself while there is use.
#pragma once

#include <cstdint>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

constexpr int kIdleMonitorPeriodSeconds = 300;
constexpr std::int64_t kIdleMonitorPeriodUs = 300000000;

// Arms the monitor unless it is armed already or Quarn is enabled (which stops it); nothing
// outside daemon mode. Called at start-up and by the calls that show the daemon is in use.
void ScheduleIdleMonitor();

// The timer's function for the given arming (idleMonitorArming when it was armed); a tick of an
// item that is no longer the armed one does nothing.
void IdleMonitorTick(std::uint64_t arming);

// Whether Quarn is enabled on this host; throws the kernel-control exception.
bool GetQuarnEnableStatus();

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
