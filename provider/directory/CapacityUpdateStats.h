// Timing statistics of the capacity tracker's updates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QuarnCapacity {

// The tracker's timing statistics: six entry kinds by three outcomes, each a histogram of 16
// buckets of 100 us bounds 1, 2, 4 .. 16384 and beyond.
class CapacityUpdateStats {
public:
   static constexpr int kKinds = 6;
   static constexpr int kOutcomes = 3;
   static constexpr int kBuckets = 16;
   enum Outcome { kOk, kNotFound, kEoverflow };

   static int KindOf(std::uint8_t entryType);
   static int BucketOf(std::int64_t duration100us);
   void Count(int kind, int outcome, std::int64_t duration100us);
   void CountOverflow() { _overflowCount.fetch_add(1, std::memory_order_relaxed); }

   // The table and the overflow line of the printed text.
   std::string FormatHistogram() const;
   // The text's other count lines.
   static std::string FormatCounts(std::uint32_t publications, std::uint32_t diskEntries, std::uint32_t groupEntries,
                                   std::size_t diskCache, std::size_t groupCache);
   std::uint32_t GetOverflowCount() const { return _overflowCount.load(std::memory_order_relaxed); }
   std::uint32_t GetCount(int kind, int outcome, int bucket) const;

private:
   struct Cell {
      std::array<std::atomic<std::uint32_t>, kBuckets> counts{};
      std::atomic<bool> used{false};
   };
   std::array<std::array<Cell, kOutcomes>, kKinds> _cells;
   std::atomic<std::uint32_t> _overflowCount{0};
};

} // namespace QuarnCapacity
