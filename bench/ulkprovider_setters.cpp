// The datastore and unicast-agent setters with a request equal to what the plug-in holds (100 or
// 1,000 entries), beside the plug-in's list read alone: the reconciliation's own cost and growth.
#include "BenchApp.h"
#include "BenchUuids.h"
#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;

// Measures two provider setters and, for comparison, the plug-in reads of the same lists, on one
// host shared by the benchmarks. Run fills the plug-in with the requested number of entries, reads
// both lists back once, and hands them to the body on each timed pass together with the provider
// and the plug-in. The setter bodies pass a list straight back to the provider, while the other
// bodies ignore the lists and read from the plug-in again. Fill has to precede the read-back,
// since that is what makes the request match the plug-in's state.
struct BenchHost {
   BenchHost() {
      StartBenchApp();
      host.AddDisks("h", 4, false);
      SimHost::SetCluster(true, Uuid(0, 1), Uuid(0, 2));
      for (unsigned i = 0; i < 50; ++i) {
         // Covers the same 50 cluster UUIDs that Fill deals out with n % 50, so every agent's
         // cluster has a status.
         Norvex::Test::SetClusterStatus(UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(Uuid(2, i)), 1);
      }
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
   }

   // Clears both lists before filling them, so a run with 100 entries isn't left with those of a
   // larger one. Each agent gets its own host UUID, and only the first datastore has its last
   // argument true.
   void Fill(int entries) {
      SimHost::HostConfig config = SimHost::GetHostConfig();
      config.datastores.clear();
      config.unicastAgents.clear();
      for (int i = 0; i < entries; ++i) {
         const unsigned n = static_cast<unsigned>(i);
         config.datastores.emplace_back(Uuid(1, n), "datastore-" + std::to_string(i), "", i == 0);
         UnicastAgentRecord agent;
         agent.hostUuid = Uuid(3, n);
         // Splitting at 250 keeps each part within an address byte: agent 999 gets 10.0.3.249.
         agent.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
         agent.port = 12321;
         agent.clusterUuid = Uuid(2, n % 50);
         config.unicastAgents.push_back(agent);
      }
      SimHost::SetHostConfig(config);
   }

   QuarnTest::SimDiskHost host;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
};

BenchHost& Host() {
   static BenchHost* bench = new BenchHost();
   return *bench;
}

template <typename Body>
void Run(benchmark::State& state, Body body) {
   BenchHost& bench = Host();
   bench.Fill(static_cast<int>(state.range(0)));
   Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
   const std::vector<std::shared_ptr<Pellux::Quarn::QuarnDatastore>> datastores = plugin->GetDatastores();
   std::vector<UnicastAgentRecord> agents;
   plugin->GetUnicastAgents(agents, false);
   for (auto _ : state) {
      state.PauseTiming();
      Sim::ClearEvents();
      state.ResumeTiming();
      // The setters run with the provider's lock held. The list reads take it too, so both sides
      // of a comparison include the same locking cost.
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*bench.provider);
      body(*bench.provider, *plugin, datastores, agents);
   }
}

void BM_UpdateDatastoreConfigUnchanged(benchmark::State& state) {
   Run(state, [](Nerra::QuarnSystemUlkProvider& provider, Pellux::Quarn::QuarnInfo&, const auto& datastores,
                 const auto&) { provider.UpdateDatastoreConfig(datastores); });
}

void BM_GetDatastoresAlone(benchmark::State& state) {
   Run(state, [](Nerra::QuarnSystemUlkProvider&, Pellux::Quarn::QuarnInfo& plugin, const auto&, const auto&) {
      benchmark::DoNotOptimize(plugin.GetDatastores());
   });
}

void BM_UpdateUnicastAgentsUnchanged(benchmark::State& state) {
   Run(state, [](Nerra::QuarnSystemUlkProvider& provider, Pellux::Quarn::QuarnInfo&, const auto&,
                 const auto& agents) { provider.UpdateUnicastAgents(agents); });
}

void BM_GetUnicastAgentsAlone(benchmark::State& state) {
   Run(state, [](Nerra::QuarnSystemUlkProvider&, Pellux::Quarn::QuarnInfo& plugin, const auto&, const auto&) {
      // A new vector on each pass, so the timing includes allocating its storage.
      std::vector<UnicastAgentRecord> agents;
      plugin.GetUnicastAgents(agents, false);
      benchmark::DoNotOptimize(agents.data());
   });
}

// The two sizes differ tenfold, which shows the growth: about ten times the time means linear
// cost, about a hundred times means quadratic.
BENCHMARK(BM_UpdateDatastoreConfigUnchanged)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetDatastoresAlone)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateUnicastAgentsUnchanged)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetUnicastAgentsAlone)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
