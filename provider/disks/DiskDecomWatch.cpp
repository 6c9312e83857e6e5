// The watch over this host's disk decommission entry while a removal runs: the inactivity
// timer that aborts a removal whose entry falls silent, and the 10 s tick that deletes an entry
// left failed or cleaning up, so that the disk can be removed again.
#include "QuarnSystemUlkProvider.h"

#include "DiskDecomEntryQuery.h"
#include "NorvexDecomStateEntry.h"
#include "PyQuarnCommonUtil.h"
#include "halvek/Exception.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

namespace {

constexpr std::int64_t kInactivityLimitUs = 1800000000;
constexpr std::int64_t kWatchPeriodUs = 10000000;
constexpr std::uint32_t kWatchStepSeconds = 10;
constexpr std::uint32_t kFailedLimitSeconds = 121;   // deleted once at least this much is counted
constexpr std::uint32_t kCleanupLimitSeconds = 600;  // deleted once more than this is counted
constexpr std::uint32_t kRemovalMayGoOn = 0x0bad0032;

// One provider per process: the counters belong to the process.
std::atomic<std::uint32_t> gCleanupSeconds{0};
std::atomic<std::uint32_t> gFailedSeconds{0};
std::atomic<bool> gCleanupSeen{false};

// What one tick decided.
enum class WatchOutcome { Continue, End };

} // namespace

void QuarnSystemUlkProvider::GetDiskDecomWatchCounters(std::uint32_t& cleanupSeconds, std::uint32_t& failedSeconds,
                                                       bool& cleanupSeen) {
   cleanupSeconds = gCleanupSeconds.load();
   failedSeconds = gFailedSeconds.load();
   cleanupSeen = gCleanupSeen.load();
}

void QuarnSystemUlkProvider::ResetDiskDecomWatchCounters() {
   gCleanupSeconds = 0;
   gFailedSeconds = 0;
   gCleanupSeen = false;
}

void QuarnSystemUlkProvider::RescheduleDiskDecomAbortTimer(std::int32_t status) {
   AutoLock<Mutex> guard(*_diskDecomTimerLock);
   switch (status) {
   case 0:
   case ULK_IS_ENABLED:
   case ULK_EOVERFLOW: {
      if (_diskDecomAbortTimer) {
         _diskDecomAbortTimer->Cancel();
         _diskDecomAbortTimer = nullptr;
      }
      Halvek::Ref<QuarnSystemUlkProvider> self(this);
      Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self] { self->DiskDecomAbortHandler(); }, kInactivityLimitUs,
                                                     _diskDecomAbortTimer);
      break;
   }
   case ULK_NOT_FOUND:
   case ULK_IS_DISABLED:
      _logger->Log(5, "Canceling timer");
      if (_diskDecomAbortTimer) {
         _diskDecomAbortTimer->Cancel();
         _diskDecomAbortTimer = nullptr;
      }
      break;
   default:
      break;
   }
}

void QuarnSystemUlkProvider::StartDiskDecomWatch() {
   AutoLock<Mutex> guard(*_diskDecomTimerLock);
   if (_diskDecomWatchTimer) {
      return;
   }
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self] { self->WatchDiskDecomEntry(); }, 0, _diskDecomWatchTimer);
}

void QuarnSystemUlkProvider::StopDiskDecomWatch() {
   AutoLock<Mutex> guard(*_diskDecomTimerLock);
   for (Halvek::Ref<Halvek::System::ScheduledItem>* item : {&_diskDecomWatchTimer, &_diskDecomAbortTimer}) {
      if (*item) {
         (*item)->Cancel();
         *item = nullptr;
      }
   }
}

// Applies the rules of a FAILED or CLEANUP entry; true when the entry is to be deleted.
static bool IsStaleDiskDecomEntry(const NorvexDecomStateEntry& record, Halvek::Service::Logger* logger) {
   bool stale = false;
   if (record.decomState == kDecomStateFailed) {
      if (record.errorCode == kRemovalMayGoOn) {
         logger->Log(5, "Error code set to allow removal, deleting NORVEX disk decom entry");
         stale = true;
      } else if (gCleanupSeen) {
         logger->Log(5, "The failed status changes from CLEANUP to FAILED, deleting NORVEX disk decom entry");
         stale = true;
      } else if (gFailedSeconds >= kFailedLimitSeconds) {
         logger->Log(5,
                     "Disk decom state is in FAILED for %1 seconds. Deleting long existing NORVEX disk decom entry",
                     gFailedSeconds.load());
         stale = true;
      }
      gFailedSeconds += kWatchStepSeconds;
   } else if (record.decomState == kDecomStateCleanup) {
      if (gCleanupSeconds > kCleanupLimitSeconds) {
         logger->Log(5,
                     "Disk decom state is in CLEANUP for %1 seconds. Deleting long existing NORVEX disk decom entry",
                     gCleanupSeconds.load());
         stale = true;
      }
      gCleanupSeen = true;
      gCleanupSeconds += kWatchStepSeconds;
   } else {
      QuarnSystemUlkProvider::ResetDiskDecomWatchCounters();
   }
   return stale;
}

// One look at the own entry. The watch lasts while an own entry exists: without one it ends,
// and the callback of the next entry written starts it again. An entry that does not decode is
// looked at again.
static WatchOutcome RunDiskDecomWatchTick(QuarnSystemUlkProvider& provider) {
   Halvek::Service::Logger* logger = provider.GetLogger();
   logger->Log(5, "Querying NORVEX disk decom entry");
   NORVEX_Query query;
   InitDiskDecomEntryQuery(query);
   NORVEX_EntryHeader* entry = nullptr;
   if (NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &entry) != NORVEX_OK || entry == nullptr) {
      return WatchOutcome::End;
   }
   struct EntryRelease {
      NORVEX_EntryHeader* entry;
      ~EntryRelease() { exprDefaultAlloc.free(&exprDefaultAlloc, entry); }
   } release{entry};
   NorvexDecomStateEntry record;
   if (DecodeNorvexDecomStateEntry(entry, record) != EXPRMSH_OK) {
      return WatchOutcome::Continue;
   }
   const bool stale = IsStaleDiskDecomEntry(record, logger);
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   if (!stale) {
      return WatchOutcome::Continue;
   }
   const std::string disk = UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(entry->uuid);
   if (!provider.WriteUnlessWaitsEnded([&disk] { UlkCtl::Quarn::QuarnUtil::DeleteDiskDecomEntry(disk); })) {
      // The watch of the next start looks at it again.
      logger->Log(4, "The service is stopping; the disk decommission entry of %1 is left as it is", disk);
   }
   return WatchOutcome::End;
}

void QuarnSystemUlkProvider::WatchDiskDecomEntry() {
   WatchOutcome outcome = WatchOutcome::End;
   // Nothing may cross the timer: any failure ends the watch, and a later callback starts it.
   try {
      outcome = RunDiskDecomWatchTick(*this);
   } catch (const Halvek::Throwable& e) {
      _logger->Log(3, "Disk decom entry watch ended: %1", e.GetMessage());
   } catch (const std::exception& e) {
      _logger->Log(3, "Disk decom entry watch ended: %1", e.what());
   } catch (...) {
      _logger->Log(3, "Disk decom entry watch ended: %1", "unknown exception");
   }
   AutoLock<Mutex> guard(*_diskDecomTimerLock);
   if (!_diskDecomWatchTimer) {
      return;  // stopped meanwhile
   }
   if (outcome == WatchOutcome::Continue) {
      try {
         Halvek::Ref<QuarnSystemUlkProvider> self(this);
         Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self] { self->WatchDiskDecomEntry(); }, kWatchPeriodUs,
                                                        _diskDecomWatchTimer);
         return;
      } catch (const Halvek::Throwable& e) {
         _logger->Log(3, "Disk decom entry watch ended: %1", e.GetMessage());
      }
   }
   ResetDiskDecomWatchCounters();
   _diskDecomWatchTimer = nullptr;
}

} // namespace Nerra
