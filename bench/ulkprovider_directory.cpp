// Changes of the host's own disk entries through the cluster directory, with the new capacity
// scheme on: what 1,000 changes cost and what they make of them (host-daemon calls, host
// capacity publications), and one disk-entry callback beside an empty callback.
#include "BenchApp.h"
#include "NorvexEntryRecords.h"
#include "NorvexRecordEncoder.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPluginSim.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds changed disk entries into the simulated directory and counts the daemon calls and capacity
// publications that follow, with the pool run either after each change or once after the whole
// burst. A second pair times the provider's disk-entry callback against an empty one called in the
// same way. The provider, pool and directory are made once and shared, so the counts are taken as
// differences and the pool is emptied before a benchmark ends. Settings and uuids are put in place
// before the provider is created.
constexpr int kDisks = 50;
constexpr int kChanges = 1000;

// The kind in byte 0 keeps disks, cache disk, host and cluster apart; the index fills the last two
// bytes, high byte first. Index 300 gives 1 and 44, and indexes stay distinct up to 65535.
QUARNUUID Uuid(std::uint8_t kind, int index) {
   QUARNUUID uuid{};
   uuid.bytes[0] = kind;
   uuid.bytes[14] = static_cast<std::uint8_t>(index >> 8);
   uuid.bytes[15] = static_cast<std::uint8_t>(index);
   return uuid;
}

// Running totals since the process began recording; callers subtract an earlier reading.
std::size_t DaemonCalls() { return Mosk::HostDaemon::Get().GetCalls().size(); }
std::size_t Publications() { return Sim::Events("ulkctl.hostCapacity").size(); }

// One provider following one directory, made once for every run.
struct BenchDirectory {
   BenchDirectory() {
      Sim::SetSetting("norvex.delivery", "sync");
      Sim::SetSetting("ulkctl.feature.NewCapacityApproach", "1");
      Sim::SetSetting("ulkctl.advopt.QUARN.hostCapacityUpdateTimeout", "600");
      Sim::SetSetting("ulkctl.advopt.QUARN.hostCapacityUpdateThreshold", "10");
      Sim::SetSetting("ulkctl.advopt.QUARN.hostCapacityUpdateAbsoluteValue", "100");
      pool = StartBenchApp();
      host.AddDisks("s", 2, true);
      host.AddDisks("h", 8, false);
      self = Uuid(0x5e, 1);
      cluster = Uuid(0xc1, 1);
      Norvex::Test::SetSelfUuid(self);
      Norvex::Test::SetLocalCluster(cluster);
      UlkCtl::Quarn::SimHost::SetCluster(true, "bench-cluster", "bench-node");
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
      {
         // The inner block ends the lock before the entries below are put, because synchronous
         // delivery calls into the provider from within PutEntry.
         Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
         provider->RefreshQuarnSystem();
      }
      // Gives all 50 disks their status, usage and health entries up front, so that later changes
      // concern the disk entry alone.
      for (int i = 0; i < kDisks; ++i) {
         Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kDiskStatus, Uuid(0xd1, i), self,
                                QuarnTest::EncodeNorvexRecord(QuarnTest::ZeroNorvexRecord<NorvexDiskStatus>()));
         Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kDiskUsage, Uuid(0xd1, i), self,
                                QuarnTest::EncodeNorvexRecord(QuarnTest::ZeroNorvexRecord<NorvexDiskUsage>()));
         Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kHealthStatus, Uuid(0xd1, i), self,
                                QuarnTest::EncodeNorvexRecord(QuarnTest::ZeroNorvexRecord<NorvexHealthStatusEntry>()));
      }
      // The health entry of the disk that ChangeDisk names as the ssdUuid of all the capacity
      // disks.
      Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kHealthStatus, Uuid(0xca, 1), self,
                             QuarnTest::EncodeNorvexRecord(QuarnTest::ZeroNorvexRecord<NorvexHealthStatusEntry>()));
      // Finishes the work that the setup posted, so it does not count towards the first benchmark.
      RunAll();
   }

   // Repeats because a work item may post another, and stops when a round runs nothing even though
   // something is still pending.
   void RunAll() {
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
   }

   // Capacity disks of one disk group, their capacity changing with every round.
   void ChangeDisk(int index, std::uint64_t round) {
      NorvexDiskEntry disk = QuarnTest::ZeroNorvexRecord<NorvexDiskEntry>();
      // Starts at 1 TiB and adds 64 GiB per round: round 1 gives 1088 GiB, round 2 gives 1152 GiB.
      // A new round therefore always makes a real change to the entry.
      disk.capacity = (std::uint64_t{1} << 40) + round * (std::uint64_t{1} << 36);
      disk.logicalCapacity = disk.capacity;
      disk.ssdUuid = Uuid(0xca, 1);
      Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kDisk, Uuid(0xd1, index), self,
                             QuarnTest::EncodeNorvexRecord(disk));
   }

   QuarnTest::SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
   QUARNUUID self{};
   QUARNUUID cluster{};
};

BenchDirectory& Bench() {
   static BenchDirectory* bench = new BenchDirectory();
   return *bench;
}

// range(0): 1 runs the pool after each change, 0 only after the whole burst.
void BM_ThousandOwnDiskEntryChanges(benchmark::State& state) {
   BenchDirectory& bench = Bench();
   const bool eachAlone = state.range(0) != 0;
   // Counts on across iterations, so within one call of this function no capacity is repeated.
   std::uint64_t round = 0;
   double daemonCalls = 0;
   double publications = 0;
   for (auto _ : state) {
      const std::size_t callsBefore = DaemonCalls();
      const std::size_t publicationsBefore = Publications();
      for (int change = 0; change < kChanges; ++change) {
         // 1,000 changes over 50 disks come to 20 per disk in one iteration, spread so that the
         // same disk returns after 50 changes.
         bench.ChangeDisk(change % kDisks, ++round);
         if (eachAlone) {
            bench.RunAll();
         }
      }
      // Handles the whole burst when range(0) is 0. It is inside the timed loop and ahead of the
      // second readings, so the cost and the counts include that work.
      bench.RunAll();
      daemonCalls += static_cast<double>(DaemonCalls() - callsBefore);
      publications += static_cast<double>(Publications() - publicationsBefore);
   }
   const double runs = static_cast<double>(state.iterations());
   state.counters["changes"] = kChanges;
   // The sums cover all iterations; dividing gives the average for one burst of 1,000 changes.
   state.counters["daemonCalls"] = daemonCalls / runs;
   state.counters["publications"] = publications / runs;
}
BENCHMARK(BM_ThousandOwnDiskEntryChanges)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

int EmptyCallback(void*, const NORVEX_EntryHeader*, std::uint32_t, QUARNUUID, NORVEX_Status) { return 0; }

// The callback the directory calls, through a pointer as the directory does.
template <NORVEX_ClusterEntryCallback Callback>
void RunCallback(benchmark::State& state) {
   BenchDirectory& bench = Bench();
   // Puts the entry that the header below names, so the callback is told of a disk the directory
   // really holds.
   bench.ChangeDisk(0, 1);
   bench.RunAll();
   NORVEX_EntryHeader header{};
   header.uuid = Uuid(0xd1, 0);
   header.owner = bench.self;
   header.revision = 1;
   header.type = NorvexEntryTypes::kDisk;
   // volatile forces a fresh load of the pointer for each call, so the compiler cannot know the
   // target and inline it; the empty callback would otherwise vanish.
   volatile NORVEX_ClusterEntryCallback callback = Callback;
   int calls = 0;
   for (auto _ : state) {
      benchmark::DoNotOptimize(callback(bench.provider.GetPtr(), &header, NORVEX_HEADER_SIZE, bench.cluster, 0));
      // The callback may post work, so the pool is emptied after every 256 calls to keep the queue
      // from growing. The timer is paused meanwhile: the figure covers the callback and not the
      // work it posts.
      if (++calls % 256 == 0) {
         state.PauseTiming();
         bench.RunAll();
         state.ResumeTiming();
      }
   }
   bench.RunAll();
}

void BM_DiskEntryCallback(benchmark::State& state) { RunCallback<&Nerra::QuarnSystemUlkProvider::NORVEXDiskEntryUpdate>(state); }
void BM_EmptyCallback(benchmark::State& state) { RunCallback<&EmptyCallback>(state); }
BENCHMARK(BM_DiskEntryCallback);
BENCHMARK(BM_EmptyCallback);

} // namespace

BENCHMARK_MAIN();
