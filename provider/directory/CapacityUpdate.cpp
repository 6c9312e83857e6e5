// A disk's capacity change reaches the host daemon as a datastore refresh, once the disk's
// status entry is in the directory (or three waits for it failed). Once the exit has ended the
// directory waits, a capacity update waits for nothing and posts nothing.
#include "QuarnSystemUlkProvider.h"

#include "NorvexEntryRecords.h"
#include "PoolBlockingScope.h"
#include "PyQuarnCommonUtil.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

namespace {

constexpr int kMaxStatusEntryWaits = 3;
constexpr int kStatusEntryWaitSeconds = 10;
constexpr std::int64_t kStatusEntryRetryDelayUs = 5;
// Each update's waits hold a pool thread: fewer of them than the threads the pool's blocking
// bracket adds wait at once, so that the other work keeps threads; the rest queue. An update
// keeps its slot through its retries, so that the ones queued later wait behind all its waits.
constexpr int kConcurrentCapacityUpdates = Halvek::System::ThreadPool::kMaxBlockingThreads / 2;

Quarn::PyQuarnCommonUtil::AppWorkQueue& CapacityUpdates() {
   // Never destroyed: work of it may run until the process ends.
   static auto* queue = new Quarn::PyQuarnCommonUtil::AppWorkQueue("quarn.CapacityUpdates", kConcurrentCapacityUpdates);
   return *queue;
}

bool IsZeroUuid(const QUARNUUID& uuid) {
   for (std::uint8_t byte : uuid.bytes) {
      if (byte != 0) {
         return false;
      }
   }
   return true;
}

bool WaitsForStatusEntry(std::uint32_t status, const QUARNUUID& disk) {
   return status == static_cast<std::uint32_t>(ULK_OK) && !IsZeroUuid(disk);
}

NORVEX_Query StatusEntryQuery(const QUARNUUID& disk) {
   NORVEX_Query query{};
   query.uuid = disk;
   query.type = NorvexEntryTypes::kDiskStatus;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE_WAIT;
   return query;
}

// A look-up on the directory's callback thread: it asks for no remote wait.
bool StatusEntryIsThere(const QUARNUUID& disk) {
   NORVEX_Query query = StatusEntryQuery(disk);
   query.flags &= ~NORVEX_QUERY_REMOTE_WAIT;
   NORVEX_EntryHeader header{};
   return NORVEX_FindEntry(&query, 0, &header, sizeof header) == NORVEX_OK;
}

} // namespace

void QuarnSystemUlkProvider::QueueDiskEntryUpdateWork(std::uint32_t status, const QUARNUUID& disk, bool invalidate) {
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   const Halvek::Functor<void> work = [self, status, disk, invalidate] {
      self->DiskEntryUpdateWork(status, disk, invalidate);
   };
   // An update whose status entry is there already waits for nothing: it needs no slot, and does
   // not queue behind the updates that wait.
   if (WaitsForStatusEntry(status, disk) && !StatusEntryIsThere(disk)) {
      CapacityUpdates().ScheduleWorkItem(work);
   } else {
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper(work);
   }
}

void QuarnSystemUlkProvider::DiskEntryUpdateWork(std::uint32_t status, const QUARNUUID& disk, bool invalidate) {
   if (invalidate) {
      InvalidateStorageInfoCacheIfNoDecom();
   }
   PostCapacityUpdate(status, disk);
}

bool QuarnSystemUlkProvider::CapacityUpdatesEnded(const QUARNUUID& disk) {
   if (!DirectoryWaitsEnded()) {
      return false;
   }
   _logger->Log(5, "The service is stopping; no capacity update for disk %1",
                UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(disk));
   return true;
}

void QuarnSystemUlkProvider::PostCapacityUpdate(std::uint32_t status, const QUARNUUID& disk) {
   if (CapacityUpdatesEnded(disk)) {
      return;
   }
   _logger->Log(5, "Capacity update triggered for %1 with code %2", UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(disk),
                ULK_ReturnStatusToString(static_cast<ULK_ReturnStatus>(status)));
   if (WaitsForStatusEntry(status, disk)) {
      NORVEXWaitForDiskStatusEntry(disk, 1);
   } else {
      PostCapacityChangeUpdateNotify();
   }
}

void QuarnSystemUlkProvider::NORVEXWaitForDiskStatusEntry(const QUARNUUID& disk, int retry) {
   if (CapacityUpdatesEnded(disk)) {
      return;
   }
   const std::string diskText = UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(disk);
   if (retry > kMaxStatusEntryWaits) {
      _logger->Log(4, "Retry timed out to get status entry for disk %1", diskText);
      PostCapacityChangeUpdateNotify();
      return;
   }
   const NORVEX_Query query = StatusEntryQuery(disk);
   NORVEX_Status status;
   {
      PoolBlockingScope blocking;
      status = NORVEX_WaitForEntry(&query, kStatusEntryWaitSeconds);
   }
   if (status == NORVEX_OK) {
      PostCapacityChangeUpdateNotify();
      return;
   }
   if (CapacityUpdatesEnded(disk)) {
      return;  // the exit ended the wait
   }
   _logger->Log(4, "NORVEX failed to get status entry for disk %1 with error: %2. Retry it.", diskText,
                ULK_ReturnStatusToString(status));
   // A pause rather than a timer: a timer's retry would queue behind every update posted since.
   SleepInBlockingScope(kStatusEntryRetryDelayUs);
   NORVEXWaitForDiskStatusEntry(disk, retry + 1);
}

} // namespace Nerra
