/*
 * Follows the configuration-status entry of each watched object and sends status changes to mosk
 * in batches. WatchObject subscribes with a heap-allocated record as the callback context; events
 * reach HandleEvent, which reads the status anew and puts changes into `pending`, and a timer on
 * the work queue empties that map through PublishChanges. `watchLock` guards the map of records,
 * `pendingLock` the batch, timer, queue and hook. Unwatching does not free a record: the
 * directory's disabled event does. Changes recorded before Init wait until it supplies the queue.
 */
#include "QuarnObjectStateMonitor.h"

#include <atomic>
#include <exception>

#include "MoskConnection.h"
#include "NorvexEntryScopes.h"
#include "ObjectServiceFaults.h"
#include "ObjectStatusBits.h"
#include "ProcessWideInstance.h"
#include "QuarnConfigurationPolicyStateRecord.h"
#include "SubscrMgr.h"
#include "brask/BraskTypes.h"
#include "garvo/Panic.h"
#include "halvek/Application.h"
#include "halvek/Exception.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;
using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;
using Halvek::Service::kLogVerbose;
using Halvek::Service::kLogWarning;
using Status = QuarnObjectStateMonitor::QuarnObjectStatus;

// Five seconds in microseconds. Changes recorded while the timer runs share one message, and
// several changes of one object collapse into the latest.
constexpr int64_t kPublishDelayUs = 5000000;

// Holds one reference from publication until the process ends.
std::atomic<QuarnObjectStateMonitor*> gMonitor{nullptr};

Status MakeStatus(bool compliant, bool accessible, bool deleted, bool apd, bool pdl) {
   Status status{};
   status.compliant = compliant;
   status.accessible = accessible;
   status.deleted = deleted;
   status.apd = apd;
   status.pdl = pdl;
   return status;
}

// The status reported when the entry's state cannot be used: the lookup failed for a reason other
// than a missing entry, the owner is unhealthy, or decoding failed.
const Status kApdOnly = MakeStatus(false, false, false, true, false);
// The status reported when the entry is missing and no owner transfer explains it.
const Status kGone = MakeStatus(false, false, true, true, true);

Halvek::Service::Logger* MonitorLog() { return QuarnObjectStateMonitor::GetInstance()->GetLogger(); }

// Each item maps the object's UUID text to five booleans told apart only by position: compliant,
// accessible, deleted, apd, pdl. kGone, for instance, becomes false, false, true, true, true.
// Changing the order changes the meaning for whoever reads the message.
Halvek::Ref<QuarnObjectStateMonitor::ChangeList> BuildChangeList(
   const std::map<QUARNUUID, Status, QuarnObjectStateMonitor::UuidLess>& changes) {
   Halvek::Ref<QuarnObjectStateMonitor::ChangeList> list = new QuarnObjectStateMonitor::ChangeList();
   for (const auto& change : changes) {
      Halvek::Ref<Brask::KeyAnyValue> item = new Brask::KeyAnyValue();
      item->key = QuarnUuidToText(change.first);
      const Status& s = change.second;
      item->value = new Brask::Array<bool>(std::vector<bool>{s.compliant != 0, s.accessible != 0, s.deleted != 0,
                                                             s.apd != 0, s.pdl != 0});
      list->Append(item.GetPtr());
   }
   return list;
}

} // namespace

// Limits the lookup to one cluster. A lookup that fails for any reason reads as no transfer.
bool IsOwnerTransferInProgress(const QUARNUUID& cluster, const QUARNUUID& object) {
   NORVEX_Query query{};
   query.type = QuarnObjectStatusBits::kVexoOwnerCandidateEntryType;
   query.uuid = object;
   query.cluster = cluster;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   NORVEX_EntryHeader header{};
   QUARNUUID entryCluster = cluster;
   return NORVEX_FindEntryForCluster(&query, 0, &header, sizeof header, &entryCluster) == NORVEX_OK;
}

// Returns false only during an owner transfer, leaving `status` untouched so that the caller keeps
// the last known one. True means `status` was set, which includes the failure cases, so it does
// not mean that the entry was read.
bool _QueryQuarnObjectStatus(const QUARNUUID& cluster, const QUARNUUID& object, Status& status) {
   Halvek::Service::Logger* log = MonitorLog();
   NORVEX_Query query{};
   query.type = QuarnObjectStatusBits::kConfigStatusEntryType;
   query.uuid = object;
   query.cluster = cluster;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   QuarnNorvexUtil::FullEntry entry;
   NORVEX_Status found = NORVEX_FindFullEntryByQueryForCluster(&query, 0, &exprDefaultAlloc, entry.Out(), 0);
   // The second lookup runs only when the entry is missing; other failures go straight to the
   // warning below.
   if (found == NORVEX_NOT_FOUND && IsOwnerTransferInProgress(cluster, object)) {
      log->Log(kLogInfo, "ObjectMonitor: Owner transfer is in progress for '%1'", QuarnUuidLogFormatter(object));
      return false;
   }
   if (found != NORVEX_OK) {
      log->Log(kLogWarning, "ObjectMonitor: Failed to find CONFIG entry for '%1': %2", QuarnUuidLogFormatter(object),
               ULK_ReturnStatusToString(found));
      status = found == NORVEX_NOT_FOUND ? kGone : kApdOnly;
      return true;
   }
   if ((entry.Header().flags & NORVEX_ENTRY_OWNER_HEALTHY) == 0) {
      log->Log(kLogWarning, "ObjectMonitor: Owner is unhealthy for '%1'", QuarnUuidLogFormatter(object));
      status = kApdOnly;
      return true;
   }
   QuarnNorvexUtil::Decoded<QuarnRecords::QuarnConfigurationPolicyState> policyState(
      QuarnRecords::kQuarnConfigurationPolicyStateAttributes);
   ExprMshStatus decoded = policyState.DecodeAttributeList(entry, QuarnRecords::kQuarnConfigurationPolicyStateName);
   if (decoded != EXPRMSH_OK) {
      log->Log(kLogWarning, "ObjectMonitor: Failed to unmarshal policy state for '%1': %2",
               QuarnUuidLogFormatter(object), ULK_ReturnStatusToString(decoded));
      status = kApdOnly;
      return true;
   }
   const QuarnObjectStatusBits::Flags flags = QuarnObjectStatusBits::FromState(policyState.record.state);
   // `deleted` is false because the entry was found. State 0x43, for example, gives accessible and
   // pdl, but not compliant, as 0x43 is not 7.
   status = MakeStatus(flags.compliant, flags.accessible, false, flags.apd, flags.pdl);
   return true;
}

QuarnObjectStateMonitor::QuarnObjectStateMonitor()
   : logger(Halvek::Service::Logger::CreateLogger(Halvek::Service::Logger::sDefaultLogger, "ObjectMonitor")) {}

Halvek::Ref<QuarnObjectStateMonitor> QuarnObjectStateMonitor::GetInstance() {
   return QuarnNorvexUtil::GetProcessWideInstance(gMonitor);
}

void QuarnObjectStateMonitor::Init() {
   Halvek::Ref<Halvek::System::WorkQueue> queue =
      Halvek::Service::GetApp()->GetThreadPool()->CreateWorkQueue("quarnmgmtd.ObjectMonitor", 16, 1, "");
   {
      AutoLock<Mutex> lock(pendingLock);  // recording a change reads the queue under this lock
      workQueue = queue;
      if (!pending.empty()) {
         ArmPublishLocked();  // changes recorded before Init go out in the first batch
      }
   }
   Halvek::Ref<QuarnObjectStateMonitor> self = this;
   // The message is sent from the work queue so that Init does not wait for it; the captured
   // reference keeps the monitor alive until the item has run.
   queue->ScheduleWorkItem([self] { self->SendInitMessage(); });
}

void QuarnObjectStateMonitor::SendInitMessage() {
   try {
      QuarnMgmt::MoskConnection::GetInstance()->GetNerraManager()->UpdateQuarnProperty("vm.objectMonitor.init",
                                                                                         nullptr);
   } catch (...) {
      logger->Log(kLogWarning, "Fail to send init msg to mosk: %1", QuarnNorvexUtil::FailureText(std::current_exception()));
   }
}

void QuarnObjectStateMonitor::WatchObject(const QUARNUUID& cluster, const QUARNUUID& object) {
   WatchRecord* record = nullptr;
   {
      AutoLock<Mutex> lock(watchLock);
      auto found = watched.find(object);
      if (found != watched.end()) {
         // A repeated watch makes no second subscription but records the last known status again,
         // so the new watcher gets it with the next batch. Before the first status is known there
         // is nothing to repeat. This call takes `pendingLock` while `watchLock` is held, so code
         // holding `pendingLock` must not take `watchLock`.
         if (found->second->subscribed) {
            RecordObjectChange(object, found->second->status.load());
         }
         return;
      }
      record = new WatchRecord();
      record->objectUuid = object;
      record->cluster = cluster;
      // The record enters the map before the subscription is made, so a second watch of the object
      // in the meantime finds it and does not subscribe again. The lock is dropped before
      // subscribing because event handling takes it as well.
      watched[object] = record;
   }
   NORVEX_Status status = SubscrMgr::SubscribeForCluster(QuarnObjectStatusBits::kConfigStatusEntryType,
                                                         NORVEXObjectStatusUpdate, record, nullptr, &object, &cluster);
   if (status == NORVEX_OK) {
      logger->Log(kLogVerbose, "Enabled object monitor for '%1'", QuarnUuidLogFormatter(object));
      return;
   }
   {
      AutoLock<Mutex> lock(watchLock);
      auto found = watched.find(object);
      // The pointer is compared because, with the lock released, the object may have been
      // unwatched and watched again; the entry would then belong to another record.
      if (found != watched.end() && found->second == record) {
         watched.erase(found);
      }
   }
   delete record;
   logger->Log(kLogError, "Failed to watch object '%1': %2", QuarnUuidLogFormatter(object),
               ULK_ReturnStatusToString(status));
}

// Unsubscribes with the cluster stored in the record, so that the call matches the subscription.
// The record must outlive this method, being the context of events still on their way; the
// disabled event frees it. Removing it from the map at once lets a new watch start with a record
// of its own.
void QuarnObjectStateMonitor::UnwatchObject(const QUARNUUID& /*cluster*/, const QUARNUUID& object) {
   WatchRecord* record = nullptr;
   QUARNUUID cluster{};  // a copy: the record may be freed while the unsubscribe runs
   {
      AutoLock<Mutex> lock(watchLock);
      auto found = watched.find(object);
      if (found == watched.end()) {
         return;
      }
      record = found->second;
      cluster = record->cluster;
      --record->watchCount;
      // Makes HandleEvent ignore update and enabled events that arrive after this point.
      record->watched = false;
      watched.erase(found);
   }
   SubscrMgr::UnsubscribeForCluster(QuarnObjectStatusBits::kConfigStatusEntryType, NORVEXObjectStatusUpdate, record,
                                    nullptr, &object, &cluster);
}

// Call with `pendingLock` held. A set `publishItem` means a timer is already running, so later
// changes do not extend the delay: with changes at 0 and 3 seconds, both go out at about 5
// seconds.
void QuarnObjectStateMonitor::ArmPublishLocked() {
   if (publishItem || !workQueue) {
      return;  // without Init there is no queue yet: the changes wait in pending
   }
   Halvek::Ref<QuarnObjectStateMonitor> self = this;
   publishItem = workQueue->ScheduleTimer(kPublishDelayUs, [self](Halvek::System::ScheduledItem*) {
      self->PublishChanges();
   });
}

void QuarnObjectStateMonitor::RecordObjectChange(const QUARNUUID& object, const Status& status) {
   AutoLock<Mutex> lock(pendingLock);
   // Overwrites an earlier unpublished status of the same object, so only the newest is sent.
   pending[object] = status;
   ArmPublishLocked();
}

void QuarnObjectStateMonitor::PublishChanges() {
   std::map<QUARNUUID, Status, UuidLess> taken;
   StatusChangeHook hook;
   {
      AutoLock<Mutex> lock(pendingLock);
      taken.swap(pending);
      // Cleared under the same lock as the swap; otherwise a change recorded during the publish
      // would find a timer apparently running, arm none and stay unsent.
      publishItem = nullptr;
      hook = statusChangeHook;
   }
   if (taken.empty()) {
      return;
   }
   Halvek::Ref<ChangeList> changes = BuildChangeList(taken);
   try {
      QuarnMgmt::MoskConnection::GetInstance()->GetNerraManager()->UpdateQuarnProperty(
         "vm.objectMonitor.objStatusChanged", changes.GetPtr());
   } catch (...) {
      logger->Log(kLogError, "Failed to publish object status changes: %1", QuarnNorvexUtil::FailureText(std::current_exception()));
      // Nothing is lost: the batch goes out with the next, a newer status recorded meanwhile wins.
      AutoLock<Mutex> lock(pendingLock);
      for (const auto& change : taken) {
         // insert leaves an existing key alone: if the batch holds an old status for an object and
         // `pending` already has a newer one, the newer one stays.
         pending.insert(change);
      }
      // Arms another attempt after the usual delay, unless a change recorded meanwhile has already
      // done so. The hook is not called for a failed batch.
      ArmPublishLocked();
      return;
   }
   if (logger->IsEnabled(kLogVerbose)) {
      std::size_t watchedCount;
      {
         AutoLock<Mutex> lock(watchLock);
         watchedCount = watched.size();
      }
      logger->Log(kLogVerbose, "Published %1 changes to mosk, %2 objects are monitored", changes->GetLength(),
                  watchedCount);
   }
   // Runs only after a successful publish and on a copy taken earlier, with no lock held, so the
   // hook may call back into the monitor.
   if (hook) {
      hook(changes.GetPtr());
   }
}

void QuarnObjectStateMonitor::DisableObject(const QUARNUUID& object, WatchRecord* record) {
   {
      AutoLock<Mutex> lock(watchLock);
      // After UnwatchObject the map has no entry for the object, or one that belongs to a newer
      // watch, which must stay. The entry is still this record's own when the subscription ended
      // without an unwatch.
      auto found = watched.find(object);
      if (found != watched.end() && found->second == record) {
         watched.erase(found);
      }
   }
   // Logged before the delete because the line reads the record.
   logger->Log(kLogVerbose, "Disabled object monitor for '%1', watched: %2, watchedCnt: %3",
               QuarnUuidLogFormatter(object), record->watched, record->watchCount);
   delete record;
}

// The context is the record given to the subscription. Everything thrown is caught and logged here
// so that no exception passes into the directory's code.
int QuarnObjectStateMonitor::NORVEXObjectStatusUpdate(void* context, const NORVEX_EntryHeader*, uint32_t,
                                                      QUARNUUID cluster, NORVEX_Status status) {
   try {
      GetInstance()->HandleEvent(static_cast<WatchRecord*>(context), cluster, status);
   } catch (...) {
      GetInstance()->logger->Log(kLogError, "Object status update failed: %1",
                                 QuarnNorvexUtil::FailureText(std::current_exception()));
   }
   return 0;
}

void QuarnObjectStateMonitor::HandleEvent(WatchRecord* record, const QUARNUUID& cluster, NORVEX_Status status) {
   const QUARNUUID object = record->objectUuid;
   // Holds the lock just long enough to read the flag, so the directory lookups that follow run
   // without it.
   auto isWatched = [&] {
      AutoLock<Mutex> lock(watchLock);
      return record->watched;
   };
   Status current{};
   switch (status) {
   case NORVEX_OK:
   case NORVEX_OVERFLOW:
      // The event's own entry is not used: an update and an overflow both lead to a fresh read. An
      // unchanged status is dropped here, which keeps repeated events out of the batch.
      if (!isWatched() || !_QueryQuarnObjectStatus(cluster, object, current) || current == record->status.load()) {
         return;
      }
      record->status = current;
      RecordObjectChange(object, current);
      return;
   case NORVEX_IS_ENABLED:
      if (!isWatched() || !_QueryQuarnObjectStatus(cluster, object, current)) {
         return;
      }
      // Recorded without comparing, so a new watch reports an initial status even if it equals the
      // record's starting value.
      record->status = current;
      RecordObjectChange(object, current);
      // Set after the status is stored, since WatchObject takes this flag to mean that the stored
      // status can be reported again.
      record->subscribed = true;
      return;
   case NORVEX_NOT_FOUND:
      if (IsOwnerTransferInProgress(cluster, object)) {
         logger->Log(kLogInfo, "ObjectMonitor: Owner transfer is in progress for '%1', ignore object status update",
                     QuarnUuidLogFormatter(object));
         return;
      }
      // Repeated not-found events record the loss just once.
      if (record->status.load() != kGone) {
         record->status = kGone;
         RecordObjectChange(object, kGone);
      }
      return;
   case NORVEX_IS_DISABLED:
      record->subscribed = false;
      // Frees the record, so nothing may use it after this call.
      DisableObject(object, record);
      return;
   default:
      NOT_REACHED();
   }
}

void QuarnObjectStateMonitor::SetStatusChangeHook(const StatusChangeHook& hook) {
   AutoLock<Mutex> lock(pendingLock);
   statusChangeHook = hook;
}

// Frees the records without unsubscribing, so call it only when no event can still arrive: such an
// event would carry a freed record as its context.
void QuarnObjectStateMonitor::ResetForTest() {
   std::map<QUARNUUID, WatchRecord*, UuidLess> records;
   {
      AutoLock<Mutex> lock(watchLock);
      records.swap(watched);
   }
   for (const auto& entry : records) {
      delete entry.second;
   }
   AutoLock<Mutex> lock(pendingLock);
   pending.clear();
   publishItem = nullptr;
   workQueue = nullptr;
   statusChangeHook = nullptr;
}

std::size_t QuarnObjectStateMonitor::GetWatchedCount() {
   AutoLock<Mutex> lock(watchLock);
   return watched.size();
}

// Returns a copy, which the caller can read without the lock while further changes are recorded.
std::map<QUARNUUID, Status, QuarnObjectStateMonitor::UuidLess> QuarnObjectStateMonitor::GetPending() {
   AutoLock<Mutex> lock(pendingLock);
   return pending;
}
