// "QuarnQuerySyncingQuarnObjects": the resynchronising objects of the cluster with their
// resynchronising components, paged by start and limit, with optional totals.
#include <cstdint>
#include <map>
#include <string>

#include "NorvexUtil.h"
#include "ObjectConfiguration.h"
#include "QuarnSystemExImpl.h"
#include "QuarnUuidParsing.h"
#include "SubscrMgr.h"
#include "SyncReasonFlags.h"
#include "brask/Generated.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "norvex/QuarnVexo.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogWarning;
using Ostra::Quarn::Host::QuarnComponentSyncState;
using Ostra::Quarn::Host::QuarnObjectSyncState;

constexpr std::uint8_t kDiskType = 4;
constexpr std::uint8_t kVexoObjectType = 13;
// A private stop signal: the object callback returns it once the page is full, and the query
// treats it as a normal end.
constexpr std::int32_t kLimitExceeded = 0x0bad0006;

Halvek::Service::Logger* Log() { return Halvek::Service::Logger::sDefaultLogger; }

// The state of one query, passed as the context pointer through both the walk over objects and the
// walk over an object's nodes. The count, totals, page and disk cache last for the whole query;
// components and resynchronising belong to the object being visited and are reset for each.
struct SyncingWalk {
   std::int32_t count = 0;
   std::int32_t start = 0;
   std::int32_t limit = 100;
   bool includeSummary = true;
   bool resynchronising = false;
   std::int64_t totalBytes = 0;
   std::int64_t longestEta = 0;
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> directory = new QuarnNorvexUtil::NorvexUtil();
   Halvek::Ref<Brask::DataArray<QuarnObjectSyncState>> objects = new Brask::DataArray<QuarnObjectSyncState>();
   Halvek::Ref<Brask::DataArray<QuarnComponentSyncState>> components;
   std::map<std::string, std::string> diskOwners;

   // With limit 0 this is true from the start (0 >= 0), which is how a summary-only query collects
   // no objects.
   bool PageIsFull() const { return static_cast<std::int64_t>(objects->GetLength()) >= limit; }
};

// Looks up a disk's owner once per query and then answers from the cache. The returned reference
// stays valid while more disks are added, because std::map does not move its elements. A failed
// lookup throws before anything is cached, so the next component on that disk tries again.
const std::string& DiskOwner(SyncingWalk& walk, const QUARNUUID& disk) {
   const std::string diskText = QuarnUuidToText(disk);
   auto cached = walk.diskOwners.find(diskText);
   if (cached != walk.diskOwners.end()) {
      return cached->second;
   }
   NORVEX_Query query{};
   query.type = kDiskType;
   query.uuid = disk;
   // The owner is what this lookup has to find out, so the query cannot name one.
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   NORVEX_EntryHeader header{};
   NORVEX_Status status = NORVEX_FindEntry(&query, 0, &header, sizeof header);
   if (status != NORVEX_OK) {
      Brask::ThrowSystemError(("Failed to get disk owner, DiskId: " + diskText +
                               ", Status: " + ULK_ReturnStatusToString(status))
                                 .c_str());
   }
   return walk.diskOwners.emplace(diskText, QuarnUuidToText(header.owner)).first->second;
}

// DiskOwner can throw, and it runs before the append, so a component whose owner is unknown never
// reaches the list half filled.
void BuildComponent(SyncingWalk& walk, const QUARNVEXO_Node* node) {
   Halvek::Ref<QuarnComponentSyncState> component = new QuarnComponentSyncState();
   component->uuid = QuarnUuidToText(node->uuid);
   component->diskUuid = QuarnUuidToText(node->diskUuid);
   component->hostUuid = DiskOwner(walk, node->diskUuid);
   component->bytesToSync = static_cast<std::int64_t>(node->bytesToSync);
   if (node->hasRecoveryEta) {
      component->recoveryETA = static_cast<std::int64_t>(node->recoveryEta);
   }
   if (node->hasFlags) {
      const auto values = Quarn::SyncReasonValuesOfFlags(node->flags);
      if (!values.empty()) {
         // Reached only when no table bit is set. The one mask bit the table lacks is 0x02000000,
         // so that flag alone is logged, while 0x02010000 gives repair and no log line.
         component->reasons = Quarn::SyncReasonNames(values);
      } else if ((node->flags & Quarn::kUnhandledComponentFlagsMask) != 0) {
         Log()->Log(kLogError, "FIXME: Component flags(%1) are not handled properly!", node->flags);
      }
   }
   // Created on first use: a null list later tells that this object has no component to return.
   if (!walk.components) {
      walk.components = new Brask::DataArray<QuarnComponentSyncState>();
   }
   walk.components->Append(component.GetPtr());
}

// Handles one node of an object's configuration. Nodes of another kind or state, or with no bytes
// left to sync, are passed over. walk.count and the page grow only after an object's traversal, so
// all its nodes get the same paging answer and an object is never split across pages.
std::int32_t VisitSyncingNode(const QUARNVEXO_Node* node, void* context) {
   auto& walk = *static_cast<SyncingWalk*>(context);
   if ((node->kind != 7 && node->kind != 9) || (node->state != 6 && node->state != 10) || !node->hasBytesToSync ||
       node->bytesToSync == 0) {
      return NORVEX_OK;
   }
   walk.resynchronising = true;
   if (!walk.includeSummary) {
      if (walk.count < walk.start) {
         // Before the start of the page and without totals, one syncing node is enough to count
         // the object, so its other nodes are of no interest. The caller turns this status back
         // into NORVEX_OK.
         return QUARNVEXO_IGNORE;
      }
   } else {
      // Totals are added before the page test, so they also cover objects outside the page. Bytes
      // are summed, but for the ETA the longest one is kept: 30 and 50 give 50.
      walk.totalBytes += static_cast<std::int64_t>(node->bytesToSync);
      if (node->hasRecoveryEta && static_cast<std::int64_t>(node->recoveryEta) > walk.longestEta) {
         walk.longestEta = node->recoveryEta;
      }
      if (walk.count < walk.start || walk.PageIsFull()) {
         return NORVEX_OK;
      }
   }
   try {
      BuildComponent(walk, node);
   } catch (const std::exception& e) {
      // The exception is held here so that the remaining nodes are still visited. If no component
      // has been built yet, the object is unmarked, and it is counted only if a later node marks
      // it again.
      Log()->Log(kLogWarning, "Failed to build component '%1', skip it: %2", QuarnUuidToText(node->uuid), e.what());
      if (!walk.components) {
         walk.resynchronising = false;
      }
   }
   return NORVEX_OK;
}

// Processes one object: reads its configuration, walks the nodes, counts it and appends it to the
// page. Unreadable and inaccessible objects return NORVEX_OK, so they are left out without ending
// the query. Exceptions become NORVEX_FAILURE, because they must not pass through the directory's
// iteration.
int QuerySyncingQuarnObjectCb(void* context, const NORVEX_EntryHeader* header, uint32_t, NORVEX_Status) {
   auto& walk = *static_cast<SyncingWalk*>(context);
   walk.components = nullptr;
   std::int32_t status = NORVEX_OK;
   try {
      QuarnNorvexUtil::ObjectConfiguration configuration;
      if (!configuration.Read(header)) {
         return NORVEX_OK;
      }
      if (!walk.directory->IsObjectAccessible(header->uuid)) {
         return NORVEX_OK;
      }
      walk.resynchronising = false;
      status = QUARNVEXO_TraverseConfiguration(configuration.Tree(), VisitSyncingNode, &walk);
      if (status == QUARNVEXO_IGNORE) {
         status = NORVEX_OK;
      }
      // Counted even when no component was kept, since later objects need the right position
      // relative to start.
      if (walk.resynchronising) {
         walk.count += 1;
      }
      if (walk.components) {
         Halvek::Ref<QuarnObjectSyncState> object = new QuarnObjectSyncState();
         object->uuid = QuarnUuidToText(header->uuid);
         object->components = walk.components;
         walk.objects->Append(object.GetPtr());
         // With a summary the walk must go on to complete the totals. Without one it can stop: at
         // limit 2, the second append ends it.
         if (!walk.includeSummary && walk.PageIsFull()) {
            status = kLimitExceeded;
         }
      }
   } catch (const std::exception& e) {
      Log()->Log(kLogWarning, "Unexpected exception in QuerySyncingQuarnObject: %1", e.what());
      status = NORVEX_FAILURE;
   }
   walk.components = nullptr;
   return status;
}

// Adapts the iteration's two-argument callback to the shared one, which the lookup by uuid calls
// directly.
int ForEachSyncingObject(void* context, const NORVEX_EntryHeader* header) {
   return QuerySyncingQuarnObjectCb(context, header, header->length, NORVEX_OK);
}

} // namespace

void QuarnSystemExImpl::QuerySyncingQuarnObjects(
   Brask::Array<std::string>* uuids, const Halvek::Optional<int>& start, const Halvek::Optional<int>& limit,
   const Halvek::Optional<bool>& includeSummary, Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult>& _result) {
   SyncingWalk walk;
   walk.start = start.IsSet() ? start.GetValue() : 0;
   walk.limit = limit.IsSet() ? limit.GetValue() : 100;
   walk.includeSummary = includeSummary.IsSet() ? includeSummary.GetValue() : true;
   if (walk.start < 0) {
      Brask::ThrowInvalidArgument("start");
   }
   // The unsigned cast rejects negative limits too, as -1 becomes 4294967295. Limit 0 needs the
   // summary because without it the page test comes after the append, and one object would be
   // returned.
   if (static_cast<std::uint32_t>(walk.limit) > 200 || (walk.limit == 0 && !walk.includeSummary)) {
      Brask::ThrowInvalidArgument("limit");
   }

   if (uuids == nullptr || uuids->GetLength() == 0) {
      NORVEX_Query query{};
      query.type = kVexoObjectType;
      query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
      NORVEX_Status status = NORVEX_ForEachEntry(&query, ForEachSyncingObject, &walk, 0, 0, 0);
      if (status != NORVEX_OK && status != kLimitExceeded) {
         Brask::ThrowSystemError(
            (std::string("Failed to query syncing objects: ") + ULK_ReturnStatusToString(status)).c_str());
      }
   } else {
      for (const std::string& text : uuids->GetValues()) {
         NORVEX_Query query{};
         query.type = kVexoObjectType;
         query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
         // Texts are parsed as they are reached, so a malformed one after the page has filled is
         // not noticed. A uuid listed twice is processed and counted twice.
         if (!QuarnUuidParsing::ParseObjectUuid(text, query.uuid)) {
            Brask::ThrowInvalidArgument(("uuid: " + text).c_str());
         }
         NORVEX_EntryHeader header{};
         NORVEX_Status status = NORVEX_FindEntry(&query, 0, &header, sizeof header);
         if (status == NORVEX_OK) {
            status = QuerySyncingQuarnObjectCb(&walk, &header, header.length, NORVEX_OK);
         }
         if (status == kLimitExceeded) {
            break;
         }
         // An object that is not found is skipped without an error; other failures end the query.
         if (status != NORVEX_OK && status != NORVEX_NOT_FOUND) {
            Brask::ThrowSystemError(("Failed to query object: " + text + ", status: " +
                                     ULK_ReturnStatusToString(status))
                                       .c_str());
         }
      }
   }

   Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult> result =
      new Ostra::Quarn::Host::QuarnSyncingObjectQueryResult();
   // An empty page leaves objects unset instead of returning an empty array.
   if (walk.objects->GetLength() > 0) {
      result->objects = walk.objects;
   }
   if (walk.includeSummary) {
      // Counts the syncing objects examined, not those returned: with five syncing and limit 2,
      // the page holds two and this is 5.
      result->totalObjectsToSync = static_cast<std::int64_t>(walk.count);
      result->totalBytesToSync = walk.totalBytes;
      result->totalRecoveryETA = walk.longestEta;
   }
   // Assigned last, so a query that throws leaves the caller's reference unchanged.
   _result = result;
}
