// QueryVmMetadata's all form over 10,000 HA_METADATA entries, without and with a datastore URL,
// against a bare walk that fetches and decodes the same entries, in one run: milliseconds per
// query (best of five) and the ratios to the bare walk.
#include "NorvexHAMetadata.h"
#include "VmMetadata.h"
#include "kestan/KestanSim.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Quarn::PyNorvexUtil::VmMetadataResultArray;

// Compares the metadata query with a plain walk over the same directory entries and checks the
// counts as well as the times. PutEntries stores the entries, split evenly between two containers,
// before anything is measured. BestMs then runs the walk, the full query and the query for one
// container, and keeps each one's fastest run. The exit code depends on the counts alone.
constexpr int kEntries = 10000;
const char kContainer[] = "quarn:0011223344556677-8899aabbccddeeff";
const char kOtherContainer[] = "quarn:1111111111111111-2222222222222222";

// The entry's UUID is also the VM's home directory name, with i in hexadecimal at its end. Entry 7
// lies in kOtherContainer as vm7.kcf with restart-priority=2; even numbers go to kContainer.
void PutEntries() {
   for (int i = 0; i < kEntries; ++i) {
      char home[40];
      std::snprintf(home, sizeof home, "0b000000-0000-4000-8000-%012x", i);
      const std::string vmId = std::string("[]/dalk/volumes/") + (i % 2 == 0 ? kContainer : kOtherContainer) + "/" +
                               home + "/vm" + std::to_string(i) + ".kcf";
      Kestan::SimHost::PutHaMetadata(Norvex::Test::UuidFromText(home), vmId + ";restart-priority=" +
                                                                           std::to_string(i % 5));
   }
}

struct BareWalk {
   size_t decoded = 0;
};

// Fetches, decodes and splits one entry, and counts it only after all steps succeed. A failure
// returns 1 and leaves the count short, which main turns into a failing exit code.
int DecodeOne(void* context, const NORVEX_EntryHeader* header) {
   QuarnNorvexUtil::FullEntry entry;
   if (NORVEX_FindFullEntryByHeader(header, 0, &exprDefaultAlloc, 1, entry.Out()) != NORVEX_OK) return 1;
   Quarn::PyNorvexUtil::DecodedHAMetadata record(Quarn::PyNorvexUtil::kNorvexHAMetadataTable);
   if (record.DecodeAttributeList(entry, Quarn::PyNorvexUtil::kHaMetadataRecordName) != EXPRMSH_OK) return 1;
   Quarn::PyNorvexUtil::SplitHaMetadata(Quarn::PyNorvexUtil::HaMetadataTextOf(record.record));
   ++static_cast<BareWalk*>(context)->decoded;
   return 0;
}

size_t Walk() {
   const NORVEX_Query query = Quarn::PyNorvexUtil::AllHaMetadataQuery();
   BareWalk walk;
   NORVEX_ForEachEntry(&query, DecodeOne, &walk, 0, 0, 0);
   return walk.decoded;
}

// The results are released on return, so the measured time includes freeing them.
size_t Query(const std::string& url) {
   Halvek::Ref<VmMetadataResultArray> results;
   Quarn::PyNorvexUtil::RetrieveAllMetadata(Halvek::Service::Logger::sDefaultLogger, url, results);
   return results->GetLength();
}

// Best of five, in milliseconds; `count` receives what one run returned.
double BestMs(const std::function<size_t()>& run, size_t& count) {
   // Larger than any real run, so the first measurement replaces it.
   double best = 1e30;
   for (int i = 0; i < 5; ++i) {
      // A steady clock never goes backwards, so changes to the system time can't distort a run.
      const auto start = std::chrono::steady_clock::now();
      count = run();
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      best = took.count() < best ? took.count() : best;
   }
   return best;
}

} // namespace

int main() {
   Halvek::Service::Logger::sDefaultLogger->SetLevel(3);
   Sim::SetSetting("norvex.delivery", "sync");
   PutEntries();
   size_t walked = 0, all = 0, narrowed = 0;
   BestMs(Walk, walked);  // warms the allocator and the directory's pages
   const double bare = BestMs(Walk, walked);
   const double allMs = BestMs([] { return Query(""); }, all);
   // This is the path as PutEntries writes it, without the leading brackets and up to the slash
   // after the container.
   const double narrowedMs = BestMs([] { return Query(std::string("/dalk/volumes/") + kContainer + "/"); }, narrowed);
   std::printf("HA_METADATA entries: %d\n", kEntries);
   std::printf("bare walk decoding every entry:      %8.2f ms (%zu entries)\n", bare, walked);
   std::printf("QueryVmMetadata, all form:           %8.2f ms (%zu results, x%.2f)\n", allMs, all, allMs / bare);
   std::printf("QueryVmMetadata, one datastore's:    %8.2f ms (%zu results, x%.2f)\n", narrowedMs, narrowed,
               narrowedMs / bare);
   // Succeeds when the walk and the full query each give 10,000 and the narrowed query gives
   // 5,000, however long they took.
   return walked == static_cast<size_t>(kEntries) && all == walked && narrowed == walked / 2 ? 0 : 1;
}
