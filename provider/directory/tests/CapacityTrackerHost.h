// The host most tracker tests start from: two disk groups, restored and published once.
#pragma once

#include "CapacityTrackerFixture.h"

#include <cstdio>
#include <string>

namespace QuarnTest {

// The published order: capacity, used, logical, logical used, dedup metadata, file-system
// overhead, block-attribute overhead, transient use.
inline std::string CapacityText(const UlkCtl::Quarn::NorvexHostCapacity& v) {
   char text[200];
   std::snprintf(text, sizeof text, "%lu %lu %lu %lu %lu %lu %lu %lu", v.capacity, v.capacityUsed, v.logicalCapacity,
                 v.logicalCapacityUsed, v.dedupMetadata, v.diskLogicalFSOverhead, v.diskBlkAttrOverhead,
                 v.transientCapacityUsed);
   return text;
}

class CapacityTrackerHostTest : public CapacityTrackerFixture {
protected:
   static QUARNUUID C(std::uint32_t n) { return CapacityHost::Uuid('c', n); }
   static QUARNUUID D(std::uint32_t n) { return CapacityHost::Uuid('d', n); }
   static constexpr const char* kBaseCapacity = "3000 400 3300 440 30 5 7 9";

   void SetUp() override {
      CapacityTrackerFixture::SetUp();
      host.PutNode(0);
      c1 = host.PutCacheDevice(C(1), 400);
      c2 = host.PutCacheDevice(C(2), 400);
      d1 = host.PutDisk(D(1), C(1), 1000, 1100, 10);
      host.PutDiskStatus(D(1), 100, 110);
      host.PutDiskUsage(D(1), 1, 2, 3, 0);
      for (const QUARNUUID& device : {C(1), C(2), D(1), D(2)}) {
         host.PutHealth(device, 0);
      }
      d2 = host.PutDisk(D(2), C(2), 2000, 2200, 20);
      host.PutDiskStatus(D(2), 300, 330);
      host.PutDiskUsage(D(2), 4, 5, 6, 0);
      host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
      RunAll();
      ASSERT_EQ(Publications(), 1u);
      ASSERT_EQ(CapacityText(LastPublished()), kBaseCapacity);
      log->Clear();
   }

   // The host's totals now, published or not.
   std::string Current() { return CapacityText(tracker->GetHostEntry()->GetHostCapacity()); }

   NORVEX_EntryHeader c1{}, c2{}, d1{}, d2{};
};

} // namespace QuarnTest
