/*
 * Sums up what the cluster still has to resynchronise and picks a page of the affected objects.
 * QuerySyncingQuarnObjectsSummary checks the filter, then walks the object entries;
 * SyncingObjectsSummaryCb handles one object at a time and BuildSyncingObjectStates one node of
 * its tree, both adding to a single ResyncSummaryContext. The order after the walk matters: the
 * active estimates give a bandwidth, that updates the average, and the queued and suspended bytes
 * are divided by the average. The average outlives a query, so the estimates of one summary rest
 * on earlier ones too.
 */
#include "SyncingObjectsSummary.h"

#include <cstddef>
#include <cstring>
#include <exception>

#include "NorvexEntryRecords.h"
#include "NorvexEntryScopes.h"
#include "ObjectConfiguration.h"
#include "SubscrMgr.h"
#include "SyncReasonFlags.h"
#include "brask/Generated.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Zero stands for no measurement yet: readers then leave the queued and suspended estimates at 0
// instead of dividing by it.
std::atomic<std::int64_t> clusterResyncBandwidth{0};

const char kNorvexSlackSpaceResyncBytesName[] = "NorvexSlackSpaceResyncBytes";
// The rows hold the offsets of the struct's fields, so a change to NorvexSlackSpaceResyncBytes
// needs a matching change here, and a new row also needs the bound of 3 raised in the header.
const ExprMshAttrDesc kNorvexSlackSpaceResyncBytesTable[3] = {
   {EXPR_TYPE_UINT32, offsetof(NorvexSlackSpaceResyncBytes, numEntries), 0, "numEntries", {0, 0, 0, 0}},
   {EXPR_TYPE_CUSTOM_LIST, offsetof(NorvexSlackSpaceResyncBytes, items), 0, "numEntries", {0, 0, 0, 0}},
   {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;
using Halvek::Service::kLogWarning;
using Ostra::Quarn::Host::QuarnComponentSyncState;
using Ostra::Quarn::Host::QuarnObjectSyncState;
using QuarnNorvexUtil::Decoded;
using QuarnNorvexUtil::FullEntry;

constexpr std::uint8_t kVexoObjectType = 13;
constexpr std::uint8_t kSlackSpaceResyncBytesType = 55;
// Returned by the object callback to end the walk once the page holds kMaxObjects; the query
// accepts it as success.
constexpr std::int32_t kLimitExceeded = 0x0bad0006;
constexpr std::int64_t kMaxObjects = 200;

Halvek::Service::Logger* Log() { return Halvek::Service::Logger::sDefaultLogger; }

bool WantsStatus(const ResyncSummaryContext& context, const char* status) {
   return context.resyncStatus.empty() || context.resyncStatus == status;
}

NORVEX_Query EntryQuery(std::uint8_t type, const QUARNUUID& uuid) {
   NORVEX_Query query{};
   query.type = type;
   query.uuid = uuid;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   return query;
}

NORVEX_Query AllEntriesQuery(std::uint8_t type) {
   NORVEX_Query query{};
   query.type = type;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
   return query;
}

// 64-bit filter values are checked whole before they are narrowed, so that 2^32 + 5 is no 5.
void CopyFilter(const Ostra::Cluster::QuarnSyncingObjectFilter* filter, ResyncSummaryContext& context) {
   // Fields that are not set keep these zeros, so a missing filter gives a page of no objects
   // while the totals are still summed.
   std::int64_t offset = 0;
   std::int64_t numberOfObjects = 0;
   if (filter != nullptr) {
      context.resyncType = filter->resyncType.IsSet() ? filter->resyncType.GetValue() : std::string();
      if (filter->resyncStatus.IsSet()) {
         context.resyncStatus = filter->resyncStatus.GetValue();
      }
      offset = filter->offset.IsSet() ? filter->offset.GetValue() : 0;
      numberOfObjects = filter->numberOfObjects.IsSet() ? filter->numberOfObjects.GetValue() : 0;
   }
   // INT32_MAX itself passes, which is why the page test in SyncingObjectsSummaryCb widens the
   // offset before adding to it.
   if (offset < 0 || offset > INT32_MAX) {
      Brask::ThrowInvalidArgument("offset");
   }
   if (numberOfObjects < 0) {
      Brask::ThrowInvalidArgument("numberOfObjects");
   }
   if (numberOfObjects > kMaxObjects) {
      Brask::ThrowInvalidArgument("user defined number of syncing objects exceeds maximum limit");
   }
   context.offset = static_cast<std::int32_t>(offset);
   context.numberOfObjects = static_cast<std::int32_t>(numberOfObjects);
}

// Keeps nine tenths of the old average and takes one tenth of the new value, so one odd summary
// moves it little: 1000 and a measured 2000 give 900 + 200 = 1100. While the average is 0 the
// measurement is taken whole.
void UpdateBandwidthAverage(std::int64_t bandwidth) {
   const std::int64_t average = clusterResyncBandwidth.load();
   if (average == 0) {
      clusterResyncBandwidth = bandwidth;
   } else {
      clusterResyncBandwidth = static_cast<std::int64_t>(0.9 * static_cast<double>(average) +
                                                         0.1 * static_cast<double>(bandwidth));
   }
}

// Leaves early, with what it gathered so far, when an entry cannot be read or decoded.
void SumQueuedIntents(ResyncSummaryContext& context) {
   Log()->Log(kLogInfo, "Calculating queued bytes to sync");
   NORVEX_Query query = AllEntriesQuery(kSlackSpaceResyncBytesType);
   NORVEX_EntryHeader header{};
   // The first call passes 0 and the later ones 1, with the header of the entry just handled
   // passed back in, so the loop body must leave header unchanged. Any status but NORVEX_OK ends
   // the loop.
   for (int next = 0; NORVEX_FindEntry(&query, next, &header, sizeof header) == NORVEX_OK; next = 1) {
      FullEntry entry;
      NORVEX_Status status = NORVEX_FindFullEntryByHeader(&header, 0, &exprDefaultAlloc, 1, entry.Out());
      if (status != NORVEX_OK) {
         Log()->Log(kLogError, "Failed to find full object entry %1", ULK_ReturnStatusToString(status));
         // This skips the division at the end too: queuedEta stays 0 while the bytes already added
         // remain counted.
         return;
      }
      Decoded<NorvexSlackSpaceResyncBytes> slack(kNorvexSlackSpaceResyncBytesTable);
      ExprMshStatus decoded = slack.Decode(entry, kNorvexSlackSpaceResyncBytesName);
      // Read before Reset, because the flag lives in the entry's header and the entry is given up
      // before the decoding result is looked at.
      const bool ownerHealthy = (entry.Header().flags & NORVEX_ENTRY_OWNER_HEALTHY) != 0;
      entry.Reset();
      if (decoded != EXPRMSH_OK) {
         Log()->Log(kLogError, "Failed ExprMsh_UmshSingleNorvexSlackSpaceResyncBytes %1",
                    ULK_ReturnStatusToString(decoded));
         return;
      }
      if (!ownerHealthy) {
         Log()->Log(kLogInfo, "skipping unhealty entry: %1 from queued obj calculations",
                    QuarnUuidLogFormatter(header.uuid));
         continue;
      }
      // numEntries comes from the stored record and may exceed the fixed array, so the loop is
      // held to EXPR_CUSTOM_LIST_ITEMS to stay inside items.
      const std::uint32_t count =
         slack.record.numEntries < EXPR_CUSTOM_LIST_ITEMS ? slack.record.numEntries : EXPR_CUSTOM_LIST_ITEMS;
      for (std::uint32_t i = 0; i < count; ++i) {
         const NorvexSlackSpaceResyncItem& item = slack.record.items[i];
         Log()->Log(kLogInfo, "queued obj intent: %1, bytes to sync: %2, objects to sync: %3", item.intentFlags,
                    item.bytesToSync, item.objectCount);
         Halvek::Ref<Brask::Array<std::string>> reasons;
         ComponentFlagsToSyncReasons(item.intentFlags, reasons);
         // Only the first reason name stands for the intent here, whereas BuildSyncingObjectStates
         // lets a component match by any of its reasons.
         const std::string type = reasons->GetLength() > 0 ? (*reasons)[0] : std::string();
         Log()->Log(kLogInfo, "queued object resync type: %1", type);
         if (context.resyncType.empty() || context.resyncType == type) {
            context.queuedBytes += item.bytesToSync;
            // The shared counter now takes in queued objects as well; this has to wait until after
            // the walk, where the same counter gives the page positions.
            context.counter += item.objectCount;
            context.queuedObjects += item.objectCount;
         }
      }
   }
   Log()->Log(kLogInfo, "total queued bytes to sync : %1", context.queuedBytes);
   const std::int64_t average = clusterResyncBandwidth.load();
   if (average != 0) {
      // The cast keeps the division signed like the average, and fractions are dropped: 5000 bytes
      // at 120 per second give 41.
      context.queuedEta = static_cast<std::uint64_t>(static_cast<std::int64_t>(context.queuedBytes) / average);
   }
}

// Expects the finished context: by now totalBytes includes the queued bytes and maxDiskGroupEta
// holds the sum of the three estimates.
Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult> BuildResult(ResyncSummaryContext& context) {
   Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult> result =
      new Ostra::Quarn::Host::QuarnSyncingObjectQueryResult();
   result->totalObjectsToSync = context.counter;
   result->totalBytesToSync = static_cast<std::int64_t>(context.totalBytes);
   result->totalRecoveryETA = static_cast<std::int64_t>(context.maxDiskGroupEta);
   if (context.objects->GetLength() > 0) {
      result->objects = context.objects;
   }
   Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectRecoveryDetails> details =
      new Ostra::Quarn::Host::QuarnSyncingObjectRecoveryDetails();
   details->activelySyncingObjectRecoveryETA = static_cast<std::int64_t>(context.activeEta);
   details->queuedForSyncObjectRecoveryETA = static_cast<std::int64_t>(context.queuedEta);
   details->suspendedObjectRecoveryETA = static_cast<std::int64_t>(context.suspendedEta);
   details->activeObjectsToSync = static_cast<std::int64_t>(context.activeObjects);
   details->queuedObjectsToSync = static_cast<std::int64_t>(context.queuedObjects);
   details->suspendedObjectsToSync = static_cast<std::int64_t>(context.suspendedObjects);
   details->bytesToSyncForActiveObjects = static_cast<std::int64_t>(context.activeBytes);
   details->bytesToSyncForQueuedObjects = static_cast<std::int64_t>(context.queuedBytes);
   details->bytesToSyncForSuspendedObjects = static_cast<std::int64_t>(context.suspendedBytes);
   result->syncingObjectRecoveryDetails = details;
   return result;
}

} // namespace

// Sets result only at the very end, so a throw for a bad filter or a failed walk leaves the
// caller's value as it was.
void QuerySyncingQuarnObjectsSummary(const Ostra::Cluster::QuarnSyncingObjectFilter* filter,
                                     Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult>& result) {
   Log()->Log(kLogInfo, "QuerySyncingQuarnObjectsSummary start");
   ResyncSummaryContext context;
   context.directoryAccess = new QuarnNorvexUtil::NorvexUtil();
   CopyFilter(filter, context);

   context.wbUsedPhase1 = static_cast<std::uint8_t>(UlkCtl::Quarn::QuarnUtil::GetZephElevatorStartThreshold());
   context.wbUsedPhase2 = static_cast<std::uint8_t>(100 - context.wbUsedPhase1);
   Log()->Log(kLogInfo, "wbUsedPhase1: %1, wbUsedPhase2: %2", static_cast<unsigned>(context.wbUsedPhase1),
              static_cast<unsigned>(context.wbUsedPhase2));
   context.objects = new Brask::DataArray<QuarnObjectSyncState>();

   NORVEX_Query query = AllEntriesQuery(kVexoObjectType);
   NORVEX_Status status = NORVEX_ForEachEntry(&query, SyncingObjectsSummaryCb, &context, 0, 0, 0);
   if (status != NORVEX_OK && status != kLimitExceeded) {
      Brask::ThrowSystemError(
         (std::string("Failed to query syncing objects: ") + ULK_ReturnStatusToString(status)).c_str());
   }

   const bool active = WantsStatus(context, Ostra::Quarn::QUARNSYNCSTATUS_ACTIVE);
   if (active) {
      ComputeResyncEta(context);
   }
   std::int64_t bandwidth = 0;
   // The estimate is checked because it divides, and ComputeResyncEta must have raised it by now.
   // With 6000 bytes left and an estimate of 60 seconds the bandwidth is 100; queued bytes are not
   // in totalBytes yet.
   if (context.totalBytes != 0 && context.maxDiskGroupEta != 0) {
      bandwidth = static_cast<std::int64_t>(context.totalBytes) / static_cast<std::int64_t>(context.maxDiskGroupEta);
   }
   Log()->Log(kLogInfo,
              "totalActiveBytesToSync: %1, totalActiveRecoveryETA: %2,totalActiveObjectsToSync: %3, "
              "currentClusterBandwidth: %4",
              context.activeBytes, context.activeEta, context.activeObjects, bandwidth);
   // A summary that leaves the active objects out measured nothing.
   if (active) {
      UpdateBandwidthAverage(bandwidth);
   }

   if (WantsStatus(context, Ostra::Quarn::QUARNSYNCSTATUS_QUEUED)) {
      SumQueuedIntents(context);
   }
   const std::int64_t average = clusterResyncBandwidth.load();
   if (average != 0 && WantsStatus(context, Ostra::Quarn::QUARNSYNCSTATUS_SUSPENDED)) {
      context.suspendedEta = static_cast<std::uint64_t>(static_cast<std::int64_t>(context.suspendedBytes) / average);
   }
   Log()->Log(kLogInfo, "totalSuspendedBytesToSync: %1, totalSuspendedRecoveryETA: %2,clusterBandwidth: %3",
              context.suspendedBytes, context.suspendedEta, average);
   // From here on the field holds the time for all the work, as if suspended, active and queued
   // bytes were moved one after another: 10, 60 and 50 give 120. The bandwidth above needed the
   // earlier meaning.
   context.maxDiskGroupEta = context.suspendedEta + context.activeEta + context.queuedEta;
   context.totalBytes += context.queuedBytes;
   Log()->Log(kLogInfo,
              "totalActiveObjectsToSync: %1, totalQueuedObjectsToSync: %2,totalSuspendedObjectsToSync: %3, "
              "totalBytesToSync: %4, totalRecoveryETA: %5, clusterBandwidth: %6",
              context.activeObjects, context.queuedObjects, context.suspendedObjects, context.totalBytes,
              context.maxDiskGroupEta, average);
   result = BuildResult(context);
}

// Handles one object of the walk. NORVEX_OK moves on to the next object, so objects that cannot be
// read or reached are passed over without failing the summary. Other statuses are meant for the
// caller's check: kLimitExceeded is accepted and the rest end in a thrown fault.
int SyncingObjectsSummaryCb(void* contextPointer, const NORVEX_EntryHeader* header) {
   auto& context = *static_cast<ResyncSummaryContext*>(contextPointer);
   // Set anew for each object, so that an object with several active components adds one to
   // activeObjects. One that has active and suspended components adds one to both counts but only
   // one to counter.
   context.firstActive = true;
   context.firstSuspended = true;
   context.components = nullptr;
   std::int32_t status = NORVEX_OK;
   try {
      QuarnNorvexUtil::ObjectConfiguration configuration;
      if (!configuration.Read(header)) {
         if (configuration.Fetched()) {
            Log()->Log(kLogError, "Umarshalling issue with object: %1, buffer size: %2, revision: %3",
                       QuarnUuidLogFormatter(header->uuid), configuration.Entry().Length(),
                       configuration.Entry().Header().revision);
         }
         return NORVEX_OK;
      }
      if (!context.directoryAccess->IsObjectAccessible(header->uuid)) {
         return NORVEX_OK;
      }
      context.objectHasComponent = false;
      status = QUARNVEXO_TraverseConfiguration(configuration.Tree(), BuildSyncingObjectStates, &context);
      // An ignored tree counts as handled; passed on as it is, the status would make the whole
      // query throw.
      if (status == QUARNVEXO_IGNORE) {
         status = NORVEX_OK;
      }
      if (context.objectHasComponent) {
         context.counter += 1;
      }
      if (context.components) {
         Halvek::Ref<QuarnObjectSyncState> object = new QuarnObjectSyncState();
         object->uuid = QuarnUuidToText(header->uuid);
         object->components = context.components;
         const std::int64_t counter = context.counter;
         // Positions start at 1 and the range is open at its lower end: offset 10 with 5 objects
         // takes positions 11 to 15. Objects outside the page still count in the totals.
         if (context.offset < counter && counter <= static_cast<std::int64_t>(context.offset) + context.numberOfObjects) {
            Log()->Log(kLogInfo, "current pointer: %1, offset: %2, numberOfObjects: %3", context.counter,
                       context.offset, context.numberOfObjects);
            context.objects->Append(object.GetPtr());
         }
         // A status that already reports a failure is left alone. A page smaller than 200 never
         // triggers this, so the walk then continues past the page for the sake of the totals.
         if (status == NORVEX_OK && static_cast<std::int64_t>(context.objects->GetLength()) == kMaxObjects) {
            status = kLimitExceeded;
         }
      }
   } catch (const std::exception& e) {
      Log()->Log(kLogWarning, "Unexpected exception in QuerySyncingQuarnObject: %1", e.what());
      status = NORVEX_FAILURE;
   }
   context.components = nullptr;
   return status;
}

// Adds one component to the totals, to its disk group and to the object's list. Filters come
// first, so a component that does not match leaves no trace in any sum; NORVEX_OK for it lets the
// traversal go on.
std::int32_t BuildSyncingObjectStates(const QUARNVEXO_Node* node, void* contextPointer) {
   auto& context = *static_cast<ResyncSummaryContext*>(contextPointer);
   // A node without bytes left is passed over even when its kind and state match, so a component
   // with nothing to copy does not make its object count.
   if ((node->kind != 7 && node->kind != 9) || (node->state != 6 && node->state != 10) || !node->hasBytesToSync ||
       node->bytesToSync == 0) {
      return NORVEX_OK;
   }
   const std::string componentUuid = QuarnUuidToText(node->uuid);
   try {
      Halvek::Ref<Brask::Array<std::string>> reasons;
      if (node->hasFlags) {
         ComponentFlagsToSyncReasons(node->flags, reasons);
      }
      if (!context.resyncType.empty()) {
         bool matches = false;
         // reasons stays null for a node without flags, so such a component never matches a type
         // filter but is counted when none is given.
         for (std::size_t i = 0; reasons && i < reasons->GetLength(); ++i) {
            matches = matches || (*reasons)[i] == context.resyncType;
         }
         if (!matches) {
            Log()->Log(kLogInfo, "User defined resync type does not match with syncing objects resync type");
            return NORVEX_OK;
         }
      }
      const std::string status = SyncStatusToString(node->resyncSuspended);
      // The component's status is either active or suspended, never queued, so a filter for queued
      // objects rejects every component here and leaves the result to SumQueuedIntents.
      if (!context.resyncStatus.empty() && !SyncStatusEquals(context.resyncStatus, status)) {
         Log()->Log(kLogInfo, "User defined resync status %1 does not match with syncingobjects resync status %2",
                    context.resyncStatus, status);
         return NORVEX_OK;
      }

      const std::uint64_t bytes = node->bytesToSync;
      context.objectHasComponent = true;
      context.totalBytes += bytes;
      if (status == Ostra::Quarn::QUARNSYNCSTATUS_ACTIVE) {
         context.activeBytes += bytes;
         if (context.firstActive) {
            context.activeObjects += 1;
            context.firstActive = false;
         }
      } else {
         context.suspendedBytes += bytes;
         if (context.firstSuspended) {
            context.suspendedObjects += 1;
            context.firstSuspended = false;
         }
      }

      const std::string diskUuid = QuarnUuidToText(node->diskUuid);
      // Keeps the directory to one successful lookup per disk and summary; a failed lookup is not
      // stored.
      auto cached = context.diskCache.find(diskUuid);
      if (cached == context.diskCache.end()) {
         std::string owner, diskGroup;
         std::int32_t found = GetNorvexDiskEntry(node->diskUuid, owner, diskGroup);
         if (found != NORVEX_OK) {
            try {
               // Thrown and caught on the spot: the fault serves the log line alone, and the
               // failure travels on as the returned status.
               Brask::ThrowSystemError((std::string("Failed to get disk owner, DiskId: ") + diskUuid +
                                        ", Status: " + ULK_ReturnStatusToString(found))
                                          .c_str());
            } catch (const Brask::MethodFault::Exception& e) {
               Log()->Log(kLogWarning, "Failed to build component: %1, EX: %2", componentUuid, e);
            }
            return NORVEX_FAILURE;
         }
         cached = context.diskCache.emplace(diskUuid, std::make_pair(owner, diskGroup)).first;
      }
      AccumulateDiskGroupResyncBytes(context, cached->second.second, bytes);

      Halvek::Ref<QuarnComponentSyncState> component = new QuarnComponentSyncState();
      component->uuid = componentUuid;
      component->diskUuid = diskUuid;
      component->hostUuid = cached->second.first;
      component->bytesToSync = static_cast<std::int64_t>(bytes);
      if (node->hasRecoveryEta) {
         component->recoveryETA = static_cast<std::int64_t>(node->recoveryEta);
      }
      // Without flags the component is still listed, only with its reasons unset.
      if (node->hasFlags) {
         component->reasons = reasons;
      } else {
         Log()->Log(kLogWarning, "resync reason not found for component: %1", componentUuid);
      }
      // Made on the first listed component, so a null list tells SyncingObjectsSummaryCb that the
      // object has nothing to show.
      if (!context.components) {
         context.components = new Brask::DataArray<QuarnComponentSyncState>();
      }
      context.components->Append(component.GetPtr());
      return NORVEX_OK;
   } catch (const std::exception& e) {
      Log()->Log(kLogWarning, "Unexpected exception in QuerySyncingQuarnObject: %1", e.what());
      return NORVEX_FAILURE;
   }
}

void ComponentFlagsToSyncReasons(std::uint32_t flags, Halvek::Ref<Brask::Array<std::string>>& reasons) {
   std::vector<Ostra::Quarn::QuarnSyncReason> values = SyncReasonValuesOfFlags(flags);
   if (values.empty()) {
      Log()->Log(kLogError, "No resyc reason found from QuarnSyncReason values with component flag : %1", flags);
      if ((flags & kUnhandledComponentFlagsMask) != 0) {
         Log()->Log(kLogError, "FIXME: Component flags(%1) are not handled properly!", flags);
      }
      values.push_back(Ostra::Quarn::QuarnSyncReason::stale);
   }
   reasons = SyncReasonNames(values);
}

const char* SyncStatusToString(std::uint8_t suspended) {
   return suspended != 0 ? Ostra::Quarn::QUARNSYNCSTATUS_SUSPENDED : Ostra::Quarn::QUARNSYNCSTATUS_ACTIVE;
}

bool SyncStatusEquals(const std::string& a, const std::string& b) {
   // The sizes are compared first, so memcmp never reads past the shorter text. The match is
   // exact, case included.
   return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// owner is written before the record is decoded, so a failed decoding leaves owner set and
// diskGroup untouched; callers may use both only after NORVEX_OK.
std::int32_t GetNorvexDiskEntry(const QUARNUUID& disk, std::string& owner, std::string& diskGroup) {
   NORVEX_Query query = EntryQuery(NorvexEntryTypes::kDisk, disk);
   FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, entry.Out());
   if (status != NORVEX_OK) {
      Log()->Log(kLogError, "Failed to find entry %1", ULK_ReturnStatusToString(status));
      return status;
   }
   owner = QuarnUuidToText(entry.Header().owner);
   Decoded<NorvexDiskEntry> record(kNorvexDiskEntryTable);
   ExprMshStatus decoded = record.Decode(entry, kNorvexDiskEntryName);
   if (decoded != EXPRMSH_OK) {
      Log()->Log(kLogError, "Failed to find full disk entry %1", ULK_ReturnStatusToString(decoded));
      return decoded;
   }
   diskGroup = QuarnUuidToText(record.record.ssdUuid);
   return NORVEX_OK;
}

void AccumulateDiskGroupResyncBytes(ResyncSummaryContext& context, const std::string& diskGroup,
                                    std::uint64_t bytes) {
   auto found = context.diskGroupBytes.find(diskGroup);
   if (found == context.diskGroupBytes.end()) {
      Log()->Log(kLogInfo, "Not found DG entry %1 adding new entry to map", diskGroup);
      context.diskGroupBytes.emplace(diskGroup, bytes);
   } else {
      found->second += bytes;
      Log()->Log(kLogInfo, "New total bytes to sync %1 for diskgroup %2", found->second, diskGroup);
   }
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
