// Clearing the metadata of every accessible VM: a count pass over the HA_METADATA entries,
// then a population pass bounded by that count, then one storage-object request.
#include "VmMetadata.h"

#include <cstdio>
#include <cstring>

#include "NorvexHAMetadata.h"
#include "NorvexUtil.h"
#include "SubscrMgr.h"
#include "brask/Generated.h"
#include "kestan/Kestan.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;

constexpr const char* kClearStep = "ClearMetadata";
constexpr const char* kPopulateStep = "InitHAMDForClear";
// Returned by InitHAMDForClear when the batch is full; ClearMetadata accepts it as a normal end of
// the walk.
constexpr NORVEX_Status kLimitExceeded = 0x0bad0006;

// Context of the population walk. It owns nothing: the logger, helper and batch have to outlive
// the walk, which they do as arguments or locals of ClearMetadata.
struct ClearPopulation {
   Halvek::Service::Logger* logger;
   QuarnNorvexUtil::NorvexUtil* norvex;
   // The result of the count pass and the size the batch was allocated with, so filling must stop
   // there.
   std::size_t maximum;
   KestanBatch* batch;
};

// The accessible objects' entries; the directory's final status in `status`.
std::size_t CountAccessible(QuarnNorvexUtil::NorvexUtil& norvex, NORVEX_Status& status) {
   const NORVEX_Query query = AllHaMetadataQuery();
   NORVEX_EntryHeader header{};
   std::size_t count = 0;
   // The first call passes 0 to start the search, and later calls pass 1 to go on from the
   // previous entry.
   for (int next = 0;; next = 1) {
      status = NORVEX_FindEntry(&query, next, &header, sizeof header);
      if (status != NORVEX_OK) {
         break;
      }
      if (norvex.IsObjectAccessible(header.uuid)) {
         ++count;
      }
   }
   // Running out of entries is how the loop normally ends, so it becomes OK; an empty directory
   // thus gives a count of 0 with no error.
   if (status == NORVEX_NOT_FOUND) {
      status = NORVEX_OK;
   }
   return count;
}

[[noreturn]] void ThrowAsInvalidArgument(const std::string& message) {
   Brask::ThrowInvalidArgument(message.c_str());
}

} // namespace

int InitHAMDForClear(void* context, const NORVEX_EntryHeader* header) {
   ClearPopulation& population = *static_cast<ClearPopulation*>(context);
   Halvek::Service::Logger* logger = population.logger;
   KestanBatch& batch = *population.batch;
   // The same test as in the count pass, made before the limit check so that skipped objects use
   // up no slot.
   if (!population.norvex->IsObjectAccessible(header->uuid)) {
      return NORVEX_OK;
   }
   logger->Log(kLogInfo, "MDMgr : %1: Processing %2 of %3", kPopulateStep, batch.Filled(), population.maximum);
   // Entries may appear or become accessible between the two passes. With a count of 2, a third
   // accessible entry finds Filled() at 2 and ends the walk instead of running past the
   // allocation.
   if (batch.Filled() >= population.maximum) {
      logger->Log(kLogInfo, "MDMgr : %1: Processed maximum number of entries", kPopulateStep);
      return kLimitExceeded;
   }
   DecodedHAMetadata record(kNorvexHAMetadataTable);
   // A failed read is handed back as the walk's status. No slot has been taken yet, so the batch
   // holds complete items only.
   const std::int32_t read = ReadHaMetadataEntry(logger, kPopulateStep, header, record, nullptr);
   if (read != NORVEX_OK) {
      return read;
   }
   KestanBatchItem& item = batch.NextItem();
   // The VM id comes from the stored metadata text, while the URI below is built from the entry's
   // own UUID.
   const std::string vmId = SplitHaMetadata(HaMetadataTextOf(record.record)).vmId;
   // snprintf cuts an overlong id to the buffer and still terminates it.
   std::snprintf(item.vmId, sizeof item.vmId, "%s", vmId.c_str());
   logger->Log(kLogInfo, "MDMgr : %1: Computed VMID: %2", kPopulateStep, item.vmId);
   std::snprintf(item.uri, sizeof item.uri, "quarn://%s", QuarnUuidToText(header->uuid).c_str());
   logger->Log(kLogInfo, "MDMgr : %1: Computed objectID: %2", kPopulateStep, item.uri);
   logger->Log(kLogInfo, "MDMgr : %1: Done processing %2 of %3", kPopulateStep, batch.Filled(), population.maximum);
   // Counted last, once both fields are set. Until then Filled() is the index of the current item,
   // so the log lines above start at 0.
   batch.CountItem();
   return NORVEX_OK;
}

void ClearMetadata(Halvek::Service::Logger* logger, long timeout, Halvek::Ref<VmMetadataResultArray>& results) {
   // An array passed in is kept; only a null one is replaced, so the early returns below leave the
   // caller with a usable array.
   if (!results) {
      results = new VmMetadataResultArray();
   }
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> norvex = new QuarnNorvexUtil::NorvexUtil();
   // Lives until the function returns, which covers both the request and the mapping of its
   // results.
   Halvek::Ref<MDUtil> holder = new MDUtil(logger);
   NORVEX_Status status = NORVEX_OK;
   const std::size_t count = CountAccessible(*norvex, status);
   // A failed count is only logged and adds no results, whereas a failed population pass below
   // throws.
   if (status != NORVEX_OK) {
      logger->Log(kLogError, "MDMgr : %1: Error counting metadata(%2): %3", kClearStep, count,
                  ULK_ReturnStatusToString(status));
      return;
   }
   logger->Log(kLogInfo, "MDMgr : %1: Done processing entries(%2): %3", kClearStep, count,
               ULK_ReturnStatusToString(status));
   logger->Log(kLogInfo, "MDMgr : %1: Number of entries at time of iteration: %2", kClearStep, count);
   if (count == 0) {
      logger->Log(kLogInfo, "MDMgr : %1: Complete: no entries found", kClearStep);
      return;
   }
   KestanBatch batch;
   // The count is above zero here. The batch has to be sized before the walk, since
   // InitHAMDForClear takes slots from it without growing it.
   batch.Allocate(count);
   ClearPopulation population{logger, norvex.GetPtr(), count, &batch};
   const NORVEX_Query query = AllHaMetadataQuery();
   status = NORVEX_ForEachEntry(&query, InitHAMDForClear, &population, 0, 0, 0);
   // Reaching the limit is no error: the items gathered so far still go into the request.
   if (status != NORVEX_OK && status != kLimitExceeded) {
      const std::string text = std::string("Error populating metadata: ") + ULK_ReturnStatusToString(status);
      logger->Log(kLogError, "MDMgr : %1: %2", kClearStep, text);
      Brask::ThrowSystemError(text.c_str());
   }
   logger->Log(kLogInfo, "MDMgr : %1: Done populating entries (populated %2, max %3): %4", kClearStep,
               batch.Filled(), count, ULK_ReturnStatusToString(status));
   Kestan_Status callStatus = KESTAN_OK;
   try {
      // Passes the number filled, not the number counted: if 5 were counted and one object then
      // became inaccessible, 4 are sent. The items were given an id and a URI but no metadata
      // text.
      callStatus = Kestan_ListSetExtParams(batch.Entries(), static_cast<uint32_t>(batch.Filled()), timeout);
      logger->Log(kLogInfo, "MDMgr : %1: Kestan result: %2", kClearStep, Kestan_Err2String(callStatus));
   } catch (const Brask::MethodFault::Exception& e) {
      logger->Log(kLogError, "MDMgr : %1: Exception Clearing via Kestan: %2", kClearStep, e.GetMessage());
      // The message is kept, but the fault type changes to InvalidArgument whatever it was before.
      ThrowAsInvalidArgument(e.GetMessage());
   }
   try {
      // A failed call status is not thrown; it is passed on so that each filled item still gets
      // its own result.
      BuildVmMetadataResult(*holder, logger, batch, results.GetPtr(), callStatus);
   } catch (const Brask::MethodFault::Exception& e) {
      logger->Log(kLogError, "MDMgr : %1: Exception mapping results: %2", kClearStep, e.GetMessage());
      ThrowAsInvalidArgument(e.GetMessage());
   }
}

} // namespace PyNorvexUtil
} // namespace Quarn
