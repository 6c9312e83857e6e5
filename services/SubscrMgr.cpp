/*
 * Follows the access-generation entries of clusters as the directory reports them ready. The
 * provider sets its callback, then registers the status callback; StatusCallback subscribes each
 * suitable cluster, and SubscriptionCallback keeps count and forwards what arrives to the
 * provider. The subscriptions share one static record as their context, and the list of followed
 * clusters is guarded by a mutex. EndAccessUpdates closes the list at exit and undoes the
 * subscriptions in it.
 */
#include "SubscrMgr.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "ulkstatus/UlkReturnStatus.h"

namespace SubscrMgr {
namespace {

using Halvek::Service::Logger;

constexpr uint8_t kAccessGenerationType = 26;

std::atomic<Logger*> subscrMgrLogger{nullptr};
bool statusCallbackRegistered = false;
// Written by the provider's initialisation before the status callback is registered; the
// count is changed only on the directory's notification thread.
AccessUpdateSubscription accessUpdateSubscription = {nullptr, nullptr, 0, 0};

// The clusters whose access-generation entries are followed, until the exit ends that. Never
// destroyed: the directory's thread reaches it.
struct AccessFollowing {
  std::mutex mutex;
  std::vector<QUARNUUID> clusters;
  bool ended = false;
};

AccessFollowing& Following() {
  static AccessFollowing* following = new AccessFollowing();
  return *following;
}

// A part left null sets its wildcard flag instead: StatusCallback gives a cluster alone, so its
// query carries the flags for any owner and any UUID. Subscribing and unsubscribing both build
// their query here, so the same arguments describe the same entries.
NORVEX_Query MakeQuery(uint8_t entryType, const QUARNUUID* owner, const QUARNUUID* uuid, const QUARNUUID* cluster) {
  NORVEX_Query query{};
  query.type = entryType;
  if (owner) {
    query.owner = *owner;
  } else {
    query.flags |= NORVEX_QUERY_ANY_OWNER;
  }
  if (uuid) {
    query.uuid = *uuid;
  } else {
    query.flags |= NORVEX_QUERY_ANY_UUID;
  }
  if (cluster) {
    query.cluster = *cluster;
  } else {
    query.flags |= NORVEX_QUERY_ANY_CLUSTER;
  }
  return query;
}

}  // namespace

Logger* GetLogger() {
  Logger* logger = subscrMgrLogger.load(std::memory_order_acquire);
  if (logger) return logger;
  Halvek::Ref<Logger> fresh = Logger::CreateLogger(nullptr, "SubscrMgr");
  Logger* expected = nullptr;
  // Of several threads racing here one installs its logger; for the others the exchange puts the
  // winner into `expected`, and their own logger is released with `fresh`.
  if (subscrMgrLogger.compare_exchange_strong(expected, fresh.GetPtr(), std::memory_order_acq_rel)) {
    return fresh.Detach();  // the published reference lives for the process
  }
  return expected;
}

void SetAccessUpdateCallback(NORVEX_ClusterEntryCallback callback, void* context) {
  // Has to be set before RegisterStatusCallback runs: StatusCallback returns without subscribing
  // while the callback is null, so a cluster reported earlier is passed over.
  accessUpdateSubscription.callback = callback;
  accessUpdateSubscription.context = context;
  accessUpdateSubscription.entryType = kAccessGenerationType;
}

const AccessUpdateSubscription& GetAccessUpdateSubscription() { return accessUpdateSubscription; }

void RegisterStatusCallback() {
  if (statusCallbackRegistered) return;
  NORVEX_Status status = NORVEX_RegisterStatusCallbackForCluster(StatusCallback, nullptr, 0, 0);
  // The flag stays false here, so a later call asks the directory again.
  if (status == NORVEX_ALREADY_EXISTS) return;
  if (status != NORVEX_OK) {
    GetLogger()->Log(Halvek::Service::kLogWarning, "Failed to register norvex status callback: %1",
                     ULK_ReturnStatusToString(status));
    return;
  }
  statusCallbackRegistered = true;
  GetLogger()->Log(Halvek::Service::kLogVerbose, "Registered norvex status callback.");
}

NORVEX_Status SubscribeForCluster(uint8_t entryType, NORVEX_ClusterEntryCallback callback, void* context,
                                  const QUARNUUID* owner, const QUARNUUID* uuid, const QUARNUUID* cluster) {
  NORVEX_Query query = MakeQuery(entryType, owner, uuid, cluster);
  NORVEX_Status status = NORVEX_SubscribeForCluster(&query, callback, context);
  // An existing subscription is not logged as an error, but its status is still returned, so the
  // caller can tell it from a new one.
  if (status != NORVEX_OK && status != NORVEX_ALREADY_EXISTS) {
    GetLogger()->Log(Halvek::Service::kLogError, "Failed to subscribe to norvex for %1: %2",
                     static_cast<unsigned>(entryType), ULK_ReturnStatusToString(status));
  }
  return status;
}

void UnsubscribeForCluster(uint8_t entryType, NORVEX_ClusterEntryCallback callback, void* context,
                           const QUARNUUID* owner, const QUARNUUID* uuid, const QUARNUUID* cluster) {
  NORVEX_Query query = MakeQuery(entryType, owner, uuid, cluster);
  (void)NORVEX_UnsubscribeForCluster(&query, callback, context);
}

void StatusCallback(void*, uint32_t status, QUARNUUID cluster) {
  // Both low bits must be set: status 7 passes, as 7 & 3 is 3, while 1 or 2 does not.
  if ((status & 3) != 3 || !accessUpdateSubscription.callback) return;
  uint32_t nodeType = 0;
  NORVEX_Status result = NORVEX_GetQuarnNodeType(cluster, &nodeType);
  if (result != NORVEX_OK) {
    GetLogger()->Log(Halvek::Service::kLogError, "Failed to get NORVEX node type for cluster '%1': %2",
                     QuarnUuidLogFormatter(cluster), ULK_ReturnStatusToString(result));
    return;
  }
  if (nodeType == 1 || nodeType == 2) return;
  AccessFollowing& following = Following();
  // Held from the test of `ended` to the insertion: otherwise the exit could take the list in
  // between, and a subscription made just after would be left standing.
  std::lock_guard<std::mutex> lock(following.mutex);
  if (following.ended) return;
  // Only a new subscription is recorded; NORVEX_ALREADY_EXISTS adds nothing, so a repeated status
  // does not list the cluster twice.
  if (SubscribeForCluster(kAccessGenerationType, SubscriptionCallback, &accessUpdateSubscription, nullptr, nullptr,
                          &cluster) == NORVEX_OK) {
    following.clusters.push_back(cluster);
  }
}

void EndAccessUpdates() {
  std::vector<QUARNUUID> clusters;
  {
    AccessFollowing& following = Following();
    std::lock_guard<std::mutex> lock(following.mutex);
    following.ended = true;
    // Taken out so that the unsubscribing below runs unlocked; waiting for callbacks with the
    // mutex held could block against a StatusCallback that wants it. A second call finds the list
    // empty.
    clusters.swap(following.clusters);
  }
  // Each unsubscription returns once no callback of it runs.
  for (const QUARNUUID& cluster : clusters) {
    UnsubscribeForCluster(kAccessGenerationType, SubscriptionCallback, &accessUpdateSubscription, nullptr, nullptr,
                          &cluster);
  }
}

void ResetAccessUpdatesForTest() {
  AccessFollowing& following = Following();
  std::lock_guard<std::mutex> lock(following.mutex);
  following.ended = false;
  // Forgets the clusters without unsubscribing them.
  following.clusters.clear();
}

int SubscriptionCallback(void* context, const NORVEX_EntryHeader* entry, uint32_t length, QUARNUUID uuid,
                         NORVEX_Status status) {
  // The context must point to an AccessUpdateSubscription, as StatusCallback passes it; a
  // subscription with another context needs a callback of its own.
  AccessUpdateSubscription* record = static_cast<AccessUpdateSubscription*>(context);
  if (status == NORVEX_IS_ENABLED || status == NORVEX_IS_DISABLED) {
    const bool enabled = status == NORVEX_IS_ENABLED;
    // One count for all clusters: two enabled and then one disabled leave 1.
    record->enabledCount += enabled ? 1 : -1;
    GetLogger()->Log(Halvek::Service::kLogVerbose,
                     enabled ? "ENABLED norvex subscription '%1' for cluster '%2': %3"
                             : "DISABLED norvex subscription '%1' for cluster '%2': %3",
                     NorvexEntryTypeName(record->entryType), QuarnUuidLogFormatter(uuid), record->enabledCount);
  }
  // Enable and disable notices are forwarded too, not just entries; without a callback the answer
  // is 0.
  return record->callback ? record->callback(record->context, entry, length, uuid, status) : 0;
}

}  // namespace SubscrMgr
