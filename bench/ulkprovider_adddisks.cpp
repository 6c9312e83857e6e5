// AddDisks of five disk groups of seven capacity disks each on a host with 500 disks: time, and
// the kernel-control plug-in and host-daemon calls one such request makes.
#include "BenchApp.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"

#include <benchmark/benchmark.h>

namespace {

// Times one AddDisks request for 5 flash and 35 hard disks, from posting its work item until the
// pool has nothing left to run. Before each request, with the timer paused, the simulated host is
// put back to its first disk list without mappings, and the recorded events and daemon calls are
// cleared. The request thus meets the same starting state in every iteration. The counters are
// read after the loop from what the simulator and the daemon have recorded.
constexpr int kFlashDisks = 100;
constexpr int kHardDisks = 400;

// Gives s0 to s4 and h0 to h34: five flash disks, and 35 hard disks, which is seven for each. The
// prefixes must be those that BenchHost passes to AddDisks.
std::vector<std::string> RequestedDisks() {
   std::vector<std::string> names;
   for (int i = 0; i < 5; ++i) {
      names.push_back("s" + std::to_string(i));
   }
   for (int i = 0; i < 35; ++i) {
      names.push_back("h" + std::to_string(i));
   }
   return names;
}

std::size_t DaemonCalls(const std::string& method) { return Mosk::HostDaemon::Get().GetCalls(method).size(); }

// The process has one provider, one disk manager and one host: made once for every run.
struct BenchHost {
   BenchHost() {
      pool = StartBenchApp();
      host.AddDisks("s", kFlashDisks, true);
      host.AddDisks("h", kHardDisks, false);
      // Taken once the disks are added and before a request has changed them, since every
      // iteration restores the host from this copy.
      initial = UlkCtl::Quarn::SimHost::GetDisks();
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
      disks = host.Disks(RequestedDisks());
   }

   QuarnTest::SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   std::vector<CtlDiskInfo> initial;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
   Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks;
};

void BM_AddDisksFiveGroupsOfSeven(benchmark::State& state) {
   // The library may call this function several times while it settles the iteration count; the
   // static keeps one host for all these calls, and it is never deleted.
   static BenchHost* bench = new BenchHost();
   Halvek::System::ThreadPool* pool = bench->pool;
   const std::vector<CtlDiskInfo>& initial = bench->initial;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider = bench->provider;
   Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks = bench->disks;

   std::size_t groups = 0;
   for (auto _ : state) {
      state.PauseTiming();
      UlkCtl::Quarn::SimHost::SetDisks(initial);
      UlkCtl::Quarn::SimHost::SetDiskMappings({});
      Sim::ClearEvents();
      Mosk::HostDaemon::Get().ClearCalls();
      Mosk::HostDaemon::Get().AddTask("task-bench");
      // The disk list has just been replaced underneath the manager, so a cached one from the
      // previous iteration must not be used.
      Quarnsvc::QuarnManagerImpl::GetInstance()->InvalidateDiskCache();
      Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask> task =
         new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask("task-bench");
      state.ResumeTiming();

      // The references are captured by value, so the work item itself keeps the provider, disks
      // and task alive until it has run.
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([provider, disks, task] {
         Halvek::Ref<Brask::Any> result;
         try {
            provider->AddDisks(disks.GetPtr(), task, result);
            Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
            task->SetSuccess(result.GetPtr());
         } catch (const Brask::MethodFault::Exception& e) {
            // The failure path refreshes the datastore too, and like the success path does so
            // before the task gets its final state.
            Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
            task->SetError(e.GetFault());
         }
      });
      // Work that runs can post more work, so the loop goes on until nothing is pending. It also
      // stops when a round runs nothing, which would otherwise repeat forever.
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
      groups = UlkCtl::Quarn::SimHost::GetDiskMappings().size();
   }

   state.counters["groupsBuilt"] = static_cast<double>(groups);
   state.counters["pluginCalls"] = static_cast<double>(UlkCtl::Quarn::SimHost::CountCalls());
   for (const char* operation : {"QueryDisks", "GetDiskMappings", "AddDiskMapping"}) {
      state.counters[std::string("plugin.") + operation] =
         static_cast<double>(UlkCtl::Quarn::SimHost::CountCalls(operation));
   }
   // The daemon's calls were cleared at the start of the last iteration, so these figures belong
   // to one request and not to the whole run.
   state.counters["daemonCalls"] = static_cast<double>(Mosk::HostDaemon::Get().GetCalls().size());
   for (const char* method : {"storageDeviceInfo", "updateProgress", "refreshQuarnDatastore", "setTaskState"}) {
      state.counters[std::string("daemon.") + method] = static_cast<double>(DaemonCalls(method));
   }
}

BENCHMARK(BM_AddDisksFiveGroupsOfSeven)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
