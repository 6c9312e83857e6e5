// The host capacity record kept from the directory: a host with two disk groups, its use
// growing a little and a lot, a cache device turning unhealthy and the node being
// decommissioned. Every record the host publishes is printed.
#include "CapacityHost.h"
#include "HostCapacityTracker.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "sim/SimHost.h"

#include <cstdio>

namespace {

using QuarnTest::CapacityHost;

constexpr std::uint64_t kGiB = 1ull << 30;

// Holds the simulated host, the tracker and the application's pool. Members are built before the
// constructor body runs, so host and tracker exist before InitApp and must not need the
// application while being constructed.
struct Demo {
   Demo() {
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      pool = Halvek::Service::GetApp()->GetThreadPool();
      Halvek::Service::Logger::sDefaultLogger->SetLevel(3);
      host.TakeDirectory();
      // The values match the options that main prints: 3600 s, 10 % and 1048576 bytes.
      CapacityHost::SetPublicationOptions(3600, 10, 1048576);
   }

   // Runs the publication work and prints what it published, if anything.
   void Show(const char* what) {
      const std::uint32_t before = tracker.GetHostEntry()->GetPublicationCount();
      // Work that runs may queue more, hence the loop. The second condition ends it when what is
      // pending cannot run yet, such as a timer that is not due; without it the loop would spin
      // forever.
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
      // Compares the count and not the record, so publishing the same values again would still be
      // noticed.
      if (tracker.GetHostEntry()->GetPublicationCount() == before) {
         std::printf("%s: nothing published\n", what);
         return;
      }
      const UlkCtl::Quarn::NorvexHostCapacity c = host.StoredCapacity();
      std::printf("%s: published\n", what);
      const std::pair<const char*, std::uint64_t> fields[] = {
         {"capacity", c.capacity},
         {"capacityUsed", c.capacityUsed},
         {"logicalCapacity", c.logicalCapacity},
         {"logicalCapacityUsed", c.logicalCapacityUsed},
         {"dedupMetadata", c.dedupMetadata},
         {"diskLogicalFSOverhead", c.diskLogicalFSOverhead},
         {"diskBlkAttrOverhead", c.diskBlkAttrOverhead},
         {"transientCapacityUsed", c.transientCapacityUsed},
      };
      for (const auto& field : fields) {
         std::printf("  %-24s %20lu  (%.1f GiB)\n", field.first, field.second,
                     static_cast<double>(field.second) / kGiB);
      }
   }

   // put writes an entry to the directory and returns what Notify needs. It is evaluated as an
   // argument, so the entry is stored before the tracker hears of it. The publication itself waits
   // for the next Show.
   template <typename Put>
   void Change(Put put) {
      host.Notify(tracker, put());
   }

   CapacityHost host{CapacityHost::Uuid('n', 1), CapacityHost::Uuid('k', 1)};
   Halvek::System::ThreadPool* pool = nullptr;
   QuarnCapacity::HostCapacityTracker tracker;
};

} // namespace

int main() {
   Demo demo;
   CapacityHost& host = demo.host;
   const QUARNUUID cache[] = {CapacityHost::Uuid('c', 1), CapacityHost::Uuid('c', 2)};
   std::printf("== Host capacity ==\n");
   // Four disks x 1024 x 1048576 bytes = 4 x 2^30 bytes, which is the 4 GiB named in the text.
   std::printf("Options: publish after 3600 s, or when a value moves by more than 10 %% or more than\n"
               "disks x 1024 x 1048576 bytes (4 GiB for four disks).\n");
   std::printf("Two disk groups, each a cache device and two capacity disks of 1024 GiB, 100 GiB used each.\n");
   host.PutNode(0);
   for (int group = 0; group < 2; ++group) {
      host.PutCacheDevice(cache[group], 400 * kGiB);
      host.PutHealth(cache[group], 0);
      for (int i = 0; i < 2; ++i) {
         // group * 2 + i numbers the disks 0 to 3, so disks 0 and 1 belong to the first cache
         // device and 2 and 3 to the second.
         const QUARNUUID disk = CapacityHost::Uuid('d', static_cast<std::uint32_t>(group * 2 + i));
         host.PutHealth(disk, 0);
         host.PutDiskStatus(disk, 100 * kGiB, 90 * kGiB);
         host.PutDiskUsage(disk, 2 * kGiB, kGiB, kGiB / 2, 0);
         host.PutDisk(disk, cache[group], 1024 * kGiB, 1000 * kGiB, 0);
      }
   }
   // The entries above were stored without telling the tracker. This single status notice makes it
   // read them all from the directory.
   host.NotifyStatus(demo.tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   demo.Show("The tracker restores its caches from the directory");

   const QUARNUUID first = CapacityHost::Uuid('d', 0);
   // Raises the total use from 400 to 401 GiB. That is 0.25 % and less than 4 GiB, so neither
   // limit is crossed.
   demo.Change([&] { return host.PutDiskStatus(first, 101 * kGiB, 91 * kGiB); });
   demo.Show("Use grows by 1 GiB on one disk");
   // Brings the total to 480 GiB, 80 GiB or 20 % above the first 400, which crosses both limits.
   demo.Change([&] { return host.PutDiskStatus(first, 180 * kGiB, 170 * kGiB); });
   demo.Show("Use grows by 80 GiB on that disk");
   // This device serves disks 2 and 3, which hold 2048 of the 4096 GiB. Any value other than the 0
   // set during setup marks a change in health.
   demo.Change([&] { return host.PutHealth(cache[1], 0x10); });
   demo.Show("The second group's cache device turns unhealthy");
   demo.Change([&] { return host.PutNodeDecomState(3); });
   demo.Show("The node is being decommissioned");
   std::printf("\n");
   return 0;
}
