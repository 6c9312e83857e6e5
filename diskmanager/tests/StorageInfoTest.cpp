/*
 * Tests how the manager builds its storage report and its disk query results from two sources: the
 * plug-in's records and the host's disk list. The list comes from the caller or, when that is
 * empty, from the daemon, and the number of daemon reads shows which was used. Disk states set in
 * the simulator must appear in the results without touching the caller's objects. The last test
 * follows the disk cache through a hit, a failed refresh and the retry on the next query.
 */
#include "DiskManagerFixture.h"

namespace {

using QuarnTest::DiskManagerFixture;
using QuarnTest::SimDiskHost;

class StorageInfoTest : public DiskManagerFixture {};

TEST_F(StorageInfoTest, NoGroupsReadsNoHostDisks) {
   Sim::SetSetting("ulkctl.autoClaim", "1");
   Halvek::Ref<Quarnsvc::StorageInfo> info;
   // Starts as the opposite of the expected value, so the check proves that the call wrote it.
   bool reschedule = true;
   // Without any group there are no disks to look up, so even a missing list causes no daemon
   // read.
   manager->GetStorageInfo(nullptr, info, reschedule);
   EXPECT_TRUE(info->autoClaim);
   EXPECT_EQ(info->diskMapping->GetLength(), 0u);
   EXPECT_EQ(info->diskMapInfo->GetLength(), 0u);
   EXPECT_FALSE(reschedule);
   EXPECT_EQ(SimDiskHost::DaemonDiskReads(), 0u);
}

TEST_F(StorageInfoTest, ChangesOnlyItsOwnCopiesOfTheCallersDisks) {
   host.AddDisk("s0", true);
   host.AddDisk("h0", false);
   host.AddDisk("h1", false);
   host.AddGroup("s0", {"h0", "h1"});
   Halvek::Ref<Quarnsvc::DiskArray> disks = host.AllDisks();
   // Index 1 is h0, in the order of adding. The caller's copy says off while the plug-in has it in
   // use, and for h1 it is the other way round.
   disks->GetValues()[1]->GetOperationalState()->GetValues() = {Ostra::Host::ScsiLun::STATE_OFF};
   std::vector<CtlDiskInfo> records = UlkCtl::Quarn::SimHost::GetDisks();
   records[2].state = 2;
   UlkCtl::Quarn::SimHost::SetDisks(records);

   Halvek::Ref<Quarnsvc::StorageInfo> info;
   bool reschedule = true;
   manager->GetStorageInfo(disks.GetPtr(), info, reschedule);

   ASSERT_EQ(info->diskMapping->GetLength(), 1u);
   const auto* mapping = info->diskMapping->GetValues()[0].GetPtr();
   ASSERT_EQ(mapping->nonSsd->GetLength(), 2u);
   // The plug-in's view wins for both disks: h0 in state 0 turns to OK, h1 in state 2 turns to
   // off.
   EXPECT_EQ(mapping->nonSsd->GetValues()[0]->GetOperationalState()->GetValues(),
             std::vector<std::string>{Ostra::Host::ScsiLun::STATE_OK});
   EXPECT_EQ(mapping->nonSsd->GetValues()[1]->GetOperationalState()->GetValues(),
             std::vector<std::string>{Ostra::Host::ScsiLun::STATE_OFF});
   EXPECT_EQ(mapping->nonSsd->GetValues()[0]->quarnDiskInfo->quarnUuid, "uuid-h0");
   // One capacity disk being off does not make the group count as unmounted.
   EXPECT_TRUE(info->diskMapInfo->GetValues()[0]->mounted);
   // The caller's list is as it was.
   EXPECT_EQ(disks->GetValues()[1]->GetOperationalState()->GetValues(),
             std::vector<std::string>{Ostra::Host::ScsiLun::STATE_OFF});
   EXPECT_EQ(disks->GetValues()[2]->GetOperationalState()->GetValues(),
             std::vector<std::string>{Ostra::Host::ScsiLun::STATE_OK});
   EXPECT_EQ(SimDiskHost::DaemonDiskReads(), 0u);
}

TEST_F(StorageInfoTest, EmptyHostListIsReadAndAnEmptyAnswerReschedules) {
   host.AddDisk("s0", true);
   host.AddDisk("h0", false);
   host.AddGroup("s0", {"h0"});
   // Has to follow the AddDisk calls, since each of them publishes the full list again.
   Mosk::HostDaemon::Get().SetAnswer("storageSystem", "storageDeviceInfo", new Ostra::Host::StorageDeviceInfo());
   Halvek::Ref<Quarnsvc::DiskArray> empty = new Quarnsvc::DiskArray();
   Halvek::Ref<Quarnsvc::StorageInfo> info;
   bool reschedule = false;
   manager->GetStorageInfo(empty.GetPtr(), info, reschedule);
   // The group exists but none of its disks can be found, so it is left out of the report and
   // another attempt is requested.
   EXPECT_TRUE(reschedule);
   EXPECT_EQ(info->diskMapping->GetLength(), 0u);
   EXPECT_EQ(SimDiskHost::DaemonDiskReads(), 1u);
}

TEST_F(StorageInfoTest, ReasonsGiveTheirErrors) {
   host.AddDisk("a", false, 3, 7);
   // Same state as the first disk but another reason: this one shows up as off in its operational
   // state and not as an error.
   host.AddDisk("b", false, 3, 6);
   host.AddDisk("c", true, 1, 0, true);
   Halvek::Ref<Quarnsvc::DiskResultArray> results;
   // No names and no host list means every disk, in the order of adding.
   manager->QueryDisksForQuarn({}, nullptr, results);
   ASSERT_EQ(results->GetLength(), 3u);
   auto* fourK = dynamic_cast<Ostra::Fault::QuarnFault*>(results->GetValues()[0]->error.GetPtr());
   ASSERT_NE(fourK, nullptr);
   EXPECT_EQ(fourK->faultMessage->GetValues()[0]->key, "ostra.hosts.quarnDiskOperation.diskIs4K");
   EXPECT_FALSE(results->GetValues()[1]->error);
   EXPECT_EQ(results->GetValues()[1]->disk->GetOperationalState()->GetValues(),
             std::vector<std::string>{Ostra::Host::ScsiLun::STATE_OFF});
   EXPECT_TRUE(results->GetValues()[2]->disk->ssd.GetValue());  // kept as the host reports it
}

TEST_F(StorageInfoTest, ValidCacheIsNotRefreshedAndAFailedRefreshIsRetried) {
   host.AddDisk("a", false);
   manager->RefreshDiskCache(false);
   manager->RefreshDiskCache(false);
   // The first call fills the cache and the second finds it valid, so the plug-in is queried once.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("QueryDisks"), 1u);
   // Fails just one call. The forced refresh uses it up without throwing and leaves the cache
   // invalid, so the query below refreshes again and succeeds.
   UlkCtl::Quarn::SimHost::FailCall("QueryDisks", 1, "gone");
   manager->RefreshDiskCache(true);
   EXPECT_FALSE(manager->IsDiskCacheValid());
   Halvek::Ref<Quarnsvc::DiskResultArray> results;
   manager->QueryDisksForQuarn({}, nullptr, results);
   EXPECT_EQ(results->GetLength(), 1u);
}

} // namespace
