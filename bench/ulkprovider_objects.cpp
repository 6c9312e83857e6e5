// The scheduler statistics of 200 VMs x 10 objects x 3 components on 64 hosts, beside the same
// directory reads without the accounting; a full scan of 10,000 local objects beside a pass
// over 10 changed ones.
#include "BenchApp.h"
#include "NorvexEntryRecords.h"
#include "NorvexRecordEncoder.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnVexo.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPluginSim.h"
#include "ulkctl/QuarnUtil.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using UlkCtl::Quarn::QuarnUtil;

// Times the provider's object statistics and its local object scan against a simulated directory.
// One fixture, built on first use, stores 2,000 VM objects with their component records and 10,000
// objects owned by this host, and keeps the host and VM lists that the statistics query takes. The
// bare-read benchmark walks the same VM list and follows each object to its components by hand, so
// the two times can be compared. Scans are called directly, while the changed-object benchmark
// posts updates and then moves the clock and drains the pool itself.
constexpr int kVms = 200;
constexpr int kObjectsPerVm = 10;
constexpr int kComponents = 3;
constexpr int kHosts = 64;
constexpr int kLocalObjects = 10000;
constexpr int kChanged = 10;
constexpr std::uint64_t kReference = 100;
const char kOwnDomain[] = "fd000000-0000-0000-0000-0000000000aa";
const char kOtherDomain[] = "fd000000-0000-0000-0000-0000000000bb";

// Puts the kind in byte 0, the part in byte 12 and the index in bytes 13 to 15, high byte first,
// so ids stay distinct for indexes below 2^24 and parts below 256. Index 1999 (0x07CF) ends in 00
// 07 CF.
QUARNUUID Uuid(std::uint8_t kind, int index, int part = 0) {
   QUARNUUID uuid{};
   uuid.bytes[0] = kind;
   uuid.bytes[12] = static_cast<std::uint8_t>(part);
   uuid.bytes[13] = static_cast<std::uint8_t>(index >> 16);
   uuid.bytes[14] = static_cast<std::uint8_t>(index >> 8);
   uuid.bytes[15] = static_cast<std::uint8_t>(index);
   return uuid;
}

// Encodes an object's configuration as one node of kind 1 followed by an active component node for
// each pair, which holds the component's UUID and its fault domain. ReadComponent later picks out
// the component nodes by their kind.
std::string Payload(const std::vector<std::pair<QUARNUUID, std::string>>& components) {
   std::vector<Norvex::Test::VexoNode> nodes(1);
   nodes[0].kind = 1;
   for (const auto& c : components) {
      Norvex::Test::VexoNode node;
      node.kind = QUARNVEXO_NODE_COMPONENT;
      node.uuid = c.first;
      node.state = QUARNVEXO_COMPONENT_ACTIVE;
      node.faultDomainUuid = c.second;
      node.value = 1;
      nodes.push_back(node);
   }
   return Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", nodes, kReference);
}

struct BenchObjects {
   BenchObjects() {
      // The settings go in before the application and the provider are created, so both start with
      // them in place.
      Sim::SetSetting("norvex.delivery", "sync");
      Sim::SetSetting("ulkctl.stretchedCluster", "1");
      Sim::SetSetting("ulkctl.faultDomainId", kOwnDomain);
      pool = StartBenchApp();
      host.AddDisks("h", 2, false);
      self = Uuid(0x5e, 1);
      cluster = Uuid(0xc1, 1);
      Norvex::Test::SetSelfUuid(self);
      Norvex::Test::SetLocalCluster(cluster);
      UlkCtl::Quarn::SimHost::SetCluster(false, "", "");
      Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, provider);
      PutVmObjects();
      for (int i = 0; i < kLocalObjects; ++i) {
         // This host is the owner, which sets these entries apart from the VM objects. Each has
         // one component in the host's own fault domain and two in the other one.
         Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kVexoObject, Uuid(0x10, i), self,
                                Payload({{Uuid(0x11, i, 0), kOwnDomain},
                                         {Uuid(0x11, i, 1), kOtherDomain},
                                         {Uuid(0x11, i, 2), kOtherDomain}}));
      }
   }

   // Stores the VM objects and builds the matching request lists. The kind bytes keep the ids
   // apart: 0x20 for objects, 0x21 for components, 0x30 for VMs and 0x40 for hosts.
   void PutVmObjects() {
      hosts = new Brask::Array<std::string>();
      for (int h = 0; h < kHosts; ++h) {
         hosts->GetValues().push_back(QuarnUtil::QuarnUuidToString(Uuid(0x40, h)));
      }
      vms = new Brask::DataArray<Brask::KeyAnyValue>();
      NorvexTARSKObjectEntry used = QuarnTest::ZeroNorvexRecord<NorvexTARSKObjectEntry>();
      // Every component reports 2^30 bytes, so one encoded payload serves all 6,000 component
      // entries.
      used.physCapacityUsed = std::uint64_t{1} << 30;
      const std::string usedPayload = QuarnTest::EncodeNorvexRecord(used);
      for (int v = 0; v < kVms; ++v) {
         Halvek::Ref<Brask::Array<std::string>> objects = new Brask::Array<std::string>();
         for (int o = 0; o < kObjectsPerVm; ++o) {
            // Numbers the objects across all VMs: object 4 of VM 3 is 34, and the last one is
            // 1999.
            const int object = v * kObjectsPerVm + o;
            std::vector<std::pair<QUARNUUID, std::string>> components;
            for (int c = 0; c < kComponents; ++c) {
               const QUARNUUID component = Uuid(0x21, object, c);
               components.emplace_back(component, kOtherDomain);
               // The owner moves on by one host per component, so an object's three components lie
               // on three hosts: object 63 uses hosts 63, 0 and 1.
               Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kTarskObject, component,
                                      Uuid(0x40, (object + c) % kHosts), usedPayload);
            }
            // All VM objects belong to host 0 of the list and not to this host's own UUID.
            Norvex::Test::PutEntry(cluster, NorvexEntryTypes::kVexoObject, Uuid(0x20, object), Uuid(0x40, 0),
                                   Payload(components));
            objects->GetValues().push_back(QuarnUtil::QuarnUuidToString(Uuid(0x20, object)));
         }
         Halvek::Ref<Brask::KeyAnyValue> vm = new Brask::KeyAnyValue();
         vm->key = QuarnUtil::QuarnUuidToString(Uuid(0x30, v));
         // The value is stored under a general type; the bare-read benchmark casts it back to a
         // string array and relies on this being one.
         vm->value = objects.GetPtr();
         vms->Append(vm.GetPtr());
      }
   }

   // Runs the pool until nothing is pending. The second condition ends the loop when a round runs
   // nothing, since it would otherwise spin on work that stays pending.
   void RunAll() {
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
   }

   QuarnTest::SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
   Halvek::Ref<Brask::Array<std::string>> hosts;
   Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>> vms;
   QUARNUUID self{};
   QUARNUUID cluster{};
};

// Builds the fixture once and never deletes it. Callers fetch it before their timing loop, so the
// setup is not measured.
BenchObjects& Bench() {
   static BenchObjects* bench = new BenchObjects();
   return *bench;
}

void BM_QueryQuarnTovoStats(benchmark::State& state) {
   BenchObjects& bench = Bench();
   for (auto _ : state) {
      Halvek::Ref<Ostra::Quarn::Host::TovoStats> result;
      bench.provider->QueryQuarnTovoStats(bench.hosts.GetPtr(), bench.vms.GetPtr(), result);
      benchmark::DoNotOptimize(result->stats.data());
   }
   state.counters["objects"] = kVms * kObjectsPerVm;
}
BENCHMARK(BM_QueryQuarnTovoStats)->Unit(benchmark::kMillisecond);

// Adds one component's used capacity to the total behind context. Other nodes, and components
// whose record isn't found, add nothing and return the same 0.
int32_t ReadComponent(const QUARNVEXO_Node* node, void* context) {
   if (node->kind != QUARNVEXO_NODE_COMPONENT) {
      return 0;
   }
   NORVEX_Query query{};
   query.uuid = node->uuid;
   query.type = NorvexEntryTypes::kTarskObject;
   query.flags = 0x05;
   NORVEX_EntryHeader* entry = nullptr;
   if (NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &entry) == NORVEX_OK) {
      DecodedNorvexRecord<NorvexTARSKObjectEntry> record;
      record.Decode(entry);
      *static_cast<std::uint64_t*>(context) += record.Get().physCapacityUsed;
      // The entry came from exprDefaultAlloc and goes back to it, after the capacity has been read
      // from the decoded record.
      exprDefaultAlloc.free(&exprDefaultAlloc, entry);
   }
   return 0;
}

// The same look-ups, reads and decodings, without the block, the per-host map or the logging.
void BM_TheSameDirectoryReadsAlone(benchmark::State& state) {
   BenchObjects& bench = Bench();
   // Serves the configuration trees only; the directory entries are allocated and freed through
   // exprDefaultAlloc.
   const QUARNVEXO_Allocator allocator = {std::calloc, std::free};
   for (auto _ : state) {
      std::uint64_t bytes = 0;
      for (const Halvek::Ref<Brask::KeyAnyValue>& vm : bench.vms->GetValues()) {
         const auto* objects = static_cast<const Brask::Array<std::string>*>(vm->value.GetPtr());
         for (const std::string& object : objects->GetValues()) {
            NORVEX_Query query{};
            query.uuid = QuarnUtil::ConvertFromQuarnUuidStr(object);
            query.type = NorvexEntryTypes::kVexoObject;
            query.flags = 0x05;
            // An array of one passes as a pointer, while sizeof still gives the size of the whole
            // header.
            NORVEX_EntryHeader header[1];
            if (NORVEX_FindEntry(&query, 0, header, sizeof header) != NORVEX_OK) {
               continue;
            }
            NORVEX_EntryHeader* entry = nullptr;
            NORVEX_FindFullEntryByHeader(header, 0, &exprDefaultAlloc, 1, &entry);
            QUARNVEXO_Configuration* tree = nullptr;
            // The encoded configuration starts NORVEX_HEADER_SIZE bytes into the entry and is
            // entry->length bytes long.
            QUARNVEXO_UmshSingleConfiguration(&allocator, 0, reinterpret_cast<const char*>(entry) + NORVEX_HEADER_SIZE,
                                              entry->length, &tree);
            QUARNVEXO_TraverseConfiguration(tree, ReadComponent, &bytes);
            QUARNVEXO_DeallocConfiguration(tree);
            exprDefaultAlloc.free(&exprDefaultAlloc, entry);
         }
      }
      benchmark::DoNotOptimize(bytes);
   }
   state.counters["objects"] = kVms * kObjectsPerVm;
}
BENCHMARK(BM_TheSameDirectoryReadsAlone)->Unit(benchmark::kMillisecond);

void BM_FullScanOfLocalObjects(benchmark::State& state) {
   BenchObjects& bench = Bench();
   for (auto _ : state) {
      bench.provider->ScanLocalObjects();
   }
   state.counters["objects"] = kLocalObjects;
   // Shows the size of the provider's object set after the last scan, as a check on what the scan
   // produced.
   state.counters["fitness"] = static_cast<double>(bench.provider->GetObjectSet().size());
}
BENCHMARK(BM_FullScanOfLocalObjects)->Unit(benchmark::kMillisecond);

// Ten changes reported by the directory, evaluated by the pass the first one arms.
void BM_PassOverTenChangedObjects(benchmark::State& state) {
   BenchObjects& bench = Bench();
   // A full scan first, so the updates concern objects the provider has already gone over.
   bench.provider->ScanLocalObjects();
   std::vector<NORVEX_EntryHeader> headers(kChanged);
   for (int i = 0; i < kChanged; ++i) {
      headers[i] = NORVEX_EntryHeader{};
      // Steps of 997 spread the ten picks over the stored objects: 0, 997 and so on up to 8973,
      // which is below 10,000.
      headers[i].uuid = Uuid(0x10, i * 997);
      headers[i].owner = bench.self;
      headers[i].type = NorvexEntryTypes::kVexoObject;
   }
   for (auto _ : state) {
      for (const NORVEX_EntryHeader& header : headers) {
         bench.provider->PostLocalObjectUpdate(&header, NORVEX_OK);
      }
      // The clock counts microseconds, so this moves it by 2 s without waiting. RunAll then drains
      // the pool, so that one round's work doesn't run into the next.
      bench.pool->AdvanceClock(2000000);
      bench.RunAll();
   }
   state.counters["objects"] = kChanged;
}
BENCHMARK(BM_PassOverTenChangedObjects)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
