// Which storage-policy profile each object this node owns is bound to, and which objects are
// bound to a profile: filled from the POLICY entries on first use, kept current by a directory
// subscription, emptied when the storage service is disabled on the host.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "halvek/LockableObject.h"
#include "halvek/Ref.h"
#include "norvex/Norvex.h"
#include "quarnmgmt-types/quarn/host/host.h"

// One cached object, shared by the object index and its profile's list.
struct QuarnObjProfItem {
   int32_t sequenceNumber;
   Halvek::Ref<Ostra::Quarn::Host::QuarnObjectProfileInfo> profileInfo;
};

class ObjectPolicyCache : public Halvek::System::RWLockableObjectImpl {
public:
   using ItemRef = std::shared_ptr<QuarnObjProfItem>;
   using ProfileList = std::vector<ItemRef>;

   // The process-wide cache. It is never destroyed: directory callbacks and removal passes may
   // still arrive while the process ends.
   static ObjectPolicyCache& Get();

   // Takes the lock exclusively and initializes the cache when it is not.
   void EnsureInitialized();
   // With the lock held exclusively.
   void Init();
   void Reload();
   // Back to not initialized and unsubscribed; a later query initializes it again.
   void Cleanup();
   void UpdateObject(const NORVEX_EntryHeader& header);

   static int EntryCallback(void* context, const NORVEX_EntryHeader* entry, uint32_t length, NORVEX_Status status);

   // With the lock held shared: a copy of an object's profile info, null when not cached.
   Halvek::Ref<Ostra::Quarn::Host::QuarnObjectProfileInfo> CopyProfileInfoLocked(const std::string& uuidText) const;
   // With the lock held shared: the profile's list, null when absent.
   const ProfileList* FindProfileLocked(const std::string& profileId) const;

   // For tests and the benchmark; each takes the lock shared.
   bool IsInitialized();
   int32_t GetSequenceCounter();
   void SetSequenceCounterForTest(int32_t counter);
   // For tests that run one after another in one process: empty, not initialized, numbered
   // from 0 again, with no event or removal pass left waiting. Call it after the directory is
   // wiped, so that no event of the old subscription can still arrive.
   void ResetForTest();
   std::size_t GetObjectCount();
   std::vector<std::string> GetProfileObjects(const std::string& profileId);
   std::vector<std::string> GetPendingRemovals();

private:
   friend void QuarnObjProfRemove(QUARNUUID object, bool retry);

   struct Event {
      NORVEX_Status status;
      NORVEX_EntryHeader header;
   };

   ObjectPolicyCache();
   NORVEX_Query PolicyQuery() const;
   // The directory's events are recorded and handled on a work item, in arrival order, so that
   // no callback waits for the cache lock that a subscribe or unsubscribe holds.
   void Enqueue(const Event& event);
   void DrainEvents();
   void HandleEvent(const Event& event);
   void ClearIndexesLocked();
   int32_t NextSequenceNumberLocked();
   void AddItemLocked(const std::string& uuidText, const std::string& profileId, int32_t generation);
   void RemoveFromProfileLocked(const std::string& profileId, const std::string& uuidText);
   void RemovalPass();

   bool _initialized = false;
   int32_t _sequenceCounter = 0;
   std::map<std::string, ItemRef> _objects;
   std::map<std::string, ProfileList> _profiles;
   std::set<std::string> _pendingRemovals;
   bool _removalPassScheduled = false;

   std::mutex _eventsMutex;
   std::deque<Event> _events;
   bool _drainScheduled = false;
};

// retry false: the object's POLICY entry went away, so a removal pass is scheduled; retry true:
// the removal pass itself (the object is not used).
void QuarnObjProfRemove(QUARNUUID object, bool retry);
