/*
 * Decides when an unused management daemon stops itself. ScheduleIdleMonitor arms a timer, and
 * IdleMonitorTick then either drops the monitor, arms the next period or shuts the daemon down.
 * Both work under idleMonitorLock, which guards the armed item and its arming number, while the
 * counters they read are atomics. The enabled state is queried afresh each time and stored in
 * quarnEnabled.
 */
#include "IdleMonitor.h"

#include "ModuleState.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnAsyncTask.h"
#include "ulkctl/PelluxStrings.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnUtil.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// Caller holds idleMonitorLock.
void ArmIdleMonitorTimer() {
   // A new number for each arming lets a late tick be recognised: if timer 5 fires while it is
   // being cancelled and 6 is armed, tick 5 finds the counter at 6 and returns.
   const std::uint64_t arming = ++idleMonitorArming;
   PyQuarnCommonUtil::ScheduleTimerWrapper([arming] { IdleMonitorTick(arming); }, kIdleMonitorPeriodUs,
                                           idleMonitorItem);
}

// Caller holds idleMonitorLock.
void CancelIdleMonitorTimer() {
   if (idleMonitorItem) {
      // A timer that has already fired may be waiting for the lock; clearing the item is what
      // makes its tick return.
      idleMonitorItem->Cancel();
      idleMonitorItem = nullptr;
   }
}

} // namespace

bool GetQuarnEnableStatus() {
   return Pellux::QuarnPluginFactory::GetQuarnPlugin()->GetClusterInfo(Pellux::emptyString).IsEnabled();
}

void ScheduleIdleMonitor() {
   if (!isMgmtDaemon) {
      return;
   }
   Halvek::System::AutoLock<Halvek::System::Mutex> guard(idleMonitorLock.GetPtr());
   try {
      const bool enabled = GetQuarnEnableStatus();
      quarnEnabled.store(enabled);
      if (enabled) {
         CancelIdleMonitorTimer();
         calledApisWithoutQuarn.store(0);
         return;
      }
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      // After a failed query control falls through and the monitor is armed as if Quarn were not
      // enabled; quarnEnabled keeps its last value.
      quarnSystemLogger->Log(4, "Got exception: %1 when checking Quarn enable status.", e.GetDetailedMessage());
   }
   if (idleMonitorItem) {
      quarnSystemLogger->Log(7, "TOLV monitor work item is already scheduled.");
      return;
   }
   calledApisWithoutQuarn.store(0);
   quarnSystemLogger->Log(6, "Scheduling TOLV monitor.");
   ArmIdleMonitorTimer();
}

void IdleMonitorTick(std::uint64_t arming) {
   {
      Halvek::System::AutoLock<Halvek::System::Mutex> guard(idleMonitorLock.GetPtr());
      // Stopped, cancelled or replaced after this timer fired: the armed item, if any, is not ours.
      if (!idleMonitorItem || arming != idleMonitorArming) {
         return;
      }
      bool busy = false;
      try {
         const bool enabled = GetQuarnEnableStatus();
         quarnEnabled.store(enabled);
         if (enabled) {
            quarnSystemLogger->Log(5, "QUARN is enabled on the host. Stop work item thread for TOLV monitor");
            // Only the reference is dropped, with no Cancel, since this item is the one now
            // running.
            idleMonitorItem = nullptr;
            return;
         }
      } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
         quarnSystemLogger->Log(4, "Got exception: %1 when checking QUARN enable status.", e.GetDetailedMessage());
         // An unknown state counts as use, so a failed query postpones the shutdown by a period
         // instead of allowing it.
         busy = true;
      }
      const std::int32_t inProgress = inProgressOps.load();
      const std::int32_t called = calledApisWithoutQuarn.load();
      const std::int32_t runningTasks = QuarnAsyncTask::GetRunningTaskCount();
      quarnSystemLogger->Log(5, "Inprogress ops %1, called APIs %2, running Tasks %3", inProgress, called,
                             runningTasks);
      // `called` covers the period just ended, while the other two counts catch long work that
      // began earlier and is still running.
      if (called >= 1 || inProgress >= 1 || runningTasks >= 1 || busy) {
         quarnSystemLogger->Log(5, "QUARN API called %1 times within %2 seconds. Rescheduling TOLV monitor thread.",
                                called, kIdleMonitorPeriodSeconds);
         calledApisWithoutQuarn.store(0);
         idleMonitorItem = nullptr;
         ArmIdleMonitorTimer();
         return;
      }
      // From here on every module call is refused; the item stays referenced.
      goingDown.store(true);
   }
   quarnSystemLogger->Log(5,
                          "QUARN not enabled on the host and  no QUARN api called for %1 seconds. Shutting QUARN  "
                          "managment daemon down",
                          kIdleMonitorPeriodSeconds);
   // Runs after the guard's scope has closed, so idleMonitorLock is not held during the stop.
   UlkCtl::Quarn::QuarnUtil::StopQuarnMgmtDaemon();
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
