// The exit's end of the directory subscriptions: every row is undone, whether or not the
// bookkeeping of the refresh knows it as made, since that bookkeeping is the provider lock's.
// The callbacks enter the provider through a gate that counts them, so that the exit returns
// only once none of them runs.
#include "QuarnSystemUlkProvider.h"

#include "NorvexSubscriptionTable.h"
#include "NorvexUtil.h"
#include "SubscrMgr.h"
#include "halvek/Clock.h"

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

QuarnSystemUlkProvider::DirectoryCallbackScope::DirectoryCallbackScope(QuarnSystemUlkProvider* provider)
   : _provider(provider), _entered(true) {
   if (_provider == nullptr) {
      return;
   }
   AutoLock<Mutex> lock(*_provider->_exitMutex);
   _entered = !_provider->_norvexSubscriptionsEnded.load();
   if (_entered) {
      ++_provider->_directoryCallbacksRunning;
   }
}

QuarnSystemUlkProvider::DirectoryCallbackScope::~DirectoryCallbackScope() {
   if (_provider == nullptr || !_entered) {
      return;
   }
   AutoLock<Mutex> lock(*_provider->_exitMutex);
   if (--_provider->_directoryCallbacksRunning == 0) {
      _provider->_exitCondition->Broadcast();
   }
}

void QuarnSystemUlkProvider::EndDirectoryCallbacksForExit() {
   {
      std::lock_guard<std::mutex> gate(_norvexExitGate);
      _norvexSubscriptionsEnded = true;
   }
   {
      QuarnNorvexUtil::NorvexUtil norvexScope;
      // The callbacks that come after an unsubscription do nothing; a row that is not subscribed
      // answers "not found".
      for (const NorvexSubscriptionRow* row = NorvexSubscriptionRows(); row->number != 0; ++row) {
         UnsubscribeNorvexRow(*row, this);
      }
      // The access-generation entries of every cluster come to this provider's callback too.
      SubscrMgr::EndAccessUpdates();
      // So does a decommission's wait for the object manager, which the exit may have left behind.
      DropDecomEntrySubscription();
   }
   // A row that a refresh or a leave ended first answered "not found" at once, while its
   // callback may still run.
   const std::int64_t deadline = Halvek::System::GetMonotonicTimeUs() + kExitWaitBoundUs;
   AutoLock<Mutex> lock(*_exitMutex);
   if (_directoryCallbacksRunning != 0) {
      _logger->Log(5, "Waiting for %1 directory callbacks to leave the provider", _directoryCallbacksRunning);
   }
   if (!WaitForExitUntil(deadline, [this] { return _directoryCallbacksRunning == 0; })) {
      _logger->Log(3, "%1 directory callbacks still running after %2 seconds of the exit", _directoryCallbacksRunning,
                   kExitWaitBoundUs / 1000000);
   }
}

} // namespace Nerra
