#include "DirectoryFixture.h"

#include "ulkctl/QuarnUtil.h"

#include <cstring>
#include <future>
#include <thread>

namespace {

using QuarnTest::DirectoryFixture;

class NorvexSubscriptionsTest : public DirectoryFixture {};

const std::vector<int> kDataNodeTypes = {14, 3, 29, 4, 34, 24};
const std::vector<int> kNewCapacityTypes = {14, 3, 29, 4, 34, 24, 16, 15, 7};

TEST_F(NorvexSubscriptionsTest, ADataNodeFollowsItsRowsInOrderAndKnowsItsNode) {
   Subscribe();
   EXPECT_EQ(SubscribedTypes(), kDataNodeTypes);
   const std::vector<Norvex::Test::Subscription> made = Norvex::Test::Subscriptions();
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
   SetNodeType(1);
   SetNewCapacityScheme(false);
   Unsubscribe();
   EXPECT_TRUE(SubscribedTypes().empty());
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

TEST_F(NorvexSubscriptionsTest, SubscribingAgainIsQuietAndUndoneOnce) {
   Subscribe();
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
   Subscribe();
   EXPECT_TRUE(SubscribedTypes().empty());
}

TEST_F(NorvexSubscriptionsTest, TheExitReturnsOnceAMembershipUpdateInFlightHasRunAndNeedsNoProviderLock) {
   Sim::EraseSetting("norvex.delivery");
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
   locked.get_future().wait();
   provider->EndDirectoryCallbacksForExit();
   EXPECT_FALSE(Norvex::Test::HeldDeliveryRunning());
   // Neither the held update nor the closing status queued behind it enters the provider now.
   Norvex::Test::WaitForDeliveries();
   EXPECT_EQ(Lines("Membership update triggered"), 0u);
   EXPECT_TRUE(SubscribedTypes().empty());
   release.set_value();
   holder.join();
}

TEST_F(NorvexSubscriptionsTest, AFailedRowIsLoggedAndLeftOutOfTheRecord) {
   Sim::SetSetting("norvex.NORVEX_SubscribeForCluster.at", "2");  // the disk row
   Subscribe();
   EXPECT_EQ(SubscribedTypes(), (std::vector<int>{14, 3, 29, 34, 24}));
   EXPECT_EQ(Lines("Error subscribing for disk updates: "), 1u);
   std::vector<std::string> calls;
   Norvex::Test::SetCallHook([&](const std::string& call) { calls.push_back(call); });
   Unsubscribe();
   EXPECT_EQ(calls.size(), 5u);
   EXPECT_TRUE(SubscribedTypes().empty());
}

TEST_F(NorvexSubscriptionsTest, AnUnknownNodeKeepsTheLastKnownUuid) {
   Subscribe();
   Unsubscribe();
   Sim::SetSetting("norvex.NORVEX_GetSelfUUID", "1");
   Subscribe();
   EXPECT_EQ(Lines("Unable to get self node uuid: "), 1u);
   const QUARNUUID known = provider->GetSelfNodeUuid();
   EXPECT_EQ(std::memcmp(known.bytes, self.bytes, 16), 0);
   EXPECT_EQ(SubscribedTypes(), kDataNodeTypes);
}

} // namespace
