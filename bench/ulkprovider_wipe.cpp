// The secure wipe on a simulated host: the status query over 256 disks beside the same
// stand-in calls made bare, and one 30 s poll of 8 wipe tasks of 8 disks each, which holds the
// provider's lock for its whole run.
#include "BenchApp.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "WipeDiskInfoCache.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "ulkctl/DiskLunApi.h"

#include <benchmark/benchmark.h>

namespace {

namespace SimLun = UlkCtl::Storage::SimLun;

constexpr int kQueriedDisks = 256;
constexpr int kTasks = 8;
constexpr int kDisksPerTask = 8;

std::vector<std::string> DiskNames(const std::string& prefix, int count) {
   std::vector<std::string> names;
   for (int i = 0; i < count; ++i) {
      names.push_back(prefix + std::to_string(i));
   }
   return names;
}

struct BenchHost {
   BenchHost() {
      pool = StartBenchApp();
      host.AddDisks("q", kQueriedDisks, false);
      host.AddDisks("w", kTasks * kDisksPerTask, false);
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
      queried = new Brask::Array<std::string>(DiskNames("q", kQueriedDisks));
      // Every queried disk was wiped before and its device reports the finished sanitize.
      for (const std::string& name : queried->GetValues()) {
         SimLun::ScriptProgress(name, {{5, 100, 0}});
         Nerra::WipeDiskInfoCache::GetInstance()->AddOrUpdate(name);
      }
      // Eight wipes that keep running, so that every poll reports all of them.
      for (int t = 0; t < kTasks; ++t) {
         std::vector<std::string> names;
         for (int d = 0; d < kDisksPerTask; ++d) {
            names.push_back("w" + std::to_string(t * kDisksPerTask + d));
            SimLun::ScriptProgress(names.back(), {{3, 0, 0}, {2, 40, 60}});
         }
         const std::string taskId = "wipe-" + std::to_string(t);
         Mosk::HostDaemon::Get().AddTask(taskId);
         Halvek::Ref<Brask::Array<std::string>> array = new Brask::Array<std::string>(names);
         provider->IssueWipeDisk(array.GetPtr(), new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask(taskId));
      }
   }

   QuarnTest::SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
   Halvek::Ref<Brask::Array<std::string>> queried;
};

BenchHost& Bench() {
   static BenchHost* bench = new BenchHost();
   return *bench;
}

void BM_QueryWipeDiskStatus256(benchmark::State& state) {
   BenchHost& bench = Bench();
   for (auto _ : state) {
      benchmark::DoNotOptimize(bench.provider->QueryWipeDiskStatus(bench.queried.GetPtr()));
   }
   Sim::ClearEvents();
}

// The plug-in's disk query and the two sanitize reads per disk, without the provider around them.
void BM_BareStandInCalls256(benchmark::State& state) {
   BenchHost& bench = Bench();
   Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
   for (auto _ : state) {
      std::vector<CtlDiskInfo> disks;
      plugin->QueryDisks(bench.queried->GetValues(), disks, false);
      for (const std::string& name : bench.queried->GetValues()) {
         Pellux::Storage::Lun::LunSanitizeSupport support = 0;
         Pellux::Storage::Lun::LunSanitizeProgress progress;
         benchmark::DoNotOptimize(UlkCtl::Storage::DiskLunApi::GetSanitizeSupport(name, support));
         benchmark::DoNotOptimize(UlkCtl::Storage::DiskLunApi::GetSanitizeProgress(name, progress));
      }
   }
   Sim::ClearEvents();
}

// One poll as the timer runs it: the provider's lock is held from its start to its end.
void BM_WipePollEightTasksOfEight(benchmark::State& state) {
   BenchHost& bench = Bench();
   for (auto _ : state) {
      bench.pool->AdvanceClock(30000000);
   }
   Sim::ClearEvents();
}

} // namespace

BENCHMARK(BM_QueryWipeDiskStatus256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareStandInCalls256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WipePollEightTasksOfEight)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
