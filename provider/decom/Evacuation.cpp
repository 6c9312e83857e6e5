// Decommissioning the host on its own (evacuation), with its optional time-out and the cancel
// of its task.
#include "QuarnSystemUlkProvider.h"

#include "OnScopeExit.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnFaults.h"
#include "TaskMonitor.h"

namespace Nerra {

using Halvek::System::AutoLock;

namespace {

// Decommissions the host as an operation of its own, which a time-out or a cancel of its task can
// stop. EvacuateNode checks the state, raises the shared in-progress flag, hooks up both ways of
// stopping and then runs SetDecommissionStateInt. Both callbacks carry the number of their
// evacuation and do nothing once _runningEvacuation no longer matches it. Faults are thrown only
// after the shared fields are cleared.
constexpr std::int64_t kMicrosPerSecond = 1000000;

} // namespace

// Needs the provider lock. Zero stands for no evacuation; a timer armed for 7 that fires while 8
// is running stops nothing.
bool QuarnSystemUlkProvider::IsRunningEvacuationLocked(std::uint64_t evacuation) {
   if (evacuation != 0 && evacuation == _runningEvacuation) {
      return true;
   }
   _logger->Log(5, "The evacuation this was armed for has ended; nothing to stop");
   return false;
}

void QuarnSystemUlkProvider::EvacuationTimedOut(std::uint64_t evacuation) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   if (!IsRunningEvacuationLocked(evacuation)) {
      return;
   }
   // Also ends a wait for another node's cancel at once.
   _decomAbortFault = new Ostra::Fault::Timedout();
   NodeDecomTimedOutLocked();
}

void QuarnSystemUlkProvider::EvacuationTaskCancelled(std::uint64_t evacuation,
                                                     Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   if (!IsRunningEvacuationLocked(evacuation)) {
      return;
   }
   // Set before the cancel itself, so that a decommission which has not yet written its entry ends
   // at its next abort check.
   _decomAbortFault = new Brask::Fault::RequestCanceled();
   CancelDecomOpLocked(task);
}

void QuarnSystemUlkProvider::EvacuateNode(HostDecommissionMode mode, std::int32_t timeout, Task task) {
   // Throws before anything shared is set, so a refused evacuation needs no clean-up.
   CheckDecomStateTransition(NotDecommissioned);
   std::uint64_t evacuation = 0;
   {
      // The one flag keeps disk removals and maintenance changes out meanwhile.
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      SetDecomInProgressFlagLocked();
      // RunDecommission adds one when it takes over, so at 4 this gives 5, the number its
      // decommission will have.
      evacuation = _decomGeneration + 1;
      _runningEvacuation = evacuation;
   }
   Halvek::Ref<Brask::MethodFault> fault;
   bool timedOut = false;
   {
      // Clears the number along with the timer, so a callback that was already on its way finds
      // nothing to stop.
      OnScopeExit clear([this] {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         if (_nodeDecomTimeoutTimer) {
            _nodeDecomTimeoutTimer->Cancel();
            _nodeDecomTimeoutTimer = nullptr;
         }
         _runningEvacuation = 0;
         _decomAbortFault = nullptr;
         _decomInProgress = false;
      });
      // The callbacks may outlast this call; the captured reference keeps the provider alive for
      // them.
      Halvek::Ref<QuarnSystemUlkProvider> self(this);
      if (task) {
         Quarn::PyQuarnMOProviderUtil::TaskMonQueueItem(
            task.GetPtr(), Quarn::PyQuarnMOProviderUtil::TASKMON_CANCELLED,
            [self, evacuation](Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* cancelled) {
               self->EvacuationTaskCancelled(evacuation, cancelled);
            });
      }
      {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         _nodeDecomTimedOut = false;
         // Zero or a negative value means that no time-out is armed.
         if (timeout > 0) {
            if (_nodeDecomTimeoutTimer) {
               _nodeDecomTimeoutTimer->Cancel();
               _nodeDecomTimeoutTimer = nullptr;
            }
            // The seconds are widened before the multiplication: 3600 becomes 3600000000, which
            // does not fit in 32 bits.
            Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self, evacuation] { self->EvacuationTimedOut(evacuation); },
                                                           static_cast<std::int64_t>(timeout) * kMicrosPerSecond,
                                                           _nodeDecomTimeoutTimer);
         }
      }
      SetDecommissionStateInt(Decommissioned, mode, task, fault);
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      // Copied out while the evacuation is still the running one, so a time-out that fires later
      // cannot change the outcome.
      timedOut = _nodeDecomTimedOut;
      _nodeDecomTimedOut = false;
   }
   // Checked first, so the caller gets Timedout and not the fault the stopped decommission may
   // have left.
   if (timedOut) {
      Halvek::Ref<Brask::MethodFault> timedout = new Ostra::Fault::Timedout();
      Quarnsvc::ThrowFault(timedout.GetPtr());
   }
   if (fault) {
      Halvek::Ref<Brask::MethodFault> thrown;
      // The caller gets the cause where there is one, with the messages of the outer fault on it.
      UnwrapFaultCause(fault.GetPtr(), thrown);
      Quarnsvc::ThrowFault(thrown.GetPtr());
   }
}

} // namespace Nerra
