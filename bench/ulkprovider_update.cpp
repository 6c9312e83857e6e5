// The configuration update of what the extended read gives back (16 interfaces, 100 datastores,
// 200 unicast agents of other clusters), beside that read alone: time, and the plug-in and
// host-daemon calls of one update, of which those that change something should be none.
#include "BenchApp.h"
#include "BenchUuids.h"
#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "mosk/HostDaemon.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPluginSim.h"
#include "ulkctl/QuarnUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;

// Times a configuration update whose input is the host's own extended read, and that read by
// itself. The fixture sets up one simulated host, and ReadBack turns its current state into an
// update request. Around each timed step the benchmarks clear the call records and then let
// CallCounts add up what was recorded, with timing paused. Pool work is drained by hand: before
// the update so that leftovers aren't charged to it, and after it so that the work it queued is.
const unsigned kClusters = 20;

// Sets only the address of the chosen family and leaves the other at its default.
Pellux::Quarn::QuarnIpAddress Group(const std::string& text, bool v6) {
   Pellux::Quarn::QuarnIpAddress address;
   address.isIpv6 = v6;
   if (v6) {
      address.ipv6 = Pellux::Network::Ipv6Address(text);
   } else {
      address.ipv4 = Pellux::Network::Ipv4Address(text);
   }
   return address;
}

struct UpdateHost {
   UpdateHost() {
      pool = StartBenchApp();
      host.AddDisks("h", 8, false);
      for (const char* name : {"17", "9", "38", "Kvb", "InTransitEncryption", "DpArchivalProtection"}) {
         Sim::SetSetting(std::string("ulkctl.feature.") + name, "1");
      }
      SimHost::SetCluster(true, Uuid(0, 1), Uuid(0, 2));
      std::vector<Pellux::Quarn::QuarnUlkNicConfig2> nics;
      for (int i = 0; i < 16; ++i) {
         nics.emplace_back("vmk" + std::to_string(i), Group("224.2.3.4", false), Group("ff19::2:3:4", true),
                           Group("224.1.2.3", false), Group("ff19::1:2:3", true), 23451, 12345, true, false);
      }
      SimHost::SetNicConfigs2(nics);
      SimHost::SetHostFaultDomainName("fd-bench");
      SimHost::HostConfig config = SimHost::GetHostConfig();
      for (unsigned i = 0; i < 100; ++i) {
         config.datastores.emplace_back(Uuid(1, i), "datastore-" + std::to_string(i), "", i == 0);
      }
      for (unsigned i = 0; i < 200; ++i) {
         UnicastAgentRecord agent;
         // Two agents in a row share a host UUID, which makes 100 hosts with two addresses each.
         // The 200 agents are dealt over 20 clusters, ten to each.
         agent.hostUuid = Uuid(3, i / 2);
         agent.address = "10.1." + std::to_string(i / 100) + "." + std::to_string(i % 100);
         agent.port = 12321;
         agent.clusterUuid = Uuid(2, i % kClusters);
         config.unicastAgents.push_back(agent);
      }
      config.archivalDatastoreUrl = "ds:///vmfs/volumes/archive/";
      SimHost::SetHostConfig(config);
      for (unsigned i = 0; i < kClusters; ++i) {
         // Uses the same bound as the agents' cluster numbers, so none of them names a cluster
         // without a status.
         Norvex::Test::SetClusterStatus(UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(Uuid(2, i)), 1);
      }
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
   }

   // What a client sends back: the read without the node UUID, which an update may not name.
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> ReadBack() {
      Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
      provider->GetConfig(config, false, true);
      // The cluster part is optional in the result, so it is checked before the node UUID is
      // removed.
      if (config->clusterInfo) {
         config->clusterInfo->nodeUuid.Unset();
      }
      return config;
   }

   // Stops when the pool is empty or when a round runs nothing, so work that stays pending can't
   // keep it looping.
   void RunPool() {
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
   }

   QuarnTest::SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
};

UpdateHost& Host() {
   static UpdateHost* bench = new UpdateHost();
   return *bench;
}

// Sums the recorded calls over all passes. Take is called once per pass and empties the records,
// and Report divides the sums by the number of iterations.
struct CallCounts {
   std::size_t plugin = 0;
   std::size_t changes = 0;
   std::size_t daemon = 0;
   std::map<std::string, std::size_t> changed;

   void Take() {
      for (const std::string& call : SimHost::GetCalls()) {
         ++plugin;
         if (SimHost::IsChangingCall(call)) {
            ++changes;
            // Groups calls by the text before the first space. A call without a space is kept
            // whole, because substr accepts npos as a length.
            ++changed[call.substr(0, call.find(' '))];
         }
      }
      daemon += Mosk::HostDaemon::Get().GetCalls().size();
      // Both records are emptied here, so the next Take doesn't count these calls a second time.
      Sim::ClearEvents();
      Mosk::HostDaemon::Get().ClearCalls();
   }

   void Report(benchmark::State& state) const {
      const double iterations = static_cast<double>(state.iterations());
      state.counters["plugin_calls"] = benchmark::Counter(static_cast<double>(plugin) / iterations);
      state.counters["changing_calls"] = benchmark::Counter(static_cast<double>(changes) / iterations);
      state.counters["daemon_calls"] = benchmark::Counter(static_cast<double>(daemon) / iterations);
      std::string label;
      for (const auto& entry : changed) {
         // The label shows totals, unlike the averaged counters: a call made 3 times in each of 10
         // iterations appears as x30.
         label += entry.first + "x" + std::to_string(entry.second) + " ";
      }
      state.SetLabel(label.empty() ? "no change" : label);
   }
};

void BM_UpdateOfReadBackConfig(benchmark::State& state) {
   UpdateHost& bench = Host();
   // The first read fills the caches, as the daemon's reads do before it sends an update.
   bench.ReadBack();
   CallCounts counts;
   for (auto _ : state) {
      state.PauseTiming();
      // Each update gets a freshly read request, made while timing is paused. The pool is drained
      // before the records are cleared, so that calls from work the read left behind are dropped
      // as well.
      Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config = bench.ReadBack();
      bench.RunPool();
      Sim::ClearEvents();
      Mosk::HostDaemon::Get().ClearCalls();
      state.ResumeTiming();
      bench.provider->Update(config.GetPtr(), Nerra::QuarnSystemProvider::Task());
      // The notifications the update queued are its work too.
      bench.RunPool();
      state.PauseTiming();
      counts.Take();
      state.ResumeTiming();
   }
   counts.Report(state);
}

// Times ReadBack as a whole, including the removal of the node UUID, and doesn't run the pool. The
// untimed first call keeps first-read work out of the figures.
void BM_GetConfigReadBack(benchmark::State& state) {
   UpdateHost& bench = Host();
   bench.ReadBack();
   CallCounts counts;
   for (auto _ : state) {
      state.PauseTiming();
      Sim::ClearEvents();
      Mosk::HostDaemon::Get().ClearCalls();
      state.ResumeTiming();
      benchmark::DoNotOptimize(bench.ReadBack().GetPtr());
      state.PauseTiming();
      counts.Take();
      state.ResumeTiming();
   }
   counts.Report(state);
}

// The read is registered ahead of the update, so in the usual order it runs on a host that no
// update has touched.
BENCHMARK(BM_GetConfigReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateOfReadBackConfig)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
