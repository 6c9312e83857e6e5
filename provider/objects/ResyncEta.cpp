// The time until a disk group's active resync data is in place, in three phases: resync writes
// fill the write buffer up to the elevator's start threshold, then the rest of the free buffer
// at what destaging leaves, then they run at their share of the destaging rate.
#include <cstdint>
#include <limits>

#include "NorvexEntryRecords.h"
#include "NorvexEntryScopes.h"
#include "SyncingObjectsSummary.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {
namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;
using Halvek::Service::kLogWarning;

Halvek::Service::Logger* Log() { return Halvek::Service::Logger::sDefaultLogger; }

struct GroupWriteStats {
   std::uint64_t recoveryWrite;  // R
   std::uint64_t totalWrite;     // T
   std::uint64_t bufferSize;     // S
   std::uint64_t bufferUsage;    // U
   std::uint64_t destage;        // D
};

// Fills stats only when both the lookup and the decoding succeed; a failure is logged, returns
// false and leaves stats unchanged.
bool ReadGroupWriteStats(const std::string& diskGroup, GroupWriteStats& stats) {
   NORVEX_Query query{};
   query.type = NorvexEntryTypes::kDiskStatus;
   query.uuid = UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(diskGroup);
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   QuarnNorvexUtil::FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, entry.Out());
   if (status != NORVEX_OK) {
      Log()->Log(kLogError, "Failed to find entry %1", ULK_ReturnStatusToString(status));
      return false;
   }
   QuarnNorvexUtil::Decoded<NorvexDiskStatus> record(kNorvexDiskStatusTable);
   ExprMshStatus decoded = record.Decode(entry, kNorvexDiskStatusName);
   entry.Reset();
   if (decoded != EXPRMSH_OK) {
      Log()->Log(kLogError, "Failed to find full entry %1", ULK_ReturnStatusToString(decoded));
      return false;
   }
   stats.recoveryWrite = record.record.dgAvgRecWriteBytesPerSec;
   stats.totalWrite = record.record.dgAvgTotalWriteBytesPerSec;
   stats.bufferSize = record.record.writeBufferSize;
   stats.bufferUsage = record.record.writeBufferUsage;
   stats.destage = record.record.dgAvgDataDestageBytesSec;
   Log()->Log(kLogInfo,
              "dgUUID: %1, dgAvgRecWriteBytesPerSec: %2, dgAvgTotalWriteBytesPerSec: %3, write buffer full "
              "(writeBufferUsage): %4, dgAvgDataDestageBytesSec: %5, writeBufferCapacity: %6",
              diskGroup, stats.recoveryWrite, stats.totalWrite, stats.bufferUsage, stats.destage, stats.bufferSize);
   return true;
}

// A percentage of the free room; values of 2^63 and above survive the conversion.
std::uint64_t ShareOfRoom(std::uint8_t percent, std::uint64_t room) {
   // 30 percent of 1000 gives 30000, then 300; a fraction is cut off.
   const std::uint64_t product = static_cast<std::uint64_t>(percent) * room;
   return static_cast<std::uint64_t>(static_cast<double>(product) * 0.01);
}

std::uint64_t ToUnsigned(float value) {
   constexpr float kLimit = 18446744073709551616.0f;  // 2^64
   // The negated test also sends NaN to the maximum. Converting NaN, or a value of 2^64 and above,
   // to an integer would be undefined; negative values become 0 below.
   if (!(value < kLimit)) {
      return std::numeric_limits<std::uint64_t>::max();
   }
   return value > 0.0f ? static_cast<std::uint64_t>(value) : 0;
}

// Keeps the largest estimate: groups at 40, 90 and 60 leave 90 in both fields. The line is a
// format whose %1 receives the new value.
void Raise(ResyncSummaryContext& context, std::uint64_t estimate, const char* line) {
   if (estimate > context.maxDiskGroupEta) {
      context.maxDiskGroupEta = estimate;
      context.activeEta = estimate;
      Log()->Log(kLogInfo, line, context.maxDiskGroupEta);
   }
}

} // namespace

void ComputeResyncEta(ResyncSummaryContext& context) {
   for (const auto& group : context.diskGroupBytes) {
      ComputeDiskGroupResyncEta(context, group.first, group.second);
   }
}

// Goes through the phases in order and stops at the one in which the bytes run out. The examples
// below use R = 100, T = 300, a destaging rate of 200, room = 10000 and phase percentages of 30
// and 70. The times come from integer divisions, so they are whole seconds, rounded down. A return
// without Raise leaves the context unchanged.
void ComputeDiskGroupResyncEta(ResyncSummaryContext& context, const std::string& diskGroup, std::uint64_t bytes) {
   GroupWriteStats stats{};
   if (!ReadGroupWriteStats(diskGroup, stats)) {
      return;
   }
   const std::uint64_t R = stats.recoveryWrite;
   const std::uint64_t T = stats.totalWrite;
   // Both are divisors further down, so a zero in either ends the calculation without an estimate.
   if (T == 0 || R == 0) {
      Log()->Log(kLogInfo,
                 "Resync not started for this group %1 bytes left to sync. dgAvgTotalWriteBytesPerSec %2 and "
                 "dgAvgRecWriteBytesPerSec  :%3",
                 bytes, T, R);
      return;
   }
   // Added as floats, so the sum cannot wrap: 100 / (100 + 300) gives 0.25.
   const float share = static_cast<float>(R) / (static_cast<float>(R) + static_cast<float>(T));
   Log()->Log(kLogInfo, "Resync bandwidth for DiskGroup %1 is %2", diskGroup, share);

   // A buffer used up to or beyond its size has no room, not a wrapped, enormous one.
   const std::uint64_t room = stats.bufferUsage < stats.bufferSize ? stats.bufferSize - stats.bufferUsage : 0;
   if (room == 0) {
      Log()->Log(kLogWarning, "Failed to get destaging rate for resync: %1. Skip phase3 cal", 0);
      return;
   }
   const std::uint64_t phase1Room = ShareOfRoom(context.wbUsedPhase1, room);
   const std::uint64_t phase2Room = ShareOfRoom(context.wbUsedPhase2, room);
   Log()->Log(kLogInfo, "writeBufferFree: %1, wbFreePhase1: %2, wbFreePhase2: %3", room, phase1Room, phase2Room);

   // 3000 / 300 gives 10 s. When the room is smaller than T this is 0, p1 is 0 too, and all bytes
   // go on to phase 2.
   const std::uint64_t t1 = phase1Room / T;
   Log()->Log(kLogInfo, "Time taken in phase1 %1", t1);
   const std::uint64_t p1 = R * t1;
   // Phase 1 takes 100 * 10 = 1000 bytes, so 800 would finish in it after 800 / 100 = 8 s. Past
   // this check p1 is at most bytes, and the subtraction below cannot wrap.
   if (p1 > bytes) {
      Log()->Log(kLogInfo, "Finished in phase 1 for DG: %1", diskGroup);
      Raise(context, bytes / R, "new ETA %1");
      return;
   }
   const std::uint64_t rest = bytes - p1;
   if (rest == 0) {
      Log()->Log(kLogInfo, "No bytes left to resyn in phase2 %1", 0);
      return;
   }
   // Resync's part of the destaging rate: 200 * 0.25 = 50.
   const std::uint64_t dR = ToUnsigned(static_cast<float>(stats.destage) * share);
   // The buffer gains 100 - 50 bytes each second, so 7000 last 140 s, in which 140 * 100 = 14000
   // resync bytes arrive. With equal rates the difference is 0 and cannot be a divisor, so dR
   // takes its place; it is nonzero then because R is.
   const std::uint64_t p2 = R != dR ? (phase2Room / (R - dR)) * R : (phase2Room / dR) * R;
   // With 6000 bytes in all, 5000 are left after phase 1, fewer than 14000, so the estimate is 10
   // + 5000 / 100 = 60 s.
   if (rest < p2) {
      Raise(context, t1 + rest / R, "new from phase2 %1");
      return;
   }
   const std::uint64_t rest3 = rest - p2;
   // Phase 2 works with a zero dR because R is nonzero; the division below does not.
   if (dR == 0) {
      Log()->Log(kLogWarning, "Failed to get destaging rate for resync: %1. Skip phase3 cal", 0);
      return;
   }
   Log()->Log(kLogInfo, "Destaging rate for resync %1", dR);
   Raise(context, t1 + rest3 / dR, "new phase3 ETA %1");
   Log()->Log(kLogInfo, "ETA calculation for dik group %1 DONE", diskGroup);
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
