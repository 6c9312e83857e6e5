// The resynchronisation summary over 10,000 objects with 3 resyncing components each, on 60
// disks in 12 disk groups, beside a bare walk that fetches, decodes and traverses the same
// trees. Times are per call in ms; the counter gives the DISK and DISK_STATUS look-ups per summary.
#include "SyncingCluster.h"
#include "VexoConfigAllocator.h"
#include "halvek/Logger.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace QuarnTest;

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kDisks = 60;
constexpr uint32_t kDisksPerGroup = 5;

struct BenchCluster {
   BenchCluster() {
      Sim::SetSetting("norvex.delivery", "sync");
      Sim::SetSetting("ulkctl.zephElevatorStartThreshold", "60");
      Halvek::Service::Logger::sDefaultLogger->SetLevel(3);
      for (uint32_t disk = 0; disk < kDisks; ++disk) {
         PutDisk(disk, disk / kDisksPerGroup, disk / kDisksPerGroup);
      }
      for (uint32_t group = 0; group < kDisks / kDisksPerGroup; ++group) {
         PutGroupWrites(group, GroupWrites{1000 + group, 2000, 1u << 30, 1u << 20, 4000});
      }
      for (uint32_t object = 0; object < kObjects; ++object) {
         std::vector<SyncingComponent> components(3);
         for (uint32_t place = 0; place < 3; ++place) {
            components[place].disk = (object * 3 + place * 7) % kDisks;
            components[place].bytes = 1000 + object % 97;
            components[place].suspended = (object + place) % 5 == 0;
         }
         PutObject(object, components);
      }
   }
};

BenchCluster& Cluster() {
   static BenchCluster* cluster = new BenchCluster();
   return *cluster;
}

int32_t CountNode(const QUARNVEXO_Node* node, void* context) {
   *static_cast<uint64_t*>(context) += node->bytesToSync;
   return 0;
}

int BareObject(void* context, const NORVEX_EntryHeader* header) {
   NORVEX_EntryHeader* entry = nullptr;
   if (NORVEX_FindFullEntryByHeader(header, 0, &exprDefaultAlloc, 1, &entry) != NORVEX_OK) {
      return 0;
   }
   QUARNVEXO_Configuration* tree = nullptr;
   if (QUARNVEXO_UmshSingleConfiguration(&VexoConfigAllocator, 0, reinterpret_cast<const char*>(entry) +
                                         NORVEX_HEADER_SIZE, entry->length, &tree) == NORVEX_OK) {
      QUARNVEXO_TraverseConfiguration(tree, CountNode, context);
      QUARNVEXO_DeallocConfiguration(tree);
   }
   exprDefaultAlloc.free(&exprDefaultAlloc, entry);
   return 0;
}

void BM_Summary(benchmark::State& state) {
   Cluster();
   // The only full-entry reads by query are the DISK and DISK_STATUS look-ups.
   size_t queries = 0;
   Norvex::Test::SetCallHook([&](const std::string& call) { queries += call == "NORVEX_FindFullEntryByQuery"; });
   size_t summaries = 0;
   for (auto _ : state) {
      Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult> result;
      Quarn::PyQuarnMOProviderUtil::QuerySyncingQuarnObjectsSummary(nullptr, result);
      benchmark::DoNotOptimize(result);
      ++summaries;
   }
   Norvex::Test::SetCallHook(Norvex::Test::CallHook());
   // 60 DISK look-ups (one per disk) and 12 DISK_STATUS look-ups (one per group) per summary.
   state.counters["entry_queries_per_call"] = static_cast<double>(queries) / static_cast<double>(summaries);
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareWalk(benchmark::State& state) {
   Cluster();
   for (auto _ : state) {
      uint64_t bytes = 0;
      NORVEX_Query query{};
      query.type = 13;
      query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
      NORVEX_ForEachEntry(&query, BareObject, &bytes, 0, 0, 0);
      benchmark::DoNotOptimize(bytes);
   }
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
