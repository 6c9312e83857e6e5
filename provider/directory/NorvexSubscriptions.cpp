// Following the cluster directory while Quarn is enabled: the rows of the subscription table
// that hold for this host are made, and exactly those are undone again, even when the node
// type or a switch changed in between.
#include "QuarnSystemUlkProvider.h"

#include "NorvexSubscriptionTable.h"
#include "NorvexUtil.h"
#include "SubscrMgr.h"
#include "halvek/AtomicGuard.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

namespace {

using UlkCtl::Quarn::QuarnUtil;

bool RowHolds(const NorvexSubscriptionRow& row, bool dataNode, bool newCapacityScheme) {
   switch (row.condition) {
   case NorvexRowCondition::DataNode:
      return dataNode;
   case NorvexRowCondition::StretchedClusterDataNode:
      return dataNode && QuarnUtil::IsInStretchedClusterModeZeph();
   case NorvexRowCondition::NewCapacitySchemeDataNode:
      return dataNode && newCapacityScheme;
   }
   // Reached only for a value outside the enumeration; such a row is not subscribed.
   return false;
}

} // namespace

QUARNUUID QuarnSystemUlkProvider::GetSelfNodeUuid() const {
   Halvek::AtomicGuard guard(&_selfNodeUuid);
   // The returned copy is made before the guard is destroyed, so the 16 bytes are read under it.
   return _selfNodeUuid;
}

void QuarnSystemUlkProvider::FeedCapacityTracker(const QUARNUUID& cluster, std::uint8_t type,
                                                 const NORVEX_EntryHeader* entry, std::uint32_t length,
                                                 NORVEX_Status status) {
   _capacityTracker.UponNorvexEntryUpdate(cluster, GetSelfNodeUuid(), type, entry, length, status);
}

bool QuarnSystemUlkProvider::IsNorvexSubscribed() {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   return _norvexSubscribed;
}

void QuarnSystemUlkProvider::NORVEXSubscribeAll() {
   NORVEXSubscribeEntries();
   SubscrMgr::RegisterStatusCallback();
}

void QuarnSystemUlkProvider::NORVEXUnsubscribeAll() { NORVEXUnsubscribeEntries(); }

void QuarnSystemUlkProvider::NORVEXSubscribeEntries() {
   // The refresh must come first, as the check below reads only the cache.
   RefreshHostConfigInfoCache(true);
   if (!IsQuarnEnabledInCache()) {
      return;
   }
   QuarnNorvexUtil::NorvexUtil norvexScope;
   QUARNUUID self{};
   const NORVEX_Status selfStatus = NORVEX_GetSelfUUID(&self);
   // Without the UUID the subscriptions are still made, and the member keeps its earlier value.
   if (selfStatus != NORVEX_OK) {
      _logger->Log(3, "Unable to get self node uuid: %1", ULK_ReturnStatusToString(selfStatus));
   } else {
      {
         // Stored before any row is subscribed, so that callbacks feeding the capacity tracker
         // find it.
         Halvek::AtomicGuard guard(&_selfNodeUuid);
         _selfNodeUuid = self;
      }
      _logger->Log(5, "Initialize self node uuid: %1", QuarnUtil::QuarnUuidToString(self));
   }
   const bool dataNode = QuarnUtil::GetNodeType() == 0;
   const bool newCapacityScheme = QuarnUtil::IsQuarnNewCapacityApproachEnabled();
   for (const NorvexSubscriptionRow* row = NorvexSubscriptionRows(); row->number != 0; ++row) {
      const bool localObjects = row->condition == NorvexRowCondition::StretchedClusterDataNode;
      // Other rows that no longer hold are left as they are. If row 8 was made and the new
      // capacity scheme is then switched off, its number stays in the set and
      // NORVEXUnsubscribeEntries undoes it later.
      if (!RowHolds(*row, dataNode, newCapacityScheme)) {
         if (localObjects) {
            UnsubscribeNorvexRow(*row, this);
            _norvexSubscribedRows.erase(row->number);
            DropLocalObjectSubscription();
         }
         continue;
      }
      NORVEX_Status status = NORVEX_OK;
      {
         // Check and subscription share one hold of the gate. The exit sets its flag under the
         // same gate and then undoes every row, so a subscription is either made before that and
         // undone, or not made at all.
         std::lock_guard<std::mutex> gate(_norvexExitGate);
         if (_norvexSubscriptionsEnded) {
            return;
         }
         status = SubscribeNorvexRow(*row, this);
      }
      // A repeated pass finds its rows already there, which counts as made. A failed row is logged
      // and the next one is tried.
      if (status == NORVEX_OK || status == NORVEX_ALREADY_EXISTS) {
         _norvexSubscribedRows.insert(row->number);
         if (localObjects) {
            UponLocalObjectSubscription(status);
         }
      } else {
         _logger->Log(3, row->failureText, ULK_ReturnStatusToString(status));
      }
   }
   // Set even if no row was made, for instance on a host that is not a data node.
   _norvexSubscribed = true;
}

void QuarnSystemUlkProvider::NORVEXUnsubscribeEntries() {
   if (!_norvexSubscribed) {
      return;
   }
   if (!_norvexSubscribedRows.empty()) {
      QuarnNorvexUtil::NorvexUtil norvexScope;
      // Goes by the recorded numbers and does not ask RowHolds again, since its answer may have
      // changed since the rows were made.
      for (int number : _norvexSubscribedRows) {
         const NorvexSubscriptionRow* row = FindNorvexSubscriptionRow(number);
         if (row != nullptr) {
            UnsubscribeNorvexRow(*row, this);
            if (row->condition == NorvexRowCondition::StretchedClusterDataNode) {
               DropLocalObjectSubscription();
            }
         }
      }
   }
   _norvexSubscribedRows.clear();
   _norvexSubscribed = false;
   // No callback can follow now: nothing would end the watch, or restart it after a fault.
   StopDiskDecomWatch();
}

} // namespace Nerra
