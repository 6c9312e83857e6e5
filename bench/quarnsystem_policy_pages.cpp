// One profile of 100,000 objects this node owns, read in pages of 1024: from the object-policy
// cache (GetAssociatedObjects) and, for the same pages, from a walk that fetches and decodes
// every POLICY entry. The counter s_per_page is the time of one page.
#include "BenchApp.h"
#include "NorvexEntryScopes.h"
#include "ObjectPolicyCache.h"
#include "ObjectStatusBits.h"
#include "PolicyPayloads.h"
#include "QuarnSystemExImpl.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kObjects = 100000;
// 100,000 objects fill 97 pages of this size and leave 672 for a 98th.
constexpr int kLimit = 1024;
constexpr int kWalkedPages = 5;  // a walk costs the same for every page: five show it

QUARNUUID Object(int n) {
   QUARNUUID uuid = Norvex::Test::UuidFromText("0b1ec700-0000-4000-8000-000000000000");
   for (int i = 0; i < 4; ++i) {
      // Writes n into the last four bytes, lowest byte last: n = 258 puts 1 in byte 14 and 2 in
      // byte 15. Each n therefore gives a different UUID.
      uuid.bytes[15 - i] = static_cast<uint8_t>(n >> (8 * i));
   }
   return uuid;
}

struct BenchDirectory {
   BenchDirectory() {
      // Set before StartBenchApp, which starts the application.
      Sim::SetSetting("norvex.delivery", "sync");
      StartBenchApp();
      const std::string payload = QuarnTest::PolicyPayload("gold", 7);
      for (int n = 0; n < kObjects; ++n) {
         Norvex::Test::PutEntry(QUARNUUID{}, QuarnObjectStatusBits::kPolicyEntryType, Object(n), QUARN_UUID_SELF,
                                payload);
      }
      object = new QuarnSystemExImpl("quarnSystemEx");
      ObjectPolicyCache::Get().EnsureInitialized();
      // The pool is in manual mode, so work queued during the setup runs only when asked. Running
      // it here keeps it out of the timed loops.
      Halvek::Service::GetApp()->GetThreadPool()->RunPending();
   }
   Halvek::Ref<QuarnSystemExImpl> object;
};

BenchDirectory& Directory() {
   // Built on the first call and kept for the whole process, so the three benchmarks share one
   // directory. Each calls Directory() before its loop to leave the setup untimed.
   static BenchDirectory* directory = new BenchDirectory();
   return *directory;
}

// Pages until the cache says there are no more (or `maxPages`); the number read.
int CachePages(int maxPages) {
   int pages = 0;
   // Unset for the first page; afterwards it carries the offset the previous result returned,
   // until that offset is -1.
   Halvek::Optional<int> start;
   while (pages < maxPages) {
      Halvek::Ref<Ostra::Quarn::Host::QuarnAssociatedObjectsResult> result;
      Directory().object->GetAssociatedObjects("gold", Halvek::Optional<int>(), start, kLimit, result);
      ++pages;
      benchmark::DoNotOptimize(result.GetPtr());
      if (result->offset == -1) {
         break;
      }
      start = result->offset;
   }
   return pages;
}

// The page at `first` (a position among the profile's objects) from a whole walk.
std::vector<std::string> WalkPage(int first) {
   std::vector<std::string> page;
   NORVEX_Query query{};
   query.type = QuarnObjectStatusBits::kPolicyEntryType;
   query.owner = QUARN_UUID_SELF;
   query.flags = NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
   int position = 0;
   QuarnNorvexUtil::FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, entry.Out());
   while (status == NORVEX_OK) {
      QuarnNorvexUtil::Decoded<QuarnRecords::QuarnConfigurationPolicyRecord> policy(
         QuarnRecords::kQuarnConfigurationPolicyAttributes);
      if (policy.DecodeAttributeList(entry, QuarnRecords::kQuarnConfigurationPolicyName) == EXPRMSH_OK) {
         const char* id = QuarnRecords::ReadAttributeText(policy.record, QuarnRecords::kBrimoProfileId);
         // The order of the tests matters: position advances for every "gold" entry, even those
         // before the page, and for no other. With first = 1024, positions 0 to 1023 are passed
         // over and 1024 to 2047 collected. A full page does not end the walk, so the remaining
         // entries are still fetched and decoded.
         if (id != nullptr && std::string(id) == "gold" && position++ >= first &&
             page.size() < static_cast<std::size_t>(kLimit)) {
            page.push_back(Norvex::Test::UuidToText(entry.Header().uuid));
         }
      }
      // The next call replaces the pointer in the slot, so the old one is kept here and freed once
      // a new entry has arrived. A status other than NORVEX_OK ends the walk without a free at
      // this point.
      NORVEX_EntryHeader* previous = *entry.Out();
      status = NORVEX_FindFullEntryByQuery(&query, 1, &exprDefaultAlloc, entry.Out());
      if (status == NORVEX_OK) {
         exprDefaultAlloc.free(&exprDefaultAlloc, previous);
      }
   }
   return page;
}

void BM_CacheAllPages(benchmark::State& state) {
   Directory();
   int pages = 0;
   for (auto _ : state) {
      // kObjects is only an upper bound on the pages; the cache's -1 offset is what normally ends
      // the pass.
      pages += CachePages(kObjects);
   }
   state.counters["pages"] = benchmark::Counter(pages / static_cast<double>(state.iterations()));
   // A rate would be pages per second; kInvert turns it into seconds per page, so 10 pages in 0.5
   // s show as 0.05.
   state.counters["s_per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CacheFirstPages(benchmark::State& state) {
   Directory();
   int pages = 0;
   for (auto _ : state) {
      // Stops after the first 5,120 objects, the same range the directory walk covers.
      pages += CachePages(kWalkedPages);
   }
   state.counters["s_per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DirectoryWalkFirstPages(benchmark::State& state) {
   Directory();
   int pages = 0;
   for (auto _ : state) {
      for (int page = 0; page < kWalkedPages; ++page) {
         // The pages start at 0, 1024, 2048, 3072 and 4096, and each call walks the whole
         // directory again from its beginning.
         benchmark::DoNotOptimize(WalkPage(page * kLimit));
         ++pages;
      }
   }
   state.counters["s_per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CacheAllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheFirstPages)->Unit(benchmark::kMillisecond);
// Fixed at two iterations because each makes five full walks: together they go through a million
// entries.
BENCHMARK(BM_DirectoryWalkFirstPages)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
