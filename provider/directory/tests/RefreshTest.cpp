/*
 * Drives the provider's refresh under its lock against a simulated host, then checks what it left
 * behind: subscriptions, dropped caches, queued notifications and a restored decommission entry.
 * Most tests set the simulator state first, call Refresh and read back log lines, daemon calls or
 * recorded writes. Notifications wait in a queue, so daemon calls are checked after RunAll.
 * Planted settings and persisted states are undone before the checks, as they live outside the
 * fixture.
 */
#include "DirectoryFixture.h"

#include "DecomRecordCodec.h"
#include "mosk/HostDaemon.h"

namespace {

using QuarnTest::DirectoryFixture;

class RefreshTest : public DirectoryFixture {
protected:
   void Refresh() {
      Locked([this] { provider->RefreshQuarnSystem(); });
   }
   // The records the host wrote into its own node decommission entry.
   static std::vector<NorvexDecomStateEntry> NodeDecomWrites() {
      // Filters the simulator's write log by entry type 24. A record that does not decode is left
      // out, so an empty result can also mean unreadable payloads.
      std::vector<NorvexDecomStateEntry> written;
      for (const auto& write : Norvex::Test::Writes()) {
         NorvexDecomStateEntry record;
         if ((write.header.type & NORVEX_ENTRY_TYPE_MASK) == 24 &&
             QuarnTest::UnmarshalDecomRecord(write.payload, record, nullptr)) {
            written.push_back(record);
         }
      }
      return written;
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
   // Counted after the cache is filled, so a higher number later can come only from the refresh.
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
   // Earlier daemon calls would otherwise add to the property updates counted below.
   Mosk::HostDaemon::Get().ClearCalls();
   Refresh();
   Refresh();
   // One entry per tag waits; the second refresh replaced each of the first one's.
   EXPECT_EQ(Lines("Queued one mosk notification"), 4u);
   EXPECT_EQ(Lines("The notification already exists: RefreshQuarnNetwork"), 1u);
   EXPECT_EQ(Lines("The notification already exists: config.quarnHostConfig"), 1u);
   // Besides the second refresh's node update, the first subscription's membership and node
   // callbacks ("Already enabled") replaced the runtime notification.
   EXPECT_EQ(Lines("The notification already exists: quarnRuntimeInfo"), 3u);
   RunAll();
   // Eight requests under the three tags other than RefreshQuarnDatastore (two, two and four) were
   // folded into one waiting item each.
   EXPECT_EQ(Mosk::HostDaemon::Get().GetCalls("updateQuarnProperty").size(), 3u);
   // The waiting datastore refresh and the node update's refresh ran once each; the storage
   // events of the two refreshes, the second replacing the first, added one.
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 3u);
   // Counted after RunAll, so replacements made while the queue ran are included.
   EXPECT_EQ(Lines("The notification already exists: RefreshQuarnDatastore"), 3u);
}

TEST_F(RefreshTest, ARefreshCanSkipTheDecommissionStateRestore) {
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "3", "5");
   // The state planted above would cause a write, so the empty list below shows that the setting
   // stopped it.
   Sim::SetSetting("ulkctl.autoRestoreDecomStateDisabled", "1");
   Refresh();
   Sim::EraseSetting("ulkctl.autoRestoreDecomStateDisabled");
   UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
   EXPECT_EQ(Lines("Skip decommission state restore"), 1u);
   EXPECT_TRUE(NodeDecomWrites().empty());
}

TEST_F(RefreshTest, ARefreshPutsThePersistedDecommissionStateBack) {
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "3", "5");
   Refresh();
   UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
   const std::vector<NorvexDecomStateEntry> writes = NodeDecomWrites();
   // Stops the test here when nothing was written, since writes[0] would then read past an empty
   // vector.
   ASSERT_EQ(writes.size(), 1u);
   // The planted "5" comes back as the major version, while the state and job type are stored as 6
   // and 2, which the log line spells out.
   EXPECT_EQ(writes[0].decomState, 6u);
   EXPECT_EQ(writes[0].decomJobType, 2u);
   EXPECT_EQ(writes[0].majorVersion, 5u);
   EXPECT_EQ(Lines("Restored host decommission state: Decommissioned, mode: Evacuate Quarn Data"), 1u);
   // The entry now matches: the next refresh writes nothing.
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "3", "5");
   Refresh();
   UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
   // The list covers both refreshes, so one record in total means the second added none.
   EXPECT_EQ(NodeDecomWrites().size(), 1u);
   EXPECT_EQ(Lines("Decom entry doesn't change, skip update"), 1u);
}

TEST_F(RefreshTest, ACopyThatCannotBeReadIsLoggedAndTheRefreshGoesOn) {
   UlkCtl::Quarn::SimHost::FailCall("GetPersistedDecomState", 1, "kivo.conf locked");
   Refresh();
   EXPECT_EQ(Lines("Failed to restore decommission state: kivo.conf locked"), 1u);
   EXPECT_TRUE(NodeDecomWrites().empty());
   // The subscriptions show that the refresh did its remaining work after the failed read.
   EXPECT_EQ(SubscribedTypes().size(), 6u);
}

TEST_F(RefreshTest, APluginRefreshFailureIsLoggedAndTheRefreshGoesOn) {
   // The last argument picks the exception type to raise; the message must reach the log
   // unchanged.
   UlkCtl::Quarn::SimHost::FailCall("Refresh", 1, "plug-in busy", "QuarnCtlException");
   Refresh();
   EXPECT_EQ(Lines("Failed to refresh QUARN info plug-in busy"), 1u);
   EXPECT_EQ(SubscribedTypes().size(), 6u);
}

TEST_F(RefreshTest, InitOnAHostWithQuarnDisabledLeavesNoSubscriptions) {
   Refresh();
   // Without subscriptions at this point the final check would pass without proving anything.
   ASSERT_EQ(SubscribedTypes().size(), 6u);
   UlkCtl::Quarn::SimHost::SetCluster(false, "", "");
   // Drops the configuration cached while the cluster was enabled, so Init cannot work from it.
   Locked([this] { provider->InvalidateHostConfigInfoCache(); });
   provider->Init();
   RunAll();
   EXPECT_TRUE(SubscribedTypes().empty());
}

} // namespace
