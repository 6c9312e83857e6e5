/*
 * Counts directory updates by entry kind, outcome and duration, and formats the counts as a text
 * table. KindOf gives the row for an entry type, Count picks the duration bucket through BucketOf,
 * and FormatHistogram later prints the rows that were used. The cells are relaxed atomics, so
 * counting needs no lock, but a table printed meanwhile may miss the newest updates.
 */
#include "CapacityUpdateStats.h"

#include "NorvexEntryRecords.h"

#include <cstdio>
#include <string>

namespace QuarnCapacity {

namespace {

// The positions must match the numbers KindOf returns.
const char* const kKindNames[CapacityUpdateStats::kKinds] = {"disk",   "diskStatus", "diskUsage", "healthStatus",
                                                            "node", "nodeDecomState"};
const char* const kOutcomeNames[CapacityUpdateStats::kOutcomes] = {"ok", "not found", "eoverflow"};

template <typename... Args>
void Append(std::string& text, const char* format, Args... args) {
   // Longer pieces are cut to 127 characters, so long lines are built from several calls.
   char piece[128];
   std::snprintf(piece, sizeof piece, format, args...);
   text += piece;
}

} // namespace

int CapacityUpdateStats::KindOf(std::uint8_t entryType) {
   switch (entryType) {
   case NorvexEntryTypes::kDiskStatus:
      return 1;
   case NorvexEntryTypes::kDiskUsage:
      return 2;
   case NorvexEntryTypes::kHealthStatus:
      return 3;
   case NorvexEntryTypes::kNode:
      return 4;
   case NorvexEntryTypes::kNodeDecomState:
      return 5;
   // Every type not listed above counts as "disk".
   default:
      return 0;
   }
}

// Bucket i takes durations up to and including 2^i: 3 and 4 go to bucket 2, 5 to bucket 3. Zero
// falls into bucket 0, and whatever exceeds the last limit into the final bucket.
int CapacityUpdateStats::BucketOf(std::int64_t duration100us) {
   for (int i = 0; i < kBuckets - 1; ++i) {
      if (duration100us <= (std::int64_t{1} << i)) {
         return i;
      }
   }
   return kBuckets - 1;
}

// Neither index is checked; the caller must keep both in range.
void CapacityUpdateStats::Count(int kind, int outcome, std::int64_t duration100us) {
   Cell& cell = _cells[kind][outcome];
   cell.counts[BucketOf(duration100us)].fetch_add(1, std::memory_order_relaxed);
   cell.used.store(true, std::memory_order_relaxed);
}

std::uint32_t CapacityUpdateStats::GetCount(int kind, int outcome, int bucket) const {
   return _cells[kind][outcome].counts[bucket].load(std::memory_order_relaxed);
}

std::string CapacityUpdateStats::FormatHistogram() const {
   std::string text;
   // The 40 characters span the two 20-wide name columns below, and each heading is 10 wide like
   // the counts, which keeps the columns aligned.
   Append(text, "\n%-40s", "NorvexUpdateHistoBuckets(100us)");
   for (int i = 0; i < kBuckets - 1; ++i) {
      Append(text, "<%-9u", 1u << i);
   }
   Append(text, "<%-9s\n", "infinite");
   for (int kind = 0; kind < kKinds; ++kind) {
      for (int outcome = 0; outcome < kOutcomes; ++outcome) {
         const Cell& cell = _cells[kind][outcome];
         if (!cell.used.load(std::memory_order_relaxed)) {
            continue;
         }
         Append(text, "%-20s%-20s", kKindNames[kind], kOutcomeNames[outcome]);
         for (int bucket = 0; bucket < kBuckets; ++bucket) {
            Append(text, "%-10u", cell.counts[bucket].load(std::memory_order_relaxed));
         }
         text += '\n';
      }
   }
   Append(text, "\nEoverflowCount: %-20u\n", GetOverflowCount());
   return text;
}

// Uses nothing but its arguments; the tracker gathers the numbers and appends this text to the
// histogram.
std::string CapacityUpdateStats::FormatCounts(std::uint32_t publications, std::uint32_t diskEntries,
                                              std::uint32_t groupEntries, std::size_t diskCache,
                                              std::size_t groupCache) {
   std::string text;
   Append(text, "\nPublishHostCapacity: %-20u\n", publications);
   Append(text, "\nDiskEntryCount: %-20u DiskGroupEntryCount: %-20u\n", diskEntries, groupEntries);
   Append(text, "\nDiskCacheCount: %-20lu DiskGroupCacheCount: %-20lu\n", diskCache, groupCache);
   return text;
}

} // namespace QuarnCapacity
