// Test control of the cluster directory: put entries in, set cluster state, read back what the
// system wrote and subscribed. Everything here acts at once and is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "norvex/Norvex.h"

namespace Norvex {
namespace Test {

// Forgets entries, writes, subscriptions, status callbacks, clusters, initialisations and the
// end of the waits, the compliance and container answers, the call hook and the delivery hold.
void Reset();

// Runs at the start of every directory call with the call's name ("NORVEX_FindEntry"), before
// the call looks at any entry; an empty hook removes it.
using CallHook = std::function<void(const std::string& call)>;
void SetCallHook(const CallHook& hook);

// "uuid text" -> QUARNUUID; a malformed text gives all zeros.
QUARNUUID UuidFromText(const std::string& text);
std::string UuidToText(const QUARNUUID& uuid);

void SetSelfUuid(const QUARNUUID& self);
QUARNUUID GetSelfUuid();
// The cluster that queries without a cluster follow (all zeros until set).
void SetLocalCluster(const QUARNUUID& cluster);
QUARNUUID GetLocalCluster();
void SetNodeType(const QUARNUUID& cluster, uint32_t nodeType);
// Stores the status bits and calls every registered status callback with them.
void SetClusterStatus(const QUARNUUID& cluster, uint32_t status);

// Callbacks run on the directory thread unless synchronous delivery is on (setting
// "norvex.delivery" = "sync"), when they run on the thread that caused them.
void SetSynchronousDelivery(bool synchronous);
// Returns once every callback queued so far has run.
void WaitForDeliveries();

// The next subscription callback for entries of `type` waits on its thread until its
// subscription is ended; the unsubscription then lets it run and waits for it, as it waits for
// any running callback of the subscription. EndDeliveryHold (and Reset) let it go on.
void HoldNextDelivery(uint8_t type);
void EndDeliveryHold();
// Whether the held callback was reached within `boundMs` of real time.
bool WaitForHeldDelivery(int boundMs);
// The held callback was reached and has not returned yet.
bool HeldDeliveryRunning();

struct StoredEntry {
  QUARNUUID cluster;
  NORVEX_EntryHeader header;
  std::string payload;
};

// Puts or replaces an entry (the header gives type, entry and owner; revision is 0 for a new
// entry and one more on each replacement) and tells the subscribers with status 0. The header
// carries the owner-healthy flag unless the test asks for an unhealthy owner.
NORVEX_EntryHeader PutEntry(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner,
                            const std::string& payload, bool ownerHealthy = true);
// Removes an entry and tells the subscribers with NORVEX_NOT_FOUND; false when there was none.
bool RemoveEntry(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner);
// The same in the cluster that host-scope queries follow.
bool RemoveLocalEntry(uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner);
// Tells the subscriptions that follow the cluster that changes were lost.
void Overflow(const QUARNUUID& cluster);

// The cluster's object manager, scripted. When the host writes an entry of `type` for itself
// whose payload `trigger` accepts, the steps follow: each replaces the written entry's payload
// (same entry and owner) `delaySeconds` after the step before, on the application pool's timers
// (virtual seconds in manual mode); a delay of 0 puts it at once, right after the write's
// completion. Every matching write starts the script again; Reset forgets the scripts.
struct ObjectManagerStep {
  std::int64_t delaySeconds;
  std::string payload;
};
using WriteTrigger = std::function<bool(const std::string& payload)>;
void ScriptObjectManager(uint8_t type, const WriteTrigger& trigger, const std::vector<ObjectManagerStep>& steps);

// Blocks until `done` holds, asked again after every write, put, removal, subscription,
// unsubscription and start or end of a NORVEX_WaitForEntry; false once `boundMs` of real time
// have passed without it.
bool WaitUntil(const std::function<bool()>& done, int boundMs = 10000);
// The NORVEX_WaitForEntry calls waiting now.
int WaitsInProgress();

std::vector<StoredEntry> Entries();
// Entries the system wrote through NORVEX_UpdateEntry, in order.
std::vector<StoredEntry> Writes();

struct Subscription {
  NORVEX_Query query;
  bool forCluster;
};
std::vector<Subscription> Subscriptions();
size_t StatusCallbackCount();
// Initialisations not yet undone.
int InitializeCount();

}  // namespace Test
}  // namespace Norvex
