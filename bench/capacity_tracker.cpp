// One DISK_STATUS change of a host with 35 and with 500 capacity disks: through the tracker,
// which applies the difference to the disk's group and the host, and, side by side, the same
// directory read followed by recomputing the eight totals over every disk. Also a restore of
// 500 disks from the directory.
#include "BenchApp.h"
#include "CapacityHost.h"
#include "HostCapacityTracker.h"
#include "NorvexEntryInfo.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "sim/SimHost.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using QuarnTest::CapacityHost;

constexpr int kDisksPerGroup = 7;

struct BenchHost {
   explicit BenchHost(int disks) {
      host.TakeDirectory();
      for (int i = 0; i < disks; ++i) {
         const QUARNUUID cacheDevice = CapacityHost::Uuid('c', static_cast<std::uint32_t>(i / kDisksPerGroup));
         const QUARNUUID disk = CapacityHost::Uuid('d', static_cast<std::uint32_t>(i));
         if (i % kDisksPerGroup == 0) {
            host.PutCacheDevice(cacheDevice, 1 << 20);
            host.PutHealth(cacheDevice, 0);
         }
         host.PutHealth(disk, 0);
         host.PutDiskStatus(disk, 1000 + i, 500 + i);
         host.PutDiskUsage(disk, 10, 20, 30, 0);
         header = host.PutDisk(disk, cacheDevice, 1 << 30, 1 << 30, 0);
         disksInOrder.push_back(disk);
      }
      host.PutNode(0);
      // The last disk's status entry is the one that changes.
      header = host.PutDiskStatus(disksInOrder.back(), 1000, 500);
   }

   CapacityHost host{CapacityHost::Uuid('n', 1), CapacityHost::Uuid('k', 1)};
   std::vector<QUARNUUID> disksInOrder;
   NORVEX_EntryHeader header{};
};

struct Environment {
   Environment() {
      pool = StartBenchApp();
      // Nothing but the changes themselves makes a publication.
      CapacityHost::SetPublicationOptions(1000000000, 10, 1000000);
   }
   // A fresh directory holding a host of this many disks.
   std::unique_ptr<BenchHost> Host(int disks) { return std::unique_ptr<BenchHost>(new BenchHost(disks)); }
   Halvek::System::ThreadPool* pool = nullptr;
};

Environment& Env() {
   static Environment* environment = new Environment();
   return *environment;
}

void BM_TrackerDiskStatusChange(benchmark::State& state) {
   std::unique_ptr<BenchHost> bench = Env().Host(static_cast<int>(state.range(0)));
   QuarnCapacity::HostCapacityTracker tracker;
   bench->host.NotifyStatus(tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   Env().pool->RunPending();
   for (auto _ : state) {
      bench->host.Notify(tracker, bench->header);
   }
   Env().pool->RunPending();
   state.counters["disks"] = static_cast<double>(tracker.DiskCacheCount());
}
BENCHMARK(BM_TrackerDiskStatusChange)->Arg(35)->Arg(500)->Unit(benchmark::kMicrosecond);

// The other way: keep every disk's values and add them all up again after each change; the
// publication check is the same.
void BM_RecomputeDiskStatusChange(benchmark::State& state) {
   std::unique_ptr<BenchHost> bench = Env().Host(static_cast<int>(state.range(0)));
   struct Disk {
      QuarnCapacity::CapacityValues values{};
      bool healthy = true;
      QUARNUUID group{};
   };
   std::map<QUARNUUID, Disk, QuarnCapacity::QuarnUuidLess> disks;
   for (const QUARNUUID& uuid : bench->disksInOrder) {
      Disk& disk = disks[uuid];
      disk.values = {1u << 30, 1u << 30, 0, 1000, 500, 10, 20, 30};
   }
   const QUARNUUID changed = bench->header.uuid;
   const QUARNUUID cluster = bench->host.Cluster();
   auto hostEntry = std::make_shared<QuarnCapacity::HostCapacityCacheEntry>();
   for (auto _ : state) {
      QuarnCapacity::CapacityValues& totals = hostEntry->values;
      QuarnCapacity::NorvexDiskStatusInfo info;
      info.RetrieveFullEntry(bench->header, cluster);
      Disk& disk = disks[changed];
      disk.values[QuarnCapacity::kCapacityUsed] = info.capacityUsed;
      disk.values[QuarnCapacity::kLogicalCapacityUsed] = info.logicalCapacityUsed;
      totals = QuarnCapacity::CapacityValues{};
      for (const auto& entry : disks) {
         if (!entry.second.healthy) {
            continue;
         }
         for (std::size_t i = 0; i < QuarnCapacity::kCapacityMemberCount; ++i) {
            totals[i] += entry.second.values[i];
         }
      }
      hostEntry->CheckAndPublishHostCapacityEntry(cluster, disks.size());
   }
   Env().pool->RunPending();
   state.counters["disks"] = static_cast<double>(disks.size());
}
BENCHMARK(BM_RecomputeDiskStatusChange)->Arg(35)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_Restore(benchmark::State& state) {
   std::unique_ptr<BenchHost> bench = Env().Host(static_cast<int>(state.range(0)));
   QuarnCapacity::HostCapacityTracker tracker;
   for (auto _ : state) {
      bench->host.NotifyStatus(tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   }
   Env().pool->RunPending();
   state.counters["disks"] = static_cast<double>(tracker.DiskCacheCount());
}
BENCHMARK(BM_Restore)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
