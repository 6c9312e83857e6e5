// Notifications to the host management daemon: one queue, one worker, replacement by tag.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "PyQuarnCommonUtil.h"
#include "halvek/SystemFactory.h"
#include "pynarwen/OpIdOnStack.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <algorithm>

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

namespace {

// All posters of a datastore refresh below share this tag, so a burst of disk and capacity events
// leaves at most one refresh waiting.
const char kRefreshDatastoreTag[] = "RefreshQuarnDatastore";

// Runs the function under the operation id of the thread that queued it.
Halvek::Functor<void> WithPostersOpId(const Halvek::Functor<void>& function) {
   // Read here, on the posting thread; inside the returned function it would be the worker's own
   // id.
   const std::string opId = PyNarwen::OpIdOnStack::GetOpId();
   return [opId, function] {
      PyNarwen::OpIdOnStack scope("", opId);
      function();
   };
}

Halvek::Service::Logger* QueueLogger() {
   Halvek::Ref<QuarnSystemUlkProvider> provider = QuarnSystemUlkProvider::GetInstance();
   return provider ? provider->GetLogger() : Halvek::Service::Logger::sDefaultLogger;
}

} // namespace

// Never destroyed: a directory callback or a pool thread may queue while the exit handlers run.
std::list<QuarnSystemUlkProvider::MoskNotification>& QuarnSystemUlkProvider::_moskNotificationQueue =
   *new std::list<QuarnSystemUlkProvider::MoskNotification>();
// Holds the mutex that NotificationLock makes and is null until the first call, so code should go
// through that function.
Halvek::Ref<Halvek::System::Mutex> QuarnSystemUlkProvider::_moskNotificationLock;

Halvek::System::Mutex& QuarnSystemUlkProvider::NotificationLock() {
   // Made once, also when a notification comes before the provider does.
   static Halvek::System::Mutex* lock = [] {
      _moskNotificationLock = Halvek::System::GetSystemFactory()->CreateMutex();
      _moskNotificationLock->IncRef();  // outlives the static members at exit
      return _moskNotificationLock.GetPtr();
   }();
   return *lock;
}
// Guarded by NotificationLock. True from just before a worker is posted until that worker finds
// the queue empty, which keeps it to one worker at a time.
bool QuarnSystemUlkProvider::_moskNotificationWorkerRunning = false;

// Adds a notification, or replaces the function of one still waiting under the same tag, which
// keeps its place in the queue. If A, B and then A again are posted before the worker starts, the
// second A runs first and B after it.
void QuarnSystemUlkProvider::QueueMoskNotification(const std::string& tag, const Halvek::Functor<void>& function) {
   Halvek::Service::Logger* logger = QueueLogger();
   AutoLock<Mutex> guard(NotificationLock());
   auto waiting = std::find_if(_moskNotificationQueue.begin(), _moskNotificationQueue.end(),
                               [&](const MoskNotification& entry) { return entry.tag == tag; });
   if (waiting != _moskNotificationQueue.end()) {
      logger->Log(6, "The notification already exists: %1", tag);
      // The newer function takes the waiting one's place and runs under the worker's operation id.
      waiting->function = function;
      // A waiting entry already has a worker coming or will be taken by the next one, so none is
      // started here.
      return;
   }
   _moskNotificationQueue.push_back(MoskNotification{tag, WithPostersOpId(function)});
   logger->Log(6, "Queued one mosk notification %1. Worker running: %2", tag, _moskNotificationWorkerRunning);
   if (!_moskNotificationWorkerRunning) {
      Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
      if (provider) {
         // The variant for callers that hold the notification lock, as this method does;
         // StartMoskNotification would lock it a second time.
         provider->StartMoskNotificationLocked();
      } else {
         _moskNotificationWorkerRunning = true;
         // The worker gets a reference of its own, so the logger lives as long as the worker does.
         Halvek::Ref<Halvek::Service::Logger> held(logger);
         Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([held] { RunMoskNotificationWorker(held); });
      }
   }
}

void QuarnSystemUlkProvider::StartMoskNotification() {
   // The flag must be tested and set under one lock, or two threads could each post a worker.
   AutoLock<Mutex> guard(NotificationLock());
   // A notification queued earlier (the refresh of Init queues some) has started one already;
   // a second would run notifications side by side.
   if (!_moskNotificationWorkerRunning) {
      StartMoskNotificationLocked();
   }
}

void QuarnSystemUlkProvider::StartMoskNotificationLocked() {
   // The caller holds the notification lock, so a worker that starts at once waits there until the
   // flag and queue are settled.
   _moskNotificationWorkerRunning = true;
   Halvek::Ref<Halvek::Service::Logger> logger = _logger;
   try {
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([logger] { RunMoskNotificationWorker(logger); });
   } catch (...) {
      // No worker was posted: the next notification must be able to post one.
      _moskNotificationWorkerRunning = false;
      // The entry stays in the queue, and the worker posted for a later notification will run it.
      throw;
   }
}

// Takes entries from the front until none is left and then ends; the next notification posts a new
// worker.
void QuarnSystemUlkProvider::RunMoskNotificationWorker(Halvek::Ref<Halvek::Service::Logger> logger) {
   logger->Log(6, "Notification worker starts running");
   for (;;) {
      MoskNotification entry;
      {
         // The empty test and the clearing of the flag share one lock. Otherwise a notification
         // queued between them would see a running worker and be left waiting with nobody to take
         // it.
         AutoLock<Mutex> guard(NotificationLock());
         if (_moskNotificationQueue.empty()) {
            _moskNotificationWorkerRunning = false;
            return;
         }
         // Taken out before it runs, so the same tag posted during the run becomes a new entry and
         // the later change isn't lost.
         entry = _moskNotificationQueue.front();
         _moskNotificationQueue.pop_front();
         logger->Log(7, "Notification worker popped one item from queue: %1", entry.tag);
      }
      try {
         // Runs without the lock, so the function may queue notifications itself and posters don't
         // wait for the daemon.
         entry.function();
      } catch (const Halvek::Exception& e) {
         logger->Log(3, "Unexpected exception when send mosk notification! Tag: %1, E: %2", entry.tag, e.GetMessage());
      } catch (const std::exception& e) {
         logger->Log(3, "Unexpected exception when send mosk notification! Tag: %1, E: %2", entry.tag, e.what());
      } catch (...) {
         // Nothing may escape the loop: the worker would end with the flag still set, and no later
         // notification would start another.
         logger->Log(3, "Unexpected exception when send mosk notification! Tag: %1, E: %2", entry.tag, "unknown");
      }
   }
}

void QuarnSystemUlkProvider::UpdateMoskProperty(const std::string& propertyPath, Brask::Any* value) {
   QuarnMgmt::MoskConnection::GetInstance()->GetNerraManager()->UpdateQuarnProperty(propertyPath, value);
}

// Without a provider the daemon is still told to refresh, with a null configuration. A failed
// read, however, skips the call and is logged here.
void QuarnSystemUlkProvider::RefreshQuarnDatastore() {
   try {
      Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
      Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
      if (provider) {
         provider->GetConfig(config, true, false);
      }
      QuarnMgmt::MoskConnection::GetInstance()->GetNerraManager()->RefreshQuarnDatastore(config.GetPtr());
   } catch (const Halvek::Exception& e) {
      QueueLogger()->Log(4, "Got exception in RefreshQuarnDatastore(): %1", e.GetMessage());
   }
}

void QuarnSystemUlkProvider::PostAutoClaimDiskUpdate() { QueueMoskNotification(kRefreshDatastoreTag, &RefreshQuarnDatastore); }

void QuarnSystemUlkProvider::PostCapacityChangeUpdateNotify() {
   QueueMoskNotification(kRefreshDatastoreTag, &RefreshQuarnDatastore);
}

// The caller holds the provider lock (the refresh does), which is not recursive.
void QuarnSystemUlkProvider::PostDatastoreUpdate() {
   // Only queues, so the configuration, whose reading may need the provider lock, is read later on
   // the worker.
   QueueMoskNotification(kRefreshDatastoreTag, &RefreshQuarnDatastore);
   InvalidateStorageInfoCache();
}

void QuarnSystemUlkProvider::PostNodeDecommEntryUpdate(std::uint32_t status) {
   _logger->Log(5, "Decommentry update triggered (status: %1)", ULK_ReturnStatusToStringUnsigned(status));
   QueueMoskNotification(kRefreshDatastoreTag, &RefreshQuarnDatastore);
}

// Runs when the timer set by RescheduleDiskRefresh fires.
void QuarnSystemUlkProvider::QueueDatastoreRefresh() {
   QueueMoskNotification(kRefreshDatastoreTag, &RefreshQuarnDatastore);
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   // Dropping the timer lets the next reschedule set a new one, and it also ends the circle in
   // which provider and timer callback hold each other.
   _diskRefreshTimer = nullptr;
}

void QuarnSystemUlkProvider::RescheduleDiskRefresh() {
   // A pending timer is kept and not restarted, so frequent calls can't push the refresh back
   // again and again.
   if (_diskRefreshTimer) {
      return;
   }
   // The callback owns a reference, so the provider can't go away before the timer fires.
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self] { self->QueueDatastoreRefresh(); }, 30000000,
                                                  _diskRefreshTimer);
}

bool QuarnSystemUlkProvider::HasDiskRefreshPending() {
   // The timer is cleared on another thread under this same lock, so it is read under it too.
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   return static_cast<bool>(_diskRefreshTimer);
}

} // namespace Nerra
