// The exit's end of the directory subscriptions: every row is undone, whether or not the
// bookkeeping of the refresh knows it as made, since that bookkeeping is the provider lock's.
#include "QuarnSystemUlkProvider.h"

#include "NorvexSubscriptionTable.h"
#include "NorvexUtil.h"
#include "SubscrMgr.h"

namespace Nerra {

void QuarnSystemUlkProvider::EndDirectoryCallbacksForExit() {
   {
      std::lock_guard<std::mutex> gate(_norvexExitGate);
      _norvexSubscriptionsEnded = true;
   }
   QuarnNorvexUtil::NorvexUtil norvexScope;
   // The directory's unsubscription returns once no callback of the row runs, and the callbacks
   // that come after it do nothing; a row that is not subscribed answers "not found".
   for (const NorvexSubscriptionRow* row = NorvexSubscriptionRows(); row->number != 0; ++row) {
      UnsubscribeNorvexRow(*row, this);
   }
   // The access-generation entries of every cluster come to this provider's callback too.
   SubscrMgr::EndAccessUpdates();
   // So does a decommission's wait for the object manager, which the exit may have left behind.
   DropDecomEntrySubscription();
}

} // namespace Nerra
