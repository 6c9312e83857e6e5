// Cancelling a node decommission by rewriting the own entry, so that the object manager stops
// and the waiting decommission wakes up; and the time-out of an evacuation.
#include "QuarnSystemUlkProvider.h"

#include "NorvexDecomStateEntry.h"
#include "NorvexUtil.h"
#include "PyQuarnCommonUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>

namespace Nerra {

using Halvek::System::AutoLock;

namespace {

// Cancels by rewriting the host's own entry, then persists that the node is not decommissioned.
// The public methods take the provider lock and call a Locked variant, so a user's cancel, a retry
// and the evacuation time-out share one path. Where a cancel or cleanup is already under way, the
// entry is left alone and a timer runs the path again after 10000000 us, or 10 s. A generation
// number ties that retry to the decommission it was armed for.
constexpr std::int64_t kCancelRetryDelayUs = 10000000;

} // namespace

void QuarnSystemUlkProvider::CancelDecomOp(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   CancelDecomOpLocked(task);
}

void QuarnSystemUlkProvider::RetryCancelDecomOp(const Task& task, std::uint64_t generation) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   // A retry armed in generation 4 that gets the lock in generation 5 must stop here, before it
   // clears a timer handle that may belong to the newer decommission.
   if (generation != _decomGeneration) {
      _logger->Log(5, "Cancel retry of an earlier decommission, nothing to cancel");
      return;
   }
   _decomCancelRetryTimer = nullptr;
   CancelDecomOpLocked(task.GetPtr());
}

// The caller must hold the provider lock. The closure keeps references to the provider and the
// task, so both outlive the delay.
void QuarnSystemUlkProvider::ArmCancelRetryLocked(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task) {
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   const Task held(task);
   const std::uint64_t generation = _decomGeneration;
   // A repeated cancel replaces the pending retry instead of adding a second one.
   if (_decomCancelRetryTimer) {
      _decomCancelRetryTimer->Cancel();
   }
   try {
      Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper(
         [self, held, generation] { self->RetryCancelDecomOp(held, generation); }, kCancelRetryDelayUs,
         _decomCancelRetryTimer);
   } catch (const Halvek::Exception& e) {
      _logger->Log(3, "Failed to schedule the cancel retry: %1", e.GetMessage());
   }
}

void QuarnSystemUlkProvider::CancelDecomOpLocked(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task) {
   if (DirectoryWaitsEnded()) {
      // Neither written nor tried again: the entry stays as it is for the next start.
      _logger->Log(4, "The service is stopping; the node decommission is not cancelled");
      return;
   }
   QuarnNorvexUtil::NorvexUtil norvexUtil;
   Halvek::Ref<NORVEXContext> context = new NORVEXContext(_logger.GetPtr(), this);
   _logger->Log(4, "Canceling in-progress node decommissioning operation");
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   const bool found = FindDecomEntry(record) == 0;
   _logger->Log(5, "Current decom state: %1", record.decomState);
   std::int32_t status = 0;
   // An entry that cannot be read counts as state 0 and takes the default branch, which writes a
   // fresh idle entry.
   switch (found ? record.decomState : 0) {
   case 1:
   case 2:
   case 3:
   case 4:
   case 8:
      // A waiter following the entry reads a cancel request and state 0 alike as an aborted
      // operation, so either value wakes it.
      status = UpdateDecomEntryInt(IsDecomCancelRequestUnderstood() ? kDecomStateCancelRequested : 0, None, 0,
                                   context.GetPtr());
      break;
   case kDecomStateCancelRequested:
   case kDecomStateCleanup:
      _logger->Log(5, "Decom state: %1, waiting for cleanup state change to failed", record.decomState);
      // The status stays 0 here, so the local state is still persisted below while the retry is
      // pending.
      ArmCancelRetryLocked(task);
      break;
   default:
      status = UpdateDecomEntryInt(0, None, 0, context.GetPtr());
      break;
   }
   // After a failed write the persisted state must not claim that the decommission has ended,
   // hence the return before it is changed.
   if (status != 0) {
      _logger->Log(3, "Failed to update decommission state: %1", ULK_ReturnStatusToString(status));
      return;
   }
   PersistDecommissionStateLocked(NotDecommissioned, None, 0);
}

void QuarnSystemUlkProvider::NodeDecomTimedOut() {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   NodeDecomTimedOutLocked();
}

void QuarnSystemUlkProvider::NodeDecomTimedOutLocked() {
   _logger->Log(4, "Node decommission operation timed-out");
   // The timer has fired, so its handle is dropped before the cancel runs.
   _nodeDecomTimeoutTimer = nullptr;
   _nodeDecomTimedOut = true;
   CancelDecomOpLocked(nullptr);
}

} // namespace Nerra
