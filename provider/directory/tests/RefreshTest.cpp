#include "DirectoryFixture.h"

namespace {

using QuarnTest::DirectoryFixture;

class RefreshTest : public DirectoryFixture {
protected:
   void Refresh() {
      Locked([this] { provider->RefreshQuarnSystem(); });
   }
};

TEST_F(RefreshTest, ARefreshFollowsTheDirectoryWhileQuarnIsEnabledAndLetsGoOtherwise) {
   Refresh();
   EXPECT_EQ(SubscribedTypes().size(), 6u);
   UlkCtl::Quarn::SimHost::SetCluster(false, "", "");
   Refresh();
   EXPECT_TRUE(SubscribedTypes().empty());
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

TEST_F(RefreshTest, ARefreshDropsBothCachesAndTellsTheLibrary) {
   Halvek::Ref<Nerra::QuarnSystemUlkProvider::DiskArray> disks = host.AllDisks();
   Locked([&] { provider->GetStorageInfoCached(disks.GetPtr()); });
   const std::size_t reads = UlkCtl::Quarn::SimHost::CountCalls("GetClusterInfo");
   Refresh();
   EXPECT_FALSE(provider->IsStorageInfoValid());
   EXPECT_GT(UlkCtl::Quarn::SimHost::CountCalls("GetClusterInfo"), reads);
   std::size_t hooks = 0;
   for (const Sim::Event& event : Sim::Events("ulkctl.util")) {
      hooks += event.text == "OnQuarnSystemRefresh" ? 1 : 0;
   }
   EXPECT_GE(hooks, 1u);
}

TEST_F(RefreshTest, TwoRefreshesInARowReplaceTheWaitingNotifications) {
   Refresh();
   Refresh();
   EXPECT_GE(Lines("The notification already exists: RefreshQuarnDatastore"), 1u);
   EXPECT_GE(Lines("The notification already exists: quarnRuntimeInfo"), 1u);
   const std::size_t before = DaemonCalls("refreshQuarnDatastore");
   RunAll();
   EXPECT_LE(DaemonCalls("refreshQuarnDatastore") - before, 2u);
}

TEST_F(RefreshTest, ARefreshCanSkipTheDecommissionStateRestore) {
   Sim::SetSetting("ulkctl.autoRestoreDecomStateDisabled", "1");
   Refresh();
   Sim::EraseSetting("ulkctl.autoRestoreDecomStateDisabled");
   EXPECT_EQ(Lines("Skip decommission state restore"), 1u);
}

TEST_F(RefreshTest, APluginRefreshFailureIsLoggedAndTheRefreshGoesOn) {
   UlkCtl::Quarn::SimHost::FailCall("Refresh", 1, "plug-in busy", "QuarnCtlException");
   Refresh();
   EXPECT_EQ(Lines("Failed to refresh QUARN info plug-in busy"), 1u);
   EXPECT_EQ(SubscribedTypes().size(), 6u);
}

TEST_F(RefreshTest, InitOnAHostWithQuarnDisabledLeavesNoSubscriptions) {
   Refresh();
   ASSERT_EQ(SubscribedTypes().size(), 6u);
   UlkCtl::Quarn::SimHost::SetCluster(false, "", "");
   Locked([this] { provider->InvalidateHostConfigInfoCache(); });
   provider->Init();
   RunAll();
   EXPECT_TRUE(SubscribedTypes().empty());
}

} // namespace
