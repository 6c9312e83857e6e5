// The queue of claims of unmounted disk groups: requests are delayed, merged with the last one
// waiting and run one at a time on timers; a claim whose keys did not load runs again later.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnLibManager.h"
#include "ulkctl/PelluxException.h"

#include <algorithm>

namespace Nerra {

namespace {

using Quarnsvc::ClaimUnmountedDGReq;
using MutexLock = Halvek::System::AutoLock<Halvek::System::Mutex>;

constexpr std::int32_t kLongestWaitSeconds = 128;

bool SameKind(const ClaimUnmountedDGReq& a, const ClaimUnmountedDGReq& b) {
   return a.encPostCheck == b.encPostCheck && a.keyChanged == b.keyChanged && a.deepRekey == b.deepRekey &&
          a.oldKekId == b.oldKekId && a.oldKmsId == b.oldKmsId;
}

void LogRequest(Halvek::Service::Logger* logger, const char* format, const ClaimUnmountedDGReq& r) {
   logger->Log(5, format, r.doWait, r.encPostCheck, r.keyChanged, r.deepRekey, r.oldKekId, r.oldKmsId);
}

} // namespace

void QuarnSystemUlkProvider::ClaimUnmountedDiskGroup(const ClaimUnmountedDGReq& request) {
   LogRequest(_logger.GetPtr(),
              "ClaimUnmountedDiskGroup request: doWait: %1, encPostCheck: %2, keyChanged: %3, deepRekey: %4, "
              "oldKekId: %5, oldKmsId: %6",
              request);
   MutexLock guard(*_claimQueueLock);
   if (_claimQueue.empty()) {
      _claimQueue.push_back(request);
      ScheduleClaimUnmountedDisksReqLocked();
      return;
   }
   ClaimUnmountedDGReq& last = _claimQueue.back();
   // Cancels the armed last request; true when its claim had not started.
   auto stoppedInTime = [this] {
      if (_claimTimer && _claimTimer->Cancel()) {
         _claimTimer = nullptr;
         return true;
      }
      return false;
   };
   auto replaceLast = [&] {
      _claimQueue.pop_back();
      _claimQueue.push_back(request);
   };
   if (SameKind(last, request)) {
      if (last.doWait <= request.doWait) {
         // The waiting request runs no later.
      } else if (!last.scheduled || stoppedInTime()) {
         replaceLast();
      }
   } else if (last.encPostCheck && request.encPostCheck) {
      // Both follow an encryption change: each one's key ids must be checked after it.
      _claimQueue.push_back(request);
   } else if (last.encPostCheck || !request.encPostCheck) {
      // The waiting request already covers this one.
   } else if (!last.scheduled || stoppedInTime()) {
      replaceLast();
   } else {
      _claimQueue.push_back(request);
   }
   ScheduleClaimUnmountedDisksReqLocked();
}

void QuarnSystemUlkProvider::ScheduleClaimUnmountedDisksReqLocked() {
   if (_claimQueue.empty() || _claimTimer) {
      return;
   }
   ClaimUnmountedDGReq& front = _claimQueue.front();
   LogRequest(_logger.GetPtr(),
              "ScheduleClaimUnmountedDisksReq, doWait: %1, encPostCheck: %2, keyChanged: %3, deepRekey: %4, "
              "oldKekId: %5, oldKmsId: %6",
              front);
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   const ClaimUnmountedDGReq copy = front;
   const std::int64_t delayUs = static_cast<std::int64_t>(std::min(front.doWait, kLongestWaitSeconds)) * 1000000;
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self, copy] { self->ClaimUnmountedDiskgroupInt(copy); }, delayUs,
                                                  _claimTimer);
   front.scheduled = true;
}

void QuarnSystemUlkProvider::ClaimUnmountedDiskgroupInt(const ClaimUnmountedDGReq& request) {
   bool done = true;
   try {
      if (CheckAndLoadKeys(request)) {
         if (Quarnsvc::QuarnManagerImpl::GetInstance()->AutoMountDiskGroups(request)) {
            InvalidateStorageInfo();
            QueueMoskNotification("RefreshQuarnDatastore", &RefreshQuarnDatastore);
         }
      } else {
         done = false;
      }
   } catch (const Pellux::Lib::PelluxException& e) {
      _logger->Log(3, "Mount diskgroup failed with exception %1 ", e.GetMessage());
   } catch (const Halvek::Exception& e) {
      // Also the timed lock's time-out: the queue must go on.
      _logger->Log(3, "Caught halvek exception when claim unmounted disk group: %1", e.GetMessage());
   } catch (const std::exception& e) {
      _logger->Log(3, "Caught exception when claim unmounted disk group: %1", e.what());
   }
   MutexLock guard(*_claimQueueLock);
   _claimTimer = nullptr;
   if (!_claimQueue.empty()) {
      if (done) {
         _claimQueue.pop_front();
      } else {
         // Doubled, and held at the longest wait once there so it cannot overflow.
         std::int32_t& wait = _claimQueue.front().doWait;
         wait = wait >= kLongestWaitSeconds / 2 ? kLongestWaitSeconds : wait * 2;
      }
   }
   LogRequest(_logger.GetPtr(),
              "ClaimUnmountedDiskGroup request done, doWait: %1, encPostCheck: %2, keyChanged: %3, deepRekey: %4, "
              "oldKekId: %5, oldKmsId: %6",
              request);
   ScheduleClaimUnmountedDisksReqLocked();
}

} // namespace Nerra
