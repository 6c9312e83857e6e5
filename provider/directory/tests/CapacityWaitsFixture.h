// Capacity updates of new disks of this host, posted as the disk subscription posts them, and the
// directory waits they make for their disks' status entries.
#pragma once

#include "BoundedWait.h"
#include "DiskEntryFixture.h"

#include <vector>

namespace QuarnTest {

class CapacityWaitsFixture : public DiskEntryFixture {
protected:
   // Only a safety net on real time: every wait ends as soon as what it waits for has happened.
   static constexpr int kBoundMs = 5000;

   void PostUpdateOfNewDisk(const QUARNUUID& disk) {
      PutDiskEntry(disk, false);
      NORVEX_EntryHeader header{};
      header.uuid = disk;
      header.owner = self;
      header.type = kDiskEntryType;
      Callback(provider.GetPtr(), &header, 0, cluster);
   }
   // Disks whose status entries the object manager has not written yet.
   std::vector<QUARNUUID> PostUpdatesOfNewDisks(int count) {
      std::vector<QUARNUUID> disks;
      for (int i = 0; i < count; ++i) {
         QUARNUUID disk = Norvex::Test::UuidFromText("d15c0000-0000-0000-0000-000000000000");
         disk.bytes[15] = static_cast<std::uint8_t>(i + 1);
         PostUpdateOfNewDisk(disk);
         disks.push_back(disk);
      }
      return disks;
   }
   static bool WaitsInProgress(int count) {
      return Norvex::Test::WaitUntil([count] { return Norvex::Test::WaitsInProgress() >= count; }, kBoundMs);
   }
};

// The pool's own threads, on the virtual clock: no wait times out unless the test moves it.
class CapacityWaitThreadsFixture : public CapacityWaitsFixture {
protected:
   CapacityWaitThreadsFixture() { poolMode = "virtual-clock"; }
   void TearDown() override {
      // The waits still in progress go, so that the pool's threads can end.
      NORVEX_EndWaits();
      CapacityWaitsFixture::TearDown();
   }
};

} // namespace QuarnTest
