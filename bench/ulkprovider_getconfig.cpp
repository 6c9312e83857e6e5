// The extended configuration read on a large host (64 interfaces, 200 datastores, 100 or 1,000
// unicast agents in 50 sub-clusters) beside a cached basic read: time, and the kernel-control
// plug-in calls one read makes.
#include "BenchApp.h"
#include "BenchUuids.h"
#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "ulkctl/QuarnHostConfigSim.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;

// Times GetConfig on one simulated host that is built on first use and then shared by the
// benchmarks. Run reloads the datastores and agents for the requested size, makes one untimed
// read, and then loops over a cleared call record, a timed read and an untimed count of the calls.
// Because the host outlives each benchmark, SetAgents has to come before the measuring, or the
// lists of the previous size would still be in place.
Pellux::Quarn::QuarnIpAddress V4(const std::string& text) {
   Pellux::Quarn::QuarnIpAddress address;
   address.ipv4 = Pellux::Network::Ipv4Address(text);
   return address;
}

Pellux::Quarn::QuarnIpAddress V6(const std::string& text) {
   Pellux::Quarn::QuarnIpAddress address;
   address.isIpv6 = true;
   address.ipv6 = Pellux::Network::Ipv6Address(text);
   return address;
}

struct BenchHost {
   BenchHost() {
      StartBenchApp();
      host.AddDisks("s", 4, true);
      host.AddDisks("h", 12, false);
      for (const char* name : {"17", "9", "Kvb", "InTransitEncryption", "DpArchivalProtection", "DpRemoteProtection"}) {
         Sim::SetSetting(std::string("ulkctl.feature.") + name, "1");
      }
      SimHost::SetCluster(true, Uuid(0, 1), Uuid(0, 2));
      std::vector<Pellux::Quarn::QuarnUlkNicConfig2> nics;
      for (int i = 0; i < 64; ++i) {
         // The last argument is true for every fourth interface (vmk0, vmk4 and so on), 16 of the
         // 64.
         nics.emplace_back("vmk" + std::to_string(i), V4("224.2.3.4"), V6("ff19::2:3:4"), V4("224.1.2.3"),
                           V6("ff19::1:2:3"), 23451, 12345, true, i % 4 == 0);
      }
      SimHost::SetNicConfigs2(nics);
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
   }

   // Replaces both lists and keeps the rest of the host configuration, so it can be called again
   // on the shared host. The count must be at least 5, because agents / 5 is a divisor below.
   void SetAgents(int agents) {
      SimHost::HostConfig config = SimHost::GetHostConfig();
      config.datastores.clear();
      for (unsigned i = 0; i < 200; ++i) {
         // Even datastores get no cluster UUID. For odd i, i % 50 is odd too, so the other 100
         // datastores share 25 clusters.
         config.datastores.emplace_back(Uuid(1, i), "datastore-" + std::to_string(i), i % 2 ? Uuid(2, i % 50) : "",
                                        i == 0);
      }
      config.unicastAgents.clear();
      for (int i = 0; i < agents; ++i) {
         UnicastAgentRecord agent;
         // Five agents fall to each host UUID: 100 agents make 20 hosts, 1,000 make 200.
         agent.hostUuid = Uuid(3, static_cast<unsigned>(i % (agents / 5)));
         agent.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
         agent.port = 12321;
         agent.clusterUuid = Uuid(2, static_cast<unsigned>(i % 50));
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

void Run(benchmark::State& state, bool extended) {
   BenchHost& bench = Host();
   bench.SetAgents(static_cast<int>(state.range(0)));
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> warm;
   bench.provider->GetConfig(warm, true, false);
   std::size_t pluginCalls = 0;
   for (auto _ : state) {
      state.PauseTiming();
      // The tally adds CountCalls() after each read, so the record is emptied first; otherwise
      // earlier calls would be counted again.
      Sim::ClearEvents();
      state.ResumeTiming();
      // The reference is dropped at the end of the pass, when timing has resumed, so its release
      // is part of the measured time.
      Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
      bench.provider->GetConfig(config, false, extended);
      benchmark::DoNotOptimize(config.GetPtr());
      state.PauseTiming();
      pluginCalls += SimHost::CountCalls();
      state.ResumeTiming();
   }
   state.counters["plugin_calls_per_read"] =
      benchmark::Counter(static_cast<double>(pluginCalls) / static_cast<double>(state.iterations()));
}

void BM_GetConfigExtended(benchmark::State& state) { Run(state, true); }
void BM_GetConfigBasicCached(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_GetConfigExtended)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetConfigBasicCached)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
