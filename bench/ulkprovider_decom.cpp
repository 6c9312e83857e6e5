// The host's node decommission: one update of its entry by the object manager while a
// decommission waits (the directory callback, the heartbeat it posts and the progress pushed to
// the host daemon's maintenance task) against a bare unmarshal of the same entry, with 0, 1,000
// and 10,000 affected objects; the cluster-wide search over 64 nodes' entries against one read
// of the own entry.
#include "BenchApp.h"
#include "DecomRecordCodec.h"
#include "QuarnAsyncTask.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "norvex/NorvexTest.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Measures what an update of the node's own decommission entry costs while a decommission waits on
// a second thread, and next to it a bare unmarshal of the same payload. A second pair sets a
// cluster-wide state query over 64 entries against a read of the own entry. Payload makes the
// marshalled records that fill the directory and feed the unmarshal. The provider, pool and
// directory are shared, so the benchmarks that use the directory reset it first and fill it anew.
constexpr std::uint8_t kNodeDecomStateType = 24;
using Provider = Nerra::QuarnSystemProvider;

// Holds the names and, beside them, the char pointers that the record's list wants. The pointers
// lead into this object's own strings, so it must outlive their use, and a copy would still point
// into the source.
struct AffectedObjects {
   explicit AffectedObjects(int count) {
      for (int i = 0; i < count; ++i) {
         names.push_back("52" + std::to_string(100000 + i) + "-0000-0000-0000-000000000000");
      }
      // A separate loop, because names may move its strings while it grows; pointers taken during
      // the first loop could be left dangling.
      for (std::string& name : names) {
         items.push_back(&name[0]);
      }
   }
   std::vector<std::string> names;
   std::vector<char*> items;
};

// affected has to live until the record is marshalled, since the record merely borrows its
// pointers. The returned string holds the marshalled bytes and depends on neither.
std::string Payload(std::uint32_t state, int objects, std::uint32_t progress) {
   AffectedObjects affected(objects);
   NorvexDecomStateEntry record = QuarnTest::DecomRecord(state);
   record.decomJobType = 2;
   record.progress = progress;
   record.totalBytesToSync = 8ull << 30;
   record.bytesToSyncRemaining = 5ull << 30;
   record.affObjList.items = affected.items.data();
   record.affObjList.count = static_cast<std::uint32_t>(affected.items.size());
   return QuarnTest::MarshalDecomRecord(record);
}

void PutOwn(const std::string& payload) {
   Norvex::Test::PutEntry(QUARNUUID{}, kNodeDecomStateType, QUARN_UUID_SELF, QUARN_UUID_SELF, payload);
}

// Serves as the sign that the decommission has reached its wait: by then it has subscribed to
// entries of this type.
bool OwnEntrySubscribed() {
   for (const auto& subscription : Norvex::Test::Subscriptions()) {
      if (subscription.query.type == kNodeDecomStateType) {
         return true;
      }
   }
   return false;
}

// One provider on an enabled host with a manual pool; the directory answers on the caller's thread.
struct BenchHost {
   BenchHost() {
      pool = StartBenchApp();
      Sim::SetSetting("ulkctl.quarnEnabled", "1");
      Norvex::Test::SetSynchronousDelivery(true);
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
   }

   QuarnTest::SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
};

BenchHost& Bench() {
   static BenchHost* bench = new BenchHost();
   return *bench;
}

void BM_ObjectManagerUpdate(benchmark::State& state) {
   BenchHost& bench = Bench();
   Norvex::Test::Reset();
   // Set again after the reset, so the benchmark does not depend on the mode surviving it.
   Norvex::Test::SetSynchronousDelivery(true);
   Mosk::HostDaemon::Get().Reset();
   Mosk::HostDaemon::Get().AddTask("task-decom");
   Mosk::HostDaemon::Get().AddTask("emm-1", Mosk::kTaskRunning, "HostSystem.enterMaintenanceMode");
   const int objects = static_cast<int>(state.range(0));
   const std::string running = Payload(2, objects, 40);
   // Has to be in place before the thread below starts, because the decommission's own entry is
   // what sets off the scripted answer.
   Norvex::Test::ScriptObjectManager(kNodeDecomStateType, QuarnTest::EntryStateTrigger(1), {{0, running}});
   std::atomic<bool> done{false};
   Provider::Task task = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask("task-decom");
   // SetDecommissionState blocks while it waits, so it needs a thread of its own. An exception
   // that left the thread function would end the process, so it is caught, and done is set on
   // either outcome.
   std::thread decommission([&] {
      try {
         bench.provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task);
      } catch (...) {
      }
      done = true;
   });
   if (!Norvex::Test::WaitUntil(OwnEntrySubscribed)) {
      state.SkipWithError("the decommission never waited");
   }
   // Read once the decommission is waiting, so messages sent while it started are not counted as
   // reports.
   const std::size_t before = Mosk::HostDaemon::Get().GetCalls("setTaskDescription").size();
   for (auto _ : state) {
      // With synchronous delivery the directory callback runs inside this call; RunPending then
      // runs the work the callback posted, so both parts are timed.
      PutOwn(running);
      bench.pool->RunPending();
   }
   state.counters["objects"] = objects;
   // One progress message to the maintenance task per update.
   state.counters["reports"] = static_cast<double>(Mosk::HostDaemon::Get().GetCalls("setTaskDescription").size() -
                                                   before) /
                               static_cast<double>(state.iterations());
   // Ends the wait: the entry now has the finished state, no affected objects and progress 100.
   PutOwn(Payload(6, 0, 100));
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
   while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
   }
   if (done) {
      decommission.join();
   } else {
      decommission.detach();
   }
   // Work left in the shared pool would otherwise run inside the next benchmark's timing.
   while (bench.pool->GetPendingCount() > 0 && bench.pool->RunPending() > 0) {
   }
}
BENCHMARK(BM_ObjectManagerUpdate)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BareUnmarshal(benchmark::State& state) {
   const std::string payload = Payload(2, static_cast<int>(state.range(0)), 40);
   for (auto _ : state) {
      NorvexDecomStateEntry record;
      // Unmarshalling starts from a zeroed record, so no field holds a stray pointer when the
      // structure is freed.
      std::memset(&record, 0, sizeof record);
      benchmark::DoNotOptimize(ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable,
                                                           payload.data(), static_cast<std::uint32_t>(payload.size()),
                                                           kNorvexDecomStateEntryName, &record));
      // Frees what the unmarshal allocated, with the same allocator. It sits inside the loop, so
      // the measured time includes the freeing.
      ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   }
   state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BareUnmarshal)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void PutClusterOf64() {
   Norvex::Test::Reset();
   Norvex::Test::SetSynchronousDelivery(true);
   const std::string finished = Payload(6, 0, 100);
   // 63 other nodes and the own entry below make 64. The node number in the last byte keeps the
   // uuids apart.
   for (int node = 1; node <= 63; ++node) {
      QUARNUUID uuid;
      std::memset(&uuid, 0, sizeof uuid);
      uuid.bytes[0] = 0x4e;
      uuid.bytes[15] = static_cast<std::uint8_t>(node);
      Norvex::Test::PutEntry(QUARNUUID{}, kNodeDecomStateType, uuid, uuid, finished);
   }
   PutOwn(finished);
}

void BM_ClusterDecomStateOf64Nodes(benchmark::State& state) {
   BenchHost& bench = Bench();
   PutClusterOf64();
   for (auto _ : state) {
      // Set back in every iteration, so a result left from the previous query cannot pass for a
      // new one.
      Provider::HostDecommissionState clusterState = Provider::InProgress;
      bench.provider->GetClusterDecomState(clusterState);
      benchmark::DoNotOptimize(clusterState);
   }
}
BENCHMARK(BM_ClusterDecomStateOf64Nodes)->Unit(benchmark::kMicrosecond);

void BM_OwnEntryRead(benchmark::State& state) {
   BenchHost& bench = Bench();
   // The directory holds the same 64 entries as in the cluster-wide benchmark, so the two times
   // differ by the query and not by the directory's size.
   PutClusterOf64();
   for (auto _ : state) {
      NorvexDecomStateEntry record = QuarnTest::DecomRecord(0);
      benchmark::DoNotOptimize(bench.provider->FindDecomEntry(record));
   }
}
BENCHMARK(BM_OwnEntryRead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
