/*
 * Caches profile id and generation of the objects whose policy entries this node owns. Two
 * indexes, by object UUID and by profile id, share the same items. EnsureInitialized subscribes
 * and fills them through Reload; afterwards the directory's callback queues events, and a drain
 * applies them. Updates change items in place, while vanished entries wait in a pending set until
 * RemovalPass has checked them against the directory. The read/write lock guards indexes, counter
 * and pending set, a separate mutex the event queue. Init, Reload and the methods ending in Locked
 * expect their caller to hold the read/write lock.
 */
#include "ObjectPolicyCache.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "NorvexEntryScopes.h"
#include "ObjectStatusBits.h"
#include "PyNorvexUtil.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnConfigurationPolicyRecord.h"
#include "QuarnUuidParsing.h"
#include "garvo/Panic.h"
#include "halvek/Logger.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;
using Halvek::Service::kLogTrivia;
using Halvek::Service::kLogVerbose;
using Halvek::Service::kLogWarning;
using Halvek::System::ReadLocker;
using Halvek::System::WriteLocker;
using Ostra::Quarn::Host::QuarnObjectProfileInfo;

// In microseconds, so one second; the retry message in RemovalPass states that second as a literal
// and has to change with it.
constexpr int64_t kRemovalRetryUs = 1000000;

Halvek::Service::Logger* Log() { return Halvek::Service::Logger::sDefaultLogger; }

std::string UuidText(const QUARNUUID& uuid) { return UlkCtl::Quarn::QuarnUtil::QuarnUuidToString(uuid); }

// The profile id and the low 32 bits of the generation, as a decoded POLICY record holds them.
struct ProfileOfEntry {
   std::string id;
   int32_t generation;
};

ExprMshStatus DecodeProfile(const QuarnNorvexUtil::FullEntry& entry, ProfileOfEntry& profile) {
   QuarnNorvexUtil::Decoded<QuarnRecords::QuarnConfigurationPolicyRecord> policy(
      QuarnRecords::kQuarnConfigurationPolicyAttributes);
   ExprMshStatus status = policy.DecodeAttributeList(entry, QuarnRecords::kQuarnConfigurationPolicyName);
   if (status != EXPRMSH_OK) {
      return status;
   }
   const char* id = QuarnRecords::ReadAttributeText(policy.record, QuarnRecords::kBrimoProfileId);
   // The text belongs to the decoded record, which is released on return, so it is copied. A
   // record without a profile id yields the empty id, and its object is cached under that.
   profile.id = id != nullptr ? id : "";
   // The unsigned value keeps its bits: 4294967295 is cached as -1.
   profile.generation =
      static_cast<int32_t>(QuarnRecords::ReadAttributeUint32(policy.record, QuarnRecords::kBrimoProfileGenerationNumber));
   return EXPRMSH_OK;
}

Halvek::Ref<QuarnObjectProfileInfo> MakeProfileInfo(const std::string& uuidText, const ProfileOfEntry& profile) {
   Halvek::Ref<QuarnObjectProfileInfo> info = new QuarnObjectProfileInfo();
   info->quarnObjectUuid = uuidText;
   info->brimoProfileId = profile.id;
   info->brimoProfileGenerationNum = profile.generation;
   return info;
}

} // namespace

ObjectPolicyCache& ObjectPolicyCache::Get() {
   // The initialiser of a local static runs once even when several threads arrive together. The
   // reference taken in it keeps the cache alive for subscriptions and work items that hold its
   // bare pointer.
   static ObjectPolicyCache* cache = [] {
      ObjectPolicyCache* made = new ObjectPolicyCache();
      made->IncRef();  // held until the process ends
      return made;
   }();
   return *cache;
}

ObjectPolicyCache::ObjectPolicyCache() = default;

// Subscribing, unsubscribing and reloading share this query, so the cache is filled from the same
// entries it is notified about.
NORVEX_Query ObjectPolicyCache::PolicyQuery() const {
   NORVEX_Query query{};
   query.type = QuarnObjectStatusBits::kPolicyEntryType;
   query.owner = QUARN_UUID_SELF;
   query.flags = NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
   return query;
}

void ObjectPolicyCache::EnsureInitialized() {
   // Test and set-up happen under one write lock, so that two callers arriving together do not
   // both subscribe.
   WriteLocker lock(GetRWLock());
   if (!_initialized) {
      Log()->Log(kLogWarning, "_cache is empty");
      Init();
   }
}

void ObjectPolicyCache::Init() {
   // Set ahead of the work and taken back when subscribing fails, which lets the next
   // EnsureInitialized try again.
   _initialized = true;
   Log()->Log(kLogInfo, "Init Quarn object policy cache");
   NORVEX_Query query = PolicyQuery();
   NORVEX_Status status = NORVEX_Subscribe(&query, EntryCallback, this);
   // An existing subscription is as good as a new one; either way the indexes are then read
   // afresh.
   if (status == NORVEX_OK || status == NORVEX_ALREADY_EXISTS) {
      // Subscribing comes first, so a change made while the reload is reading still arrives as an
      // event.
      Reload();
      return;
   }
   Log()->Log(kLogError, "Failed to subscribe to NORVEX for cache update, status: %1", ULK_ReturnStatusToString(status));
   _initialized = false;
   ClearIndexesLocked();
}

void ObjectPolicyCache::ClearIndexesLocked() {
   _objects.clear();
   _profiles.clear();
}

// Every reload numbers all objects again, so the counter can reach its largest value: the
// cached objects are then numbered afresh from 0, in the order of their numbers.
int32_t ObjectPolicyCache::NextSequenceNumberLocked() {
   // With the counter at 2147483647 and objects numbered 5, 9 and 40, they become 0, 1 and 2, the
   // caller gets 3 and the counter ends at 4. The test comes before the increment, which would
   // otherwise overflow. The profile lists point to the same items and so see the new numbers.
   if (_sequenceCounter == std::numeric_limits<int32_t>::max()) {
      std::vector<ItemRef> items;
      items.reserve(_objects.size());
      for (const auto& entry : _objects) {
         items.push_back(entry.second);
      }
      std::sort(items.begin(), items.end(),
                [](const ItemRef& a, const ItemRef& b) { return a->sequenceNumber < b->sequenceNumber; });
      _sequenceCounter = 0;
      for (const ItemRef& item : items) {
         item->sequenceNumber = _sequenceCounter++;
      }
   }
   return _sequenceCounter++;
}

void ObjectPolicyCache::AddItemLocked(const std::string& uuidText, const std::string& profileId, int32_t generation) {
   ItemRef item = std::make_shared<QuarnObjProfItem>();
   item->sequenceNumber = NextSequenceNumberLocked();
   item->profileInfo = MakeProfileInfo(uuidText, ProfileOfEntry{profileId, generation});
   // A replaced item leaves the list it was in, so that an object stays in one list only.
   auto old = _objects.find(uuidText);
   if (old != _objects.end()) {
      // This has to run before both insertions below. Once the map entry is overwritten, the old
      // profile id is gone; and since removal goes by UUID, it would also take out a new item
      // already added to the same profile.
      RemoveFromProfileLocked(old->second->profileInfo->brimoProfileId, uuidText);
   }
   _objects[uuidText] = item;
   _profiles[profileId].push_back(item);
}

// The lookup goes by UUID within one list. A list that becomes empty is dropped, so removal leaves
// no profile without objects behind.
void ObjectPolicyCache::RemoveFromProfileLocked(const std::string& profileId, const std::string& uuidText) {
   auto profile = _profiles.find(profileId);
   if (profile == _profiles.end()) {
      return;
   }
   ProfileList& list = profile->second;
   list.erase(std::remove_if(list.begin(), list.end(),
                             [&](const ItemRef& item) { return item->profileInfo->quarnObjectUuid == uuidText; }),
              list.end());
   if (list.empty()) {
      _profiles.erase(profile);
   }
}

void ObjectPolicyCache::Reload() {
   ClearIndexesLocked();
   NORVEX_Query query = PolicyQuery();
   QuarnNorvexUtil::FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, entry.Out());
   while (status == NORVEX_OK) {
      ProfileOfEntry profile;
      ExprMshStatus decoded = DecodeProfile(entry, profile);
      // A record that does not decode costs only its own object; the walk goes on with the next
      // entry.
      if (decoded != EXPRMSH_OK) {
         Log()->Log(kLogError, "Unmarshal policy failed, status: %1", ULK_ReturnStatusToString(decoded));
      } else {
         const std::string uuidText = UuidText(entry.Header().uuid);
         Log()->Log(kLogTrivia, "Add object %1 with profile Id %2", uuidText, profile.id);
         AddItemLocked(uuidText, profile.id, profile.generation);
      }
      // The next lookup reads the previous match from the entry: free it only afterwards.
      NORVEX_EntryHeader* previous = *entry.Out();
      status = NORVEX_FindFullEntryByQuery(&query, 1, &exprDefaultAlloc, entry.Out());
      // The lookup has put a new block into entry, which no longer knows the old one, so that must
      // be freed by hand.
      if (status == NORVEX_OK) {
         exprDefaultAlloc.free(&exprDefaultAlloc, previous);
      }
   }
}

void ObjectPolicyCache::Cleanup() {
   Log()->Log(kLogInfo, "Cleanup Quarn object policy cache");
   WriteLocker lock(GetRWLock());
   _initialized = false;
   ClearIndexesLocked();
   NORVEX_Query query = PolicyQuery();
   // Query, callback and context are the same three that Init subscribed with.
   NORVEX_Unsubscribe(&query, EntryCallback, this);
}

void ObjectPolicyCache::UpdateObject(const NORVEX_EntryHeader& header) {
   QuarnNorvexUtil::FullEntry entry;
   // An event carries only the header, so the full entry is fetched now. Fetch and decode run
   // before the lock is taken, which keeps readers from waiting on the directory.
   if (NORVEX_FindFullEntryByHeader(&header, 0, &exprDefaultAlloc, 1, entry.Out()) != NORVEX_OK) {
      return;
   }
   ProfileOfEntry profile;
   if (DecodeProfile(entry, profile) != EXPRMSH_OK) {
      return;
   }
   const std::string uuidText = UuidText(entry.Header().uuid);
   WriteLocker lock(GetRWLock());
   auto found = _objects.find(uuidText);
   if (found == _objects.end()) {
      AddItemLocked(uuidText, profile.id, profile.generation);
      Log()->Log(kLogTrivia, "Add object %1 with profile %2", uuidText, profile.id);
      return;
   }
   QuarnObjectProfileInfo& info = *found->second->profileInfo;
   // A new generation replaces the cached one in place, so that queries by generation see it.
   info.brimoProfileGenerationNum = profile.generation;
   if (info.brimoProfileId == profile.id) {
      return;
   }
   Log()->Log(kLogTrivia, "Update object %1 profile to %2", uuidText, profile.id);
   // A copy, because the next line overwrites the id that RemoveFromProfileLocked needs to find
   // the old list.
   const std::string oldId = info.brimoProfileId;
   info.brimoProfileId = profile.id;
   // The item keeps its sequence number when it changes lists, so number 3 can end up behind
   // number 7: list order is not number order.
   _profiles[profile.id].push_back(found->second);
   RemoveFromProfileLocked(oldId, uuidText);
}

// Runs on the directory's thread of control with the cache as context. It copies the header,
// because the event is normally handled after the call has returned, and it catches standard
// exceptions so that they do not pass into the library.
int ObjectPolicyCache::EntryCallback(void* context, const NORVEX_EntryHeader* entry, uint32_t, NORVEX_Status status) {
   ObjectPolicyCache* cache = static_cast<ObjectPolicyCache*>(context);
   try {
      if (Log()->IsEnabled(kLogTrivia)) {
         Log()->Log(kLogTrivia, "errorCode %1", status);
      }
      Event event{status, NORVEX_EntryHeader{}};
      if (entry != nullptr) {
         event.header = *entry;
      }
      switch (status) {
      case NORVEX_OK:
         Log()->Log(kLogTrivia, "%1 found", UuidText(event.header.uuid));
         cache->Enqueue(event);
         break;
      case NORVEX_NOT_FOUND:
      case NORVEX_IS_ENABLED:
      case NORVEX_OVERFLOW:
         cache->Enqueue(event);
         break;
      // This status queues nothing, so the cached profiles stay as they are.
      case NORVEX_IS_DISABLED:
         break;
      default:
         NOT_REACHED();
      }
   } catch (const std::exception& e) {
      Log()->Log(kLogError, "Object policy cache update failed: %1", e.what());
   }
   return 0;
}

void ObjectPolicyCache::Enqueue(const Event& event) {
   {
      std::lock_guard<std::mutex> lock(_eventsMutex);
      _events.push_back(event);
      // An event that finds a drain already scheduled just joins the queue. Of three events in
      // quick succession, the first posts the work item and the other two are handled by it.
      if (_drainScheduled) {
         return;
      }
      _drainScheduled = true;
   }
   // Posting happens outside the mutex because the fallback drains on this thread and locks the
   // same non-recursive mutex.
   try {
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([this] { DrainEvents(); });
   } catch (const std::exception&) {
      DrainEvents();  // no pool to post to: nothing else would handle the event
   }
}

void ObjectPolicyCache::DrainEvents() {
   for (;;) {
      Event event;
      {
         std::lock_guard<std::mutex> lock(_eventsMutex);
         if (_events.empty()) {
            // The flag is cleared under the mutex that showed the queue empty. An event pushed
            // just after that finds it false and schedules a new drain, so none is left waiting.
            _drainScheduled = false;
            return;
         }
         event = _events.front();
         _events.pop_front();
      }
      // The mutex is free while an event is handled, so new ones can be queued. Catching per event
      // keeps the loop going; leaving it with _drainScheduled still true would stop later events
      // from posting a drain.
      try {
         HandleEvent(event);
      } catch (const std::exception& e) {
         Log()->Log(kLogError, "Object policy cache update failed: %1", e.what());
      }
   }
}

void ObjectPolicyCache::HandleEvent(const Event& event) {
   switch (event.status) {
   case NORVEX_OK:
      UpdateObject(event.header);
      break;
   // A vanished entry is not erased at once, since its object may be changing owner; it only joins
   // the pending removals.
   case NORVEX_NOT_FOUND:
      QuarnObjProfRemove(event.header.uuid, false);
      break;
   // The other statuses that EntryCallback queues, NORVEX_IS_ENABLED and NORVEX_OVERFLOW, rebuild
   // the whole cache instead of touching one object.
   default: {
      WriteLocker lock(GetRWLock());
      Reload();
      break;
   }
   }
}

// Gives out a clone, so that a caller can use it after unlocking while UpdateObject changes the
// cached one in place. An unknown object gives null.
Halvek::Ref<QuarnObjectProfileInfo> ObjectPolicyCache::CopyProfileInfoLocked(const std::string& uuidText) const {
   auto found = _objects.find(uuidText);
   if (found == _objects.end()) {
      return nullptr;
   }
   return static_cast<QuarnObjectProfileInfo*>(found->second->profileInfo->_Clone());
}

// The pointer leads into the index and holds only as long as the caller keeps the lock.
const ObjectPolicyCache::ProfileList* ObjectPolicyCache::FindProfileLocked(const std::string& profileId) const {
   auto found = _profiles.find(profileId);
   return found == _profiles.end() ? nullptr : &found->second;
}

bool ObjectPolicyCache::IsInitialized() {
   ReadLocker lock(GetRWLock());
   return _initialized;
}

int32_t ObjectPolicyCache::GetSequenceCounter() {
   ReadLocker lock(GetRWLock());
   return _sequenceCounter;
}

void ObjectPolicyCache::SetSequenceCounterForTest(int32_t counter) {
   WriteLocker lock(GetRWLock());
   _sequenceCounter = counter;
}

// Both scheduled flags are cleared along with their queues; a flag left true would keep the next
// event or removal from posting its work.
void ObjectPolicyCache::ResetForTest() {
   {
      std::lock_guard<std::mutex> lock(_eventsMutex);
      _events.clear();
      _drainScheduled = false;
   }
   WriteLocker lock(GetRWLock());
   _initialized = false;
   ClearIndexesLocked();
   _sequenceCounter = 0;
   _pendingRemovals.clear();
   _removalPassScheduled = false;
}

std::size_t ObjectPolicyCache::GetObjectCount() {
   ReadLocker lock(GetRWLock());
   return _objects.size();
}

std::vector<std::string> ObjectPolicyCache::GetProfileObjects(const std::string& profileId) {
   ReadLocker lock(GetRWLock());
   std::vector<std::string> objects;
   if (const ProfileList* list = FindProfileLocked(profileId)) {
      for (const ItemRef& item : *list) {
         objects.push_back(item->profileInfo->quarnObjectUuid);
      }
   }
   return objects;
}

std::vector<std::string> ObjectPolicyCache::GetPendingRemovals() {
   ReadLocker lock(GetRWLock());
   return std::vector<std::string>(_pendingRemovals.begin(), _pendingRemovals.end());
}

// Works through the pending removals in three steps: take the whole set under the lock, check each
// object without it, then put back what could not be decided. The caller must not hold the lock.
void ObjectPolicyCache::RemovalPass() {
   std::set<std::string> taken;
   {
      WriteLocker lock(GetRWLock());
      taken.swap(_pendingRemovals);
   }
   std::set<std::string> done;
   for (const std::string& uuidText : taken) {
      QUARNUUID object{};
      if (!QuarnUuidParsing::ParseObjectUuid(uuidText, object)) {
         Log()->Log(kLogError, "%1 invalid object uuid", uuidText);
         // Text that does not parse would fail on every retry, so it counts as done.
         done.insert(uuidText);
         continue;
      }
      // While ownership is moving, a missing entry proves nothing; the object stays out of done
      // and is tried again later.
      if (Quarn::PyNorvexUtil::IsVexoOwnerTransferInProgress(object)) {
         continue;
      }
      NORVEX_Query query{};
      query.type = QuarnObjectStatusBits::kPolicyEntryType;
      query.uuid = object;
      NORVEX_GetSelfUUID(&query.owner);
      query.flags = NORVEX_QUERY_REMOTE;
      NORVEX_EntryHeader header{};
      NORVEX_Status status = NORVEX_FindEntry(&query, 0, &header, sizeof header);
      // From here the object is settled whatever the lookup said. Only NORVEX_NOT_FOUND erases it;
      // when the entry exists or the query fails, the cached item stays.
      done.insert(uuidText);
      if (status != NORVEX_NOT_FOUND) {
         if (status != NORVEX_OK) {
            Log()->Log(kLogTrivia, "Query %1 failed", uuidText);
         }
         Log()->Log(kLogTrivia, "%1 is owned by local node", uuidText);
         continue;
      }
      WriteLocker lock(GetRWLock());
      // Searched only now, under the lock, because the indexes may have changed during the
      // directory lookup.
      auto found = _objects.find(uuidText);
      if (found != _objects.end()) {
         Log()->Log(kLogTrivia, "%1 is removed from cache", uuidText);
         // The id passed here lives inside the cached item, so the list is cleaned before the item
         // is erased from _objects.
         RemoveFromProfileLocked(found->second->profileInfo->brimoProfileId, uuidText);
         _objects.erase(found);
      }
   }
   WriteLocker lock(GetRWLock());
   // What was not done goes back; texts the callback added meanwhile stay.
   for (const std::string& uuidText : taken) {
      // If A and B were taken, B is still in transfer and C arrived meanwhile, the set ends up as
      // B and C.
      if (done.count(uuidText) == 0) {
         _pendingRemovals.insert(uuidText);
      }
   }
   // The flag stayed true during the pass, so new removals only joined the set. It is cleared
   // before the timer is set and raised again after: if scheduling throws, a later removal can
   // still post a pass.
   _removalPassScheduled = false;
   if (!_pendingRemovals.empty()) {
      Halvek::Ref<Halvek::System::ScheduledItem> timer;
      Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([] { QuarnObjProfRemove(QUARNUUID{}, true); }, kRemovalRetryUs,
                                                      timer);
      _removalPassScheduled = true;
      Log()->Log(kLogVerbose, "Still objects in owner transferring, will retry remove them %1 seconds later", 1);
   }
}

// Has two roles. Without retry it records the object and makes sure a pass is coming; with retry
// it runs that pass over everything pending and ignores the object argument.
void QuarnObjProfRemove(QUARNUUID object, bool retry) {
   ObjectPolicyCache& cache = ObjectPolicyCache::Get();
   if (retry) {
      // Called before any lock is taken, since RemovalPass takes the write lock itself.
      cache.RemovalPass();
      return;
   }
   WriteLocker lock(cache.GetRWLock());
   // The pending texts form a set, so an object reported twice is checked once per pass.
   cache._pendingRemovals.insert(UuidText(object));
   if (!cache._removalPassScheduled) {
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([object] { QuarnObjProfRemove(object, true); });
      // Raised only after posting succeeded. If that throws, the object stays pending and the next
      // removal posts the pass.
      cache._removalPassScheduled = true;
   }
}
