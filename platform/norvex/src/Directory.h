// The in-memory directory behind the NORVEX_ calls and the test control: entries in key order,
// subscriptions, status callbacks and cluster state, under one lock. Callbacks are handed to
// CallbackDelivery after the lock is released.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CallbackDelivery.h"
#include "halvek/Condition.h"
#include "halvek/Mutex.h"
#include "norvex/Norvex.h"
#include "norvex/NorvexTest.h"

namespace Norvex {

bool SameUuid(const QUARNUUID& a, const QUARNUUID& b);
bool IsZeroUuid(const QUARNUUID& uuid);

// Where a query looks: the host's own cluster, or the clusters that a cluster form names.
enum class Scope { Host, Cluster };

class Directory {
 public:
  static Directory& Get();

  NORVEX_Status Initialize(NORVEX_Handle* handle);
  NORVEX_Status Deinitialize(NORVEX_Handle handle);
  QUARNUUID Self();
  NORVEX_Status NodeType(const QUARNUUID& cluster, uint32_t* nodeType);
  NORVEX_Status ClusterStatus(const QUARNUUID& cluster, uint32_t* status);
  NORVEX_Status RegisterStatusCallback(NORVEX_StatusCallback callback, void* context);

  NORVEX_Status Subscribe(const NORVEX_Query& query, Scope scope, void* callback, void* context);
  NORVEX_Status Unsubscribe(const NORVEX_Query& query, Scope scope, void* callback, void* context);

  // The first match, or the match after `after` (its cluster, type, entry and owner).
  NORVEX_Status Find(const NORVEX_Query& query, Scope scope, const Test::StoredEntry* after, Test::StoredEntry& out);
  NORVEX_Status FindByHeader(const NORVEX_EntryHeader& header, const QUARNUUID* cluster, Test::StoredEntry& out);
  std::vector<Test::StoredEntry> Matches(const NORVEX_Query& query, Scope scope);
  NORVEX_Status WaitFor(const NORVEX_Query& query, std::int64_t timeoutUs);
  void EndWaits();
  Test::StoredEntry Write(const NORVEX_EntryHeader& header, const std::string& payload);

  // Test control.
  void Reset();
  void SetSelf(const QUARNUUID& self);
  void SetLocalCluster(const QUARNUUID& cluster);
  QUARNUUID LocalCluster();
  void SetNodeType(const QUARNUUID& cluster, uint32_t nodeType);
  void SetClusterStatus(const QUARNUUID& cluster, uint32_t status);
  NORVEX_EntryHeader Put(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner,
                         const std::string& payload, bool ownerHealthy);
  bool Remove(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner);
  QUARNUUID GetLocalCluster();
  void Overflow(const QUARNUUID& cluster);
  std::vector<Test::StoredEntry> Entries();
  std::vector<Test::StoredEntry> Writes();
  std::vector<Test::Subscription> Subscriptions();
  size_t StatusCallbackCount();
  int InitializeCount();
  int WaitsInProgress();

 private:
  using Key = std::array<uint8_t, 49>;  // cluster, type, entry, owner
  struct SubscriptionRecord {
    NORVEX_Query query;
    Scope scope;
    void* callback;
    void* context;
    std::uint64_t id;  // what its deliveries are known by
  };
  struct StatusRecord {
    NORVEX_StatusCallback callback;
    void* context;
  };

  static Key MakeKey(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner);
  QUARNUUID ResolveLocked(const QUARNUUID& uuid) const;
  bool FollowsLocked(const NORVEX_Query& query, Scope scope, const QUARNUUID& cluster) const;
  bool MatchesLocked(const NORVEX_Query& query, Scope scope, const Test::StoredEntry& entry) const;
  NORVEX_EntryHeader StoreLocked(const QUARNUUID& cluster, const NORVEX_EntryHeader& header,
                                 const std::string& payload);
  void NotifyLocked(const Test::StoredEntry& entry, const QUARNUUID& cluster, NORVEX_Status status,
                    std::vector<Delivery>& out) const;
  static Delivery Callback(const SubscriptionRecord& record, const Test::StoredEntry* entry,
                                        const QUARNUUID& cluster, NORVEX_Status status);
  static void Deliver(std::vector<Delivery>& callbacks);

  Halvek::System::Mutex mutex_;
  Halvek::System::Condition changed_;
  std::map<Key, Test::StoredEntry> entries_;
  std::vector<Test::StoredEntry> writes_;
  std::vector<SubscriptionRecord> subscriptions_;
  std::vector<StatusRecord> statusCallbacks_;
  std::map<std::array<uint8_t, 16>, uint32_t> clusterStatus_;
  std::map<std::array<uint8_t, 16>, uint32_t> nodeTypes_;
  QUARNUUID self_{};
  QUARNUUID localCluster_{};
  int initializeCount_ = 0;
  bool waitsEnded_ = false;
  int waiting_ = 0;  // WaitFor calls in progress
  std::uint64_t lastSubscriptionId_ = 0;
};

}  // namespace Norvex
