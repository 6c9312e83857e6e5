// The statistics timer of the tracker: every 300 s while it exists the statistics are logged.
#include "HostCapacityTracker.h"

#include "PyQuarnCommonUtil.h"
#include "ulkctl/QuarnUtil.h"

#include <string>

namespace QuarnCapacity {

namespace {

constexpr std::int64_t kStatsPeriodUs = 300000000;

} // namespace

// The timer's state lives in an object of its own, so a callback that fires late still finds a
// valid mutex. The tracker pointer is set before the timer is armed.
HostCapacityTracker::HostCapacityTracker()
   : _hostEntry(std::make_shared<HostCapacityCacheEntry>()), _statsTimer(std::make_shared<StatsTimerState>()) {
   _statsTimer->mutex = new Halvek::System::Mutex();
   _statsTimer->tracker = this;
   if (UlkCtl::Quarn::QuarnUtil::IsQuarnNewCapacityApproachEnabled()) {
      Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_statsTimer->mutex);
      ArmStatsTimerLocked();
   }
}

// Taking the mutex waits for a print under way to finish. A callback that is already waiting for
// it then finds a null tracker and does nothing.
HostCapacityTracker::~HostCapacityTracker() {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_statsTimer->mutex);
   _statsTimer->tracker = nullptr;
   if (_statsTimer->timer) {
      _statsTimer->timer->Cancel();
      _statsTimer->timer = nullptr;
   }
}

bool HostCapacityTracker::HasStatsTimer() const {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_statsTimer->mutex);
   return static_cast<bool>(_statsTimer->timer);
}

void HostCapacityTracker::ArmStatsTimerLocked() {
   // The state holds the timer, so a shared pointer captured here could keep both alive in a
   // cycle.
   std::weak_ptr<StatsTimerState> state = _statsTimer;
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper(
      [state] {
         // Declared before the lock and so destroyed after it: the mutex still exists when it is
         // released.
         std::shared_ptr<StatsTimerState> held = state.lock();
         if (!held) {
            return;
         }
         Halvek::System::AutoLock<Halvek::System::Mutex> lock(*held->mutex);
         // The tracker is gone once its destructor has run under this mutex.
         if (held->tracker != nullptr) {
            held->tracker->PrintCapacityStatsLocked();
         }
      },
      kStatsPeriodUs, _statsTimer->timer);
}

void HostCapacityTracker::PrintCapacityStats() {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_statsTimer->mutex);
   PrintCapacityStatsLocked();
}

// The caller holds the timer mutex.
void HostCapacityTracker::PrintCapacityStatsLocked() {
   const std::string text =
      _stats.FormatHistogram() + CapacityUpdateStats::FormatCounts(_hostEntry->GetPublicationCount(),
                                                                   DiskCapacityCacheEntry::LiveCount(),
                                                                   DiskGroupCapacityCacheEntry::LiveCount(),
                                                                   DiskCacheCount(), DiskGroupCacheCount());
   GetLogger()->Log(5, "%1", text);
   // Each print arms the next one and restarts the period: after a print on request at 100 s, the
   // next comes at 400 s, not 300 s. Without a timer, as when the new capacity approach is off,
   // none is started.
   if (_statsTimer->timer) {
      _statsTimer->timer->Cancel();
      ArmStatsTimerLocked();
   }
}

} // namespace QuarnCapacity
