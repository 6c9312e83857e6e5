// The watch list of objects whose status the host daemon follows: each watched object's
// CONFIG_STATUS entry is subscribed to, its five status flags derived, and every change
// published to the host daemon in batches at most once every 5 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "brask/Brask.h"
#include "halvek/Logger.h"
#include "halvek/Mutex.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"
#include "norvex/Norvex.h"

class QuarnObjectStateMonitor : public Halvek::ObjectImpl {
public:
   struct QuarnObjectStatus {
      uint8_t compliant : 1;
      uint8_t accessible : 1;
      uint8_t deleted : 1;
      uint8_t apd : 1;
      uint8_t pdl : 1;

      bool operator==(const QuarnObjectStatus& other) const {
         return compliant == other.compliant && accessible == other.accessible && deleted == other.deleted &&
                apd == other.apd && pdl == other.pdl;
      }
      bool operator!=(const QuarnObjectStatus& other) const { return !(*this == other); }
   };

   // One per subscription; freed when the directory reports the subscription gone.
   // subscribed and status are written by the subscription's events, outside watchLock.
   struct WatchRecord {
      QUARNUUID objectUuid;
      QUARNUUID cluster;  // where the subscription was made: the unwatch ends it there
      std::atomic<bool> subscribed{false};
      bool watched = true;
      int16_t watchCount = 1;
      std::atomic<QuarnObjectStatus> status{QuarnObjectStatus{}};
   };

   // By the first 8 bytes, then the last 8, each an unsigned 64-bit integer in machine order.
   struct UuidLess {
      bool operator()(const QUARNUUID& a, const QUARNUUID& b) const {
         uint64_t a0, a1, b0, b1;
         std::memcpy(&a0, a.bytes, 8);
         std::memcpy(&a1, a.bytes + 8, 8);
         std::memcpy(&b0, b.bytes, 8);
         std::memcpy(&b1, b.bytes + 8, 8);
         return a0 != b0 ? a0 < b0 : a1 < b1;
      }
   };

   using ChangeList = Brask::DataArray<Brask::KeyAnyValue>;
   using StatusChangeHook = std::function<void(ChangeList* changes)>;

   static Halvek::Ref<QuarnObjectStateMonitor> GetInstance();

   // Creates the work queue and posts the init message to the host daemon.
   void Init();
   void SendInitMessage();
   void WatchObject(const QUARNUUID& cluster, const QUARNUUID& object);
   // Ends the watch in the cluster it was made in, whichever cluster the caller names.
   void UnwatchObject(const QUARNUUID& cluster, const QUARNUUID& object);
   void RecordObjectChange(const QUARNUUID& object, const QuarnObjectStatus& status);
   void PublishChanges();
   void DisableObject(const QUARNUUID& object, WatchRecord* record);

   static int NORVEXObjectStatusUpdate(void* context, const NORVEX_EntryHeader* entry, uint32_t length,
                                       QUARNUUID cluster, NORVEX_Status status);

   // Called after each successful publish, on the work queue.
   void SetStatusChangeHook(const StatusChangeHook& hook);

   Halvek::Service::Logger* GetLogger() const noexcept { return logger.GetPtr(); }

   // For tests: the watched objects and the changes not yet published.
   std::size_t GetWatchedCount();
   std::map<QUARNUUID, QuarnObjectStatus, UuidLess> GetPending();
   // For tests that run one after another in one process: no watch, no change, no queue and no
   // hook, as before Init. Call it after the directory is wiped: the watch records are freed.
   void ResetForTest();

   QuarnObjectStateMonitor();

private:
   void HandleEvent(WatchRecord* record, const QUARNUUID& cluster, NORVEX_Status status);
   void ArmPublishLocked();

   Halvek::Ref<Halvek::Service::Logger> logger;
   Halvek::Ref<Halvek::System::WorkQueue> workQueue;
   Halvek::System::Mutex watchLock;
   std::map<QUARNUUID, WatchRecord*, UuidLess> watched;
   Halvek::System::Mutex pendingLock;
   std::map<QUARNUUID, QuarnObjectStatus, UuidLess> pending;
   Halvek::Ref<Halvek::System::ScheduledItem> publishItem;
   StatusChangeHook statusChangeHook;
};

// The derivation of the monitor: false when the event must be ignored (the entry is missing
// while an owner transfer is in progress).
bool _QueryQuarnObjectStatus(const QUARNUUID& cluster, const QUARNUUID& object,
                             QuarnObjectStateMonitor::QuarnObjectStatus& status);
bool IsOwnerTransferInProgress(const QUARNUUID& cluster, const QUARNUUID& object);
