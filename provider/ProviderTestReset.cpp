// The provider back to the state it was made in, for tests that share the process's one
// provider across applications.
#include "QuarnSystemUlkProvider.h"

#include "SubscrMgr.h"
#include "WipeDiskInfoCache.h"
#include "halvek/AtomicGuard.h"

namespace Nerra {

// Puts the fields of the process's shared provider back to their starting values, so that one
// test's tasks, timers, caches and queues do not reach the next. The fields are reset in groups,
// each under the lock or atomic guard that belongs to it, and each block releases its lock before
// the next one is taken, so no two of these locks are held together.
void QuarnSystemUlkProvider::ResetForTest() {
   using MutexLock = Halvek::System::AutoLock<Halvek::System::Mutex>;
   {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      _diskRemovalTimeoutTimer = nullptr;
      _wipeTasks.clear();
      _wipeMonitorTimer = nullptr;
      _decomInProgress = false;
      _decomCallerTask = nullptr;
      _decomTask = nullptr;
      _emmMoskTask = nullptr;
      _evacuateMoskTask = nullptr;
      _decomAbortTimer = nullptr;
      _nodeDecomTimeoutTimer = nullptr;
      _decomCancelRetryTimer = nullptr;
      _nodeDecomTimedOut = false;
      _decomHeartbeatMisses = 0;
      _decomAbortFault = nullptr;
      _runningEvacuation = 0;
      _diskRefreshTimer = nullptr;
      _hostConfigInfoCache = nullptr;
      // Cleared together with the cache pointer, so that the null cache is not taken for a valid
      // answer.
      _hostConfigInfoValid = false;
      _storageInfoCached = nullptr;
      _storageInfoValid = false;
      _norvexSubscribed = false;
      _norvexSubscribedRows.clear();
   }
   {
      Halvek::AtomicGuard guard(&_moskDisksCache);
      _moskDisksCache = nullptr;
   }
   {
      Halvek::AtomicGuard guard(&_diskDecomFault);
      _diskDecomFault = nullptr;
   }
   {
      MutexLock lock(*_claimQueueLock);
      _claimQueue.clear();
      _claimTimer = nullptr;
   }
   {
      MutexLock lock(*_diskDecomTimerLock);
      _diskDecomAbortTimer = nullptr;
      _diskDecomWatchTimer = nullptr;
   }
   ResetDiskDecomWatchCounters();
   {
      MutexLock lock(*_changedObjectsLock);
      _changedObjects.clear();
      _objectFullScanPending = false;
      _objectScanTimer = nullptr;
      _objectCacheReady = false;
   }
   {
      MutexLock lock(*_objectSetLock);
      _objectSet.clear();
   }
   {
      MutexLock lock(NotificationLock());
      _moskNotificationQueue.clear();
      _moskNotificationWorkerRunning = false;
   }
   WipeDiskInfoCache::GetInstance()->ClearForTest();
   // The exit ends directory waits for good; left set, this flag would carry that end over into
   // the next application.
   _directoryWaitsEnded.store(false);
   {
      // The flag is atomic, yet it is changed under the gate, which keeps the change apart from
      // other holders of that mutex.
      std::lock_guard<std::mutex> gate(_norvexExitGate);
      _norvexSubscriptionsEnded.store(false);
   }
   SubscrMgr::ResetAccessUpdatesForTest();  // the exit's end of the subscriptions ends these too
}

} // namespace Nerra
