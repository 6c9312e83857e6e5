/*
 * Checks which directory subscriptions the provider makes, how it undoes them, and how it shuts
 * them down at process exit. Rows are identified by entry type number and compared in the order
 * they were made, against lists for a data node with and without the new capacity scheme. Most
 * tests go through Subscribe and Unsubscribe on one thread; the two exit tests with a callback in
 * flight use several threads and force their order with promises and log hooks.
 */
#include "BoundedWait.h"
#include "DirectoryFixture.h"
#include "LineHook.h"

#include "ulkctl/QuarnUtil.h"

#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using QuarnTest::DirectoryFixture;
using QuarnTest::LineHook;
using QuarnTest::WaitBounded;

class NorvexSubscriptionsTest : public DirectoryFixture {};

// Order matters, since the vectors are compared element by element. 14 is the membership row, 4
// the disk row and 34 the disk decommission row.
const std::vector<int> kDataNodeTypes = {14, 3, 29, 4, 34, 24};
// The same six rows come first; the new capacity scheme appends its three.
const std::vector<int> kNewCapacityTypes = {14, 3, 29, 4, 34, 24, 16, 15, 7};

TEST_F(NorvexSubscriptionsTest, ADataNodeFollowsItsRowsInOrderAndKnowsItsNode) {
   Subscribe();
   EXPECT_EQ(SubscribedTypes(), kDataNodeTypes);
   const std::vector<Norvex::Test::Subscription> made = Norvex::Test::Subscriptions();
   // In step with kDataNodeTypes: types 3, 4 and 24 are subscribed for the cluster. Row 34 is not,
   // although the own rows of the new capacity scheme are.
   const std::vector<bool> forCluster = {false, true, false, true, false, true};
   ASSERT_EQ(made.size(), forCluster.size());
   for (std::size_t i = 0; i < made.size(); ++i) {
      // Only the disk decommission row follows this host's own entries.
      const bool own = made[i].query.type == 34;
      EXPECT_EQ(made[i].query.flags, own ? 0x0A : 0x0B) << i;
      EXPECT_EQ(made[i].forCluster, forCluster[i]) << i;
      if (own) {
         EXPECT_EQ(std::memcmp(made[i].query.owner.bytes, QUARN_UUID_SELF.bytes, 16), 0);
      }
   }
   EXPECT_TRUE(provider->IsNorvexSubscribed());
   const QUARNUUID known = provider->GetSelfNodeUuid();
   EXPECT_EQ(std::memcmp(known.bytes, self.bytes, 16), 0);
   EXPECT_EQ(Lines("Initialize self node uuid: 5e1f0000-0000-0000-0000-00000000000a"), 1u);
}

TEST_F(NorvexSubscriptionsTest, TheNewCapacitySchemeAddsTheOwnDiskRows) {
   SetNewCapacityScheme(true);
   Subscribe();
   EXPECT_EQ(SubscribedTypes(), kNewCapacityTypes);
   for (const Norvex::Test::Subscription& s : Norvex::Test::Subscriptions()) {
      if (s.query.type == 16 || s.query.type == 15 || s.query.type == 7) {
         EXPECT_EQ(s.query.flags, 0x0A);
         EXPECT_TRUE(s.forCluster);
         EXPECT_EQ(std::memcmp(s.query.owner.bytes, QUARN_UUID_SELF.bytes, 16), 0);
      }
   }
}

TEST_F(NorvexSubscriptionsTest, WithQuarnDisabledNothingIsAskedOrMade) {
   UlkCtl::Quarn::SimHost::SetCluster(false, "", "");
   std::vector<std::string> calls;
   // Records directory calls of every kind, so the empty list shows that the provider decides
   // before it asks the directory anything.
   Norvex::Test::SetCallHook([&](const std::string& call) { calls.push_back(call); });
   Subscribe();
   EXPECT_TRUE(calls.empty());
   EXPECT_TRUE(SubscribedTypes().empty());
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

TEST_F(NorvexSubscriptionsTest, AWitnessNodeSubscribesNothingAndUnsubscribingOnlyClearsTheFlag) {
   SetNodeType(1);
   SetNewCapacityScheme(true);
   Subscribe();
   EXPECT_TRUE(SubscribedTypes().empty());
   // The flag says that subscribing has run, not that rows exist: here it is set with none made.
   EXPECT_TRUE(provider->IsNorvexSubscribed());
   std::vector<std::string> calls;
   Norvex::Test::SetCallHook([&](const std::string& call) { calls.push_back(call); });
   Unsubscribe();
   EXPECT_TRUE(calls.empty());
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

TEST_F(NorvexSubscriptionsTest, UnsubscribingUndoesWhatWasMadeWhateverChangedSince) {
   SetNewCapacityScheme(true);
   Subscribe();
   ASSERT_EQ(SubscribedTypes(), kNewCapacityTypes);
   // Worked out afresh, these settings would call for no rows and leave nine behind. Unsubscribing
   // therefore has to go by the record of what was made.
   SetNodeType(1);
   SetNewCapacityScheme(false);
   Unsubscribe();
   EXPECT_TRUE(SubscribedTypes().empty());
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

TEST_F(NorvexSubscriptionsTest, SubscribingAgainIsQuietAndUndoneOnce) {
   Subscribe();
   // The second call adds no duplicates and logs no error, and it isn't counted: one Unsubscribe
   // is enough to undo both.
   Subscribe();
   EXPECT_EQ(SubscribedTypes(), kDataNodeTypes);
   EXPECT_EQ(Lines("Error subscribing"), 0u);
   Unsubscribe();
   EXPECT_TRUE(SubscribedTypes().empty());
}

TEST_F(NorvexSubscriptionsTest, TheExitEndsEveryRowForGood) {
   SetNewCapacityScheme(true);
   Subscribe();
   ASSERT_EQ(SubscribedTypes(), kNewCapacityTypes);
   provider->EndDirectoryCallbacksForExit();
   EXPECT_TRUE(SubscribedTypes().empty());
   // After the exit a new attempt has to stay without effect, so no callback can start later.
   Subscribe();
   EXPECT_TRUE(SubscribedTypes().empty());
}

TEST_F(NorvexSubscriptionsTest, TheExitReturnsOnceAMembershipUpdateInFlightHasRunAndNeedsNoProviderLock) {
   Sim::EraseSetting("norvex.delivery");
   // Set before Subscribe, so that the first membership update is the one held.
   Norvex::Test::HoldNextDelivery(14);
   Subscribe();
   ASSERT_TRUE(Norvex::Test::WaitForHeldDelivery(10000));
   // A plug-in call that does not return keeps the provider lock while the process exits.
   std::promise<void> locked;
   std::promise<void> release;
   std::thread holder([&] {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      locked.set_value();
      release.get_future().wait();
   });
   // Makes sure the lock is taken before the exit begins; otherwise the exit could finish first
   // and prove nothing.
   locked.get_future().wait();
   // The lock is released further down, so an exit that needed it would hang here.
   provider->EndDirectoryCallbacksForExit();
   EXPECT_FALSE(Norvex::Test::HeldDeliveryRunning());
   // Neither the held update nor the closing status queued behind it enters the provider now.
   Norvex::Test::WaitForDeliveries();
   EXPECT_EQ(Lines("Membership update triggered"), 0u);
   EXPECT_TRUE(SubscribedTypes().empty());
   release.set_value();
   holder.join();
}

// A refresh or leave on another thread ended the membership row first and waits for the callback
// it found running: the exit's unsubscription of that row answers "not found" at once, and the
// exit still returns only once that callback has left the provider.
TEST_F(NorvexSubscriptionsTest, TheExitWaitsForACallbackWhoseRowAnotherUnsubscriptionEnded) {
   Sim::EraseSetting("norvex.delivery");
   std::promise<void> inside;
   std::promise<void> release;
   std::shared_future<void> released = release.get_future().share();
   std::once_flag releaseOnce;
   // Called from the log hook and again at the end of the test. Setting a promise twice throws, so
   // the flag lets one call through.
   auto releaseCallback = [&] { std::call_once(releaseOnce, [&] { release.set_value(); }); };
   std::atomic<bool> callbackHeld{false};
   // Blocks the callback inside the provider, on the thread that logs this line, until it is
   // released.
   Halvek::Ref<LineHook> hold = new LineHook("Membership update triggered", [&] {
      callbackHeld = true;
      inside.set_value();
      released.wait();
      callbackHeld = false;
   });
   std::atomic<bool> exitWaited{false};
   // The callback is let go when the exit reports that it is waiting, which proves that the exit
   // met it still running.
   Halvek::Ref<LineHook> exitWaiting = new LineHook("Waiting for 1 directory callbacks to leave the provider", [&] {
      exitWaited = true;
      releaseCallback();
   });
   Halvek::Service::AddLogSink(hold.GetPtr());
   Halvek::Service::AddLogSink(exitWaiting.GetPtr());
   Subscribe();
   ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
   // Needs its own thread because it waits for the held callback.
   std::thread unsubscriber([this] { Unsubscribe(); });
   const auto membershipRowGone = [] {
      const std::vector<int> types = SubscribedTypes();
      return std::find(types.begin(), types.end(), 14) == types.end();
   };
   // The exit may start once row 14 is gone, so that its own unsubscription of that row finds
   // nothing.
   EXPECT_TRUE(WaitBounded(membershipRowGone));
   // Starts as true, so the test can pass only if the exiting thread writes a false here.
   bool heldWhenTheExitReturned = true;
   std::thread exiting([&] {
      provider->EndDirectoryCallbacksForExit();
      heldWhenTheExitReturned = callbackHeld.load();
   });
   exiting.join();
   // Frees the callback even if the exit never waited, so the join below can't hang and the
   // failure is reported.
   releaseCallback();
   unsubscriber.join();
   // The hooks refer to locals of this test, so deliveries have to be over before the sinks are
   // removed and those locals end.
   Norvex::Test::WaitForDeliveries();
   Halvek::Service::RemoveLogSink(exitWaiting.GetPtr());
   Halvek::Service::RemoveLogSink(hold.GetPtr());
   EXPECT_TRUE(exitWaited.load());
   EXPECT_FALSE(heldWhenTheExitReturned);
}

TEST_F(NorvexSubscriptionsTest, AFailedRowIsLoggedAndLeftOutOfTheRecord) {
   // Cluster subscriptions are made for types 3, 4 and 24 in that order, so the second is type 4.
   Sim::SetSetting("norvex.NORVEX_SubscribeForCluster.at", "2");  // the disk row
   Subscribe();
   EXPECT_EQ(SubscribedTypes(), (std::vector<int>{14, 3, 29, 34, 24}));
   EXPECT_EQ(Lines("Error subscribing for disk updates: "), 1u);
   std::vector<std::string> calls;
   Norvex::Test::SetCallHook([&](const std::string& call) { calls.push_back(call); });
   Unsubscribe();
   // Five calls for the five rows that were made; the failed one must not be undone.
   EXPECT_EQ(calls.size(), 5u);
   EXPECT_TRUE(SubscribedTypes().empty());
}

TEST_F(NorvexSubscriptionsTest, AnUnknownNodeKeepsTheLastKnownUuid) {
   Subscribe();
   Unsubscribe();
   // The node's uuid was learned by the first Subscribe. When the query fails now, that value
   // stays and the rows are still made.
   Sim::SetSetting("norvex.NORVEX_GetSelfUUID", "1");
   Subscribe();
   EXPECT_EQ(Lines("Unable to get self node uuid: "), 1u);
   const QUARNUUID known = provider->GetSelfNodeUuid();
   EXPECT_EQ(std::memcmp(known.bytes, self.bytes, 16), 0);
   EXPECT_EQ(SubscribedTypes(), kDataNodeTypes);
}

} // namespace
