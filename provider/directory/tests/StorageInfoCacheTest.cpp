/*
 * Checks when the provider's cached storage information is reused, read again or kept through a
 * disk removal. Each test starts with the cache invalid and fills it through Read, which holds the
 * provider's lock. Calls counted in the simulator show whether a read reached the plug-in, and a
 * hand-driven clock decides when the delayed refresh falls due.
 */
#include "ProviderFixture.h"

#include "ulkctl/QuarnPluginSim.h"

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::ProviderFixture;

class StorageInfoCacheTest : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      // Must follow the base set-up; it makes the first Read of a test a real one, whatever set-up
      // has cached.
      provider->InvalidateStorageInfo();
   }
   void Read(QuarnSystemUlkProvider::DiskArray* disks) {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*provider);
      provider->GetStorageInfoCached(disks);
   }
   static std::size_t ManagerReads() { return QuarnTest::SimDiskHost::DaemonDiskReads(); }
};

TEST_F(StorageInfoCacheTest, ReadsOnceUntilInvalidated) {
   Halvek::Ref<QuarnSystemUlkProvider::DiskArray> disks = host.AllDisks();
   Read(disks.GetPtr());
   EXPECT_TRUE(provider->IsStorageInfoValid());
   const std::size_t reads = UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings");
   Read(disks.GetPtr());
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings"), reads);
   provider->InvalidateStorageInfo();
   Read(disks.GetPtr());
   EXPECT_GT(UlkCtl::Quarn::SimHost::CountCalls("GetDiskMappings"), reads);
}

TEST_F(StorageInfoCacheTest, AnEmptyDaemonListArmsOneLaterRefreshThatReachesTheDaemon) {
   host.AddGroup("s0", {"h0"});
   Mosk::HostDaemon::Get().SetAnswer("storageSystem", "storageDeviceInfo", new Ostra::Host::StorageDeviceInfo());
   Halvek::Ref<QuarnSystemUlkProvider::DiskArray> empty = new QuarnSystemUlkProvider::DiskArray();
   // Each empty answer leaves the cache invalid, so all three reads go to the source, yet they
   // share one pending refresh.
   for (int i = 0; i < 3; ++i) {
      Read(empty.GetPtr());
      EXPECT_FALSE(provider->IsStorageInfoValid());
   }
   EXPECT_TRUE(provider->HasDiskRefreshPending());
   EXPECT_EQ(pool->GetPendingCount(), 1u);
   // The delay is 30 s: at 29,999,999 us nothing may run, and the one microsecond added later
   // makes it due.
   pool->AdvanceClock(30 * 1000000LL - 1);
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 0u);
   // The daemon lists the disks by now; the refresh reads them with the configuration it sends.
   host.Publish();
   pool->AdvanceClock(1);
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
   EXPECT_FALSE(provider->HasDiskRefreshPending());
}

TEST_F(StorageInfoCacheTest, ADecommissionInProgressKeepsTheCacheFromANewDiskEntry) {
   host.AddGroup("s0", {"h0", "h1"});
   Halvek::Ref<QuarnSystemUlkProvider::DiskArray> disks = host.AllDisks();
   Read(disks.GetPtr());
   // Starts false, so the test also fails if the hook never sees the removal call.
   bool validDuringRemoval = false;
   // The hook runs inside RemoveDisk, which is the only moment when the removal counts as in
   // progress.
   UlkCtl::Quarn::SimHost::SetCallHook([&](const std::string& called) {
      if (called == "RemoveDiskWithProgress") {
         provider->InvalidateStorageInfoCacheIfNoDecom();
         validDuringRemoval = provider->IsStorageInfoValid();
      }
   });
   Halvek::Ref<Brask::Any> result;
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, nullptr, result);
   // The hook refers to locals of this test and must be gone before they are.
   UlkCtl::Quarn::SimHost::SetCallHook(UlkCtl::Quarn::SimHost::CallHook());
   EXPECT_TRUE(validDuringRemoval);
}

TEST_F(StorageInfoCacheTest, WithoutADecommissionTheCacheGoesStale) {
   Halvek::Ref<QuarnSystemUlkProvider::DiskArray> disks = host.AllDisks();
   Read(disks.GetPtr());
   // The same call as in the removal test, but with no removal running it does invalidate.
   provider->InvalidateStorageInfoCacheIfNoDecom();
   EXPECT_FALSE(provider->IsStorageInfoValid());
}

} // namespace
