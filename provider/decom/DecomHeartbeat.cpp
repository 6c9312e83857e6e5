// The heartbeat of a running node decommission: every update of the own entry re-arms a 10 s
// timer; about 30 minutes of silence from the object manager abort the decommission.
#include "QuarnSystemUlkProvider.h"

#include "NorvexUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

using Halvek::System::AutoLock;

namespace {

constexpr std::uint32_t kHeartbeatSeconds = 10;
constexpr std::uint32_t kSilenceLimitSeconds = 1800;

} // namespace

void QuarnSystemUlkProvider::UpdateMoskTasksProgressLocked() {
   if (_emmMoskTask) {
      UpdateDecomTaskProgress(_emmMoskTask);
   }
   if (_evacuateMoskTask) {
      UpdateDecomTaskProgress(_evacuateMoskTask);
   }
}

void QuarnSystemUlkProvider::ScheduleDecomAbortTimer() {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   if (!_decomTask) {
      return;
   }
   if (_decomAbortTimer) {
      _decomAbortTimer->Cancel();
      _decomAbortTimer = nullptr;
      _decomHeartbeatMisses = 0;
      ArmDecomAbortTimerLocked();
   }
   UpdateMoskTasksProgressLocked();
}

void QuarnSystemUlkProvider::DecomAbortTimer(std::uint64_t arming) {
   _logger->Log(5, "In DecomAbortTimer");
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   // A tick that fired while a heartbeat re-armed, or the decommission ended, waited for the lock
   // meanwhile: another item runs the chain now (or none should), so this one leaves it alone.
   if (!_decomAbortTimer || arming != _decomAbortTimerArming) {
      _logger->Log(6, "DecomAbortTimer was re-armed or cancelled meanwhile, nothing to do");
      return;
   }
   QuarnNorvexUtil::NorvexUtil norvexUtil;
   Halvek::Ref<NORVEXContext> context = new NORVEXContext(_logger.GetPtr(), this);
   _logger->Log(5, "Didn't get decom heartbeat for %1 seconds", kHeartbeatSeconds * (_decomHeartbeatMisses + 1));
   ++_decomHeartbeatMisses;
   if (_decomHeartbeatMisses * kHeartbeatSeconds > kSilenceLimitSeconds) {
      _decomHeartbeatMisses = 0;
      _logger->Log(3, "PAVIN did not report decommissioning progress for %1 seconds Aborting operation",
                   kSilenceLimitSeconds);
      _decomAbortFault = new Ostra::Fault::Timedout();
      // The timer has run and is not armed again; a late heartbeat must not revive it.
      _decomAbortTimer = nullptr;
      const std::int32_t status = UpdateDecomEntryInt(0, None, 0, context.GetPtr());
      if (status != 0) {
         _logger->Log(3, "Failed to update decommission state: %1", ULK_ReturnStatusToString(status));
      }
   } else {
      ArmDecomAbortTimerLocked();
   }
   UpdateMoskTasksProgressLocked();
}

} // namespace Nerra
