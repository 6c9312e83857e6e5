/*
 * Keeps entries in a sorted map and answers lookups, cursor scans and timed waits from it. A
 * change takes the mutex, updates the state, collects deliveries for the matching subscriptions in
 * a local vector and hands them on only once the lock is gone, because synchronous delivery runs
 * the callback on the calling thread, where it may call back into the directory. Methods ending in
 * Locked expect the caller to hold the mutex. Queries are stored as given and the self placeholder
 * in them is resolved at each comparison, so a later SetSelf changes what a subscription matches.
 */
#include "Directory.h"

#include <algorithm>
#include <cstring>

#include "CallbackDelivery.h"
#include "DeliveryHold.h"
#include "DirectoryActivity.h"
#include "EntryBlock.h"
#include "halvek/Clock.h"

// A placeholder that callers may pass as uuid or owner; ResolveLocked swaps it for self_.
extern "C" const QUARNUUID QUARN_UUID_SELF = {{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

namespace Norvex {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;
using Test::StoredEntry;

namespace {

const NORVEX_Handle kHandle = 0x4e56;

// The self UUID a fresh directory reports.
const QUARNUUID kDefaultSelf = {{0x5a, 0x1f, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x01}};

std::array<uint8_t, 16> Bytes(const QUARNUUID& uuid) {
  std::array<uint8_t, 16> bytes;
  std::memcpy(bytes.data(), uuid.bytes, 16);
  return bytes;
}

QUARNUUID FromBytes(const std::array<uint8_t, 16>& bytes) {
  QUARNUUID uuid;
  std::memcpy(uuid.bytes, bytes.data(), 16);
  return uuid;
}

}  // namespace

bool SameUuid(const QUARNUUID& a, const QUARNUUID& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

bool IsZeroUuid(const QUARNUUID& uuid) {
  static const QUARNUUID zero{};
  return SameUuid(uuid, zero);
}

Directory& Directory::Get() {
  // Never destroyed: the directory thread may still call back while statics go away.
  static Directory* directory = [] {
    Directory* fresh = new Directory();
    fresh->Reset();
    return fresh;
  }();
  return *directory;
}

// Lays out cluster at byte 0, type at 16, uuid at 17 and owner at 33, which fills 16 + 1 + 16 + 16
// = 49 bytes. Arrays compare from the front, so the map sorts by cluster, then type, uuid and
// owner; the cursor in Find depends on that order.
Directory::Key Directory::MakeKey(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid,
                                  const QUARNUUID& owner) {
  Key key;
  std::memcpy(key.data(), cluster.bytes, 16);
  key[16] = type & NORVEX_ENTRY_TYPE_MASK;
  std::memcpy(key.data() + 17, uuid.bytes, 16);
  std::memcpy(key.data() + 33, owner.bytes, 16);
  return key;
}

QUARNUUID Directory::ResolveLocked(const QUARNUUID& uuid) const {
  // While self_ is all zero the placeholder passes through unchanged and is compared as itself.
  return SameUuid(uuid, QUARN_UUID_SELF) && !IsZeroUuid(self_) ? self_ : uuid;
}

// Type, owner, uuid and cluster must all agree. A wildcard flag skips only its own check: with
// NORVEX_QUERY_ANY_OWNER alone, the uuid must still be equal.
bool Directory::MatchesLocked(const NORVEX_Query& query, Scope scope, const StoredEntry& entry) const {
  if ((entry.header.type & NORVEX_ENTRY_TYPE_MASK) != (query.type & NORVEX_ENTRY_TYPE_MASK)) return false;
  if (!(query.flags & NORVEX_QUERY_ANY_OWNER) && !SameUuid(entry.header.owner, ResolveLocked(query.owner))) {
    return false;
  }
  if (!(query.flags & NORVEX_QUERY_ANY_UUID) && !SameUuid(entry.header.uuid, ResolveLocked(query.uuid))) return false;
  return FollowsLocked(query, scope, entry.cluster);
}

bool Directory::FollowsLocked(const NORVEX_Query& query, Scope scope, const QUARNUUID& cluster) const {
  // Host scope ignores the query's cluster and its cluster wildcard.
  if (scope == Scope::Host) return SameUuid(cluster, localCluster_);
  // A cluster form without a cluster follows every cluster, like the wildcard.
  return (query.flags & NORVEX_QUERY_ANY_CLUSTER) || IsZeroUuid(query.cluster) || SameUuid(cluster, query.cluster);
}

NORVEX_Status Directory::Initialize(NORVEX_Handle* handle) {
  AutoLock<Mutex> lock(mutex_);
  *handle = kHandle;
  // The count rises on both results: two calls return NORVEX_OK and then NORVEX_IN_PROGRESS, leave
  // the count at 2 and need two Deinitialize calls.
  return initializeCount_++ == 0 ? NORVEX_OK : NORVEX_IN_PROGRESS;
}

NORVEX_Status Directory::Deinitialize(NORVEX_Handle handle) {
  AutoLock<Mutex> lock(mutex_);
  if (handle != kHandle || initializeCount_ == 0) return NORVEX_INVALID_HANDLE;
  --initializeCount_;
  return NORVEX_OK;
}

QUARNUUID Directory::Self() {
  AutoLock<Mutex> lock(mutex_);
  return self_;
}

NORVEX_Status Directory::NodeType(const QUARNUUID& cluster, uint32_t* nodeType) {
  AutoLock<Mutex> lock(mutex_);
  auto type = nodeTypes_.find(Bytes(cluster));
  if (type != nodeTypes_.end()) {
    *nodeType = type->second;
    return NORVEX_OK;
  }
  // A cluster with a status but no node type is known and reports type 0; with neither, the output
  // stays untouched.
  if (clusterStatus_.count(Bytes(cluster)) == 0) return NORVEX_NOT_FOUND;
  *nodeType = 0;
  return NORVEX_OK;
}

NORVEX_Status Directory::ClusterStatus(const QUARNUUID& cluster, uint32_t* status) {
  AutoLock<Mutex> lock(mutex_);
  auto known = clusterStatus_.find(Bytes(cluster));
  if (known == clusterStatus_.end()) return NORVEX_NOT_FOUND;
  *status = known->second;
  return NORVEX_OK;
}

NORVEX_Status Directory::RegisterStatusCallback(NORVEX_StatusCallback callback, void* context) {
  std::vector<Delivery> calls;
  {
    AutoLock<Mutex> lock(mutex_);
    for (const StatusRecord& record : statusCallbacks_) {
      if (record.callback == callback && record.context == context) return NORVEX_ALREADY_EXISTS;
    }
    // Registering and reading the known statuses share one lock: a SetClusterStatus either came
    // earlier and is in this snapshot, or comes later and finds the new record.
    statusCallbacks_.push_back({callback, context});
    // A late registration still hears of the clusters that are there already.
    for (const auto& cluster : clusterStatus_) {
      QUARNUUID uuid = FromBytes(cluster.first);
      uint32_t status = cluster.second;
      calls.push_back([callback, context, status, uuid] { callback(context, status, uuid); });
    }
  }
  Deliver(calls);
  return NORVEX_OK;
}

// Builds a delivery that owns what it needs: the record is copied and the entry goes into a shared
// block, so erasing either before the delivery runs does no harm. A null entry, as for status
// changes and overflow, gives the callback a null header and length 0.
Delivery Directory::Callback(const SubscriptionRecord& record, const StoredEntry* entry,
                                          const QUARNUUID& cluster, NORVEX_Status status) {
  std::shared_ptr<EntryBlock> block;
  if (entry) block = std::make_shared<EntryBlock>(entry->header, entry->payload);
  SubscriptionRecord target = record;
  auto run = [target, block, cluster, status] {
    const bool held = HoldDeliveryIfAsked(target.query.type, target.id);
    const NORVEX_EntryHeader* header = block ? block->Entry() : nullptr;
    uint32_t length = block ? block->Length() : 0;
    // The callback is stored as void*; the scope it was subscribed with tells which signature to
    // cast back to, so the two must stay paired.
    if (target.scope == Scope::Cluster) {
      reinterpret_cast<NORVEX_ClusterEntryCallback>(target.callback)(target.context, header, length, cluster, status);
    } else {
      reinterpret_cast<NORVEX_EntryCallback>(target.callback)(target.context, header, length, status);
    }
    if (held) FinishHeldDelivery(target.id);
  };
  return Delivery(run, target.id);
}

void Directory::Deliver(std::vector<Delivery>& callbacks) {
  for (auto& callback : callbacks) DeliverCallback(std::move(callback));
  callbacks.clear();
}

void Directory::NotifyLocked(const StoredEntry& entry, const QUARNUUID& cluster, NORVEX_Status status,
                             std::vector<Delivery>& out) const {
  for (const SubscriptionRecord& record : subscriptions_) {
    if (MatchesLocked(record.query, record.scope, entry)) out.push_back(Callback(record, &entry, cluster, status));
  }
}

// Subscriptions are the same when scope, callback, context and the raw bytes of the whole query
// agree; Unsubscribe needs those same bytes to find the record.
NORVEX_Status Directory::Subscribe(const NORVEX_Query& query, Scope scope, void* callback, void* context) {
  std::vector<Delivery> calls;
  {
    AutoLock<Mutex> lock(mutex_);
    for (const SubscriptionRecord& record : subscriptions_) {
      if (record.scope == scope && record.callback == callback && record.context == context &&
          std::memcmp(&record.query, &query, sizeof query) == 0) {
        return NORVEX_ALREADY_EXISTS;
      }
    }
    // The pre-increment makes the first id 1, leaving 0 for deliveries without a subscription.
    subscriptions_.push_back({query, scope, callback, context, ++lastSubscriptionId_});
    calls.push_back(Callback(subscriptions_.back(), nullptr, query.cluster, NORVEX_IS_ENABLED));
  }
  Deliver(calls);
  NoteDirectoryActivity();
  return NORVEX_OK;
}

NORVEX_Status Directory::Unsubscribe(const NORVEX_Query& query, Scope scope, void* callback, void* context) {
  std::vector<Delivery> calls;
  std::uint64_t ended = 0;
  {
    AutoLock<Mutex> lock(mutex_);
    for (auto record = subscriptions_.begin(); record != subscriptions_.end(); ++record) {
      if (record->scope == scope && record->callback == callback && record->context == context &&
          std::memcmp(&record->query, &query, sizeof query) == 0) {
        // The erase invalidates the iterator, so the closing delivery and the id are taken from
        // the record first.
        calls.push_back(Callback(*record, nullptr, query.cluster, NORVEX_IS_DISABLED));
        ended = record->id;
        subscriptions_.erase(record);
        break;
      }
    }
    if (calls.empty()) return NORVEX_NOT_FOUND;
  }
  Deliver(calls);
  // Like the library: the unsubscription returns once no callback of it is running.
  ReleaseHeldDelivery(ended);
  // The release has to come before this wait: a callback held for this subscription goes on only
  // when released, and until it returns the wait cannot end.
  WaitForSubscriptionDeliveries(ended);
  NoteDirectoryActivity();
  return NORVEX_OK;
}

NORVEX_Status Directory::Find(const NORVEX_Query& query, Scope scope, const StoredEntry* after, StoredEntry& out) {
  AutoLock<Mutex> lock(mutex_);
  // Host queries carry no cluster: their cursor lies in the host's own cluster.
  auto it = after ? entries_.upper_bound(MakeKey(scope == Scope::Host ? localCluster_ : after->cluster,
                                                 after->header.type, after->header.uuid, after->header.owner))
                  : entries_.begin();
  // upper_bound gives the first key past the cursor, so a scan goes on even if the cursor's entry
  // has been removed: with keys A, B, C and B gone, a cursor at B yields C. The output is written
  // only on a match.
  for (; it != entries_.end(); ++it) {
    if (MatchesLocked(query, scope, it->second)) {
      out = it->second;
      return NORVEX_OK;
    }
  }
  return NORVEX_NOT_FOUND;
}

NORVEX_Status Directory::FindByHeader(const NORVEX_EntryHeader& header, const QUARNUUID* cluster, StoredEntry& out) {
  AutoLock<Mutex> lock(mutex_);
  auto it = entries_.find(MakeKey(cluster ? *cluster : localCluster_, header.type, ResolveLocked(header.uuid),
                                  ResolveLocked(header.owner)));
  if (it == entries_.end()) return NORVEX_NOT_FOUND;
  out = it->second;
  return NORVEX_OK;
}

std::vector<StoredEntry> Directory::Matches(const NORVEX_Query& query, Scope scope) {
  AutoLock<Mutex> lock(mutex_);
  std::vector<StoredEntry> matches;
  for (const auto& entry : entries_) {
    if (MatchesLocked(query, scope, entry.second)) matches.push_back(entry.second);
  }
  return matches;
}

// The deadline is fixed once, so a wake-up waits only for the rest: with 500000 us asked and a
// wake after 200000, the next wait gets 300000. Entries are checked before the time, so a timeout
// of 0 still finds one that is there. Ended waits win over a match.
NORVEX_Status Directory::WaitFor(const NORVEX_Query& query, std::int64_t timeoutUs) {
  const std::int64_t deadline = Halvek::System::GetMonotonicTimeUs() + timeoutUs;
  NORVEX_Status status = NORVEX_TIMEOUT;
  {
    AutoLock<Mutex> lock(mutex_);
    ++waiting_;
    NoteDirectoryActivity();
    for (;;) {
      if (waitsEnded_) {
        status = NORVEX_NOT_INITIALIZED;
        break;
      }
      if (std::any_of(entries_.begin(), entries_.end(),
                      [&](const auto& entry) { return MatchesLocked(query, Scope::Host, entry.second); })) {
        status = NORVEX_OK;
        break;
      }
      const std::int64_t left = deadline - Halvek::System::GetMonotonicTimeUs();
      if (left <= 0) break;
      changed_.TimedWait(mutex_, left);
    }
    --waiting_;
  }
  NoteDirectoryActivity();
  return status;
}

void Directory::EndWaits() {
  AutoLock<Mutex> lock(mutex_);
  // Stays set until Reset, so later WaitFor calls also return NORVEX_NOT_INITIALIZED at once.
  waitsEnded_ = true;
  changed_.Broadcast();
}

int Directory::WaitsInProgress() {
  AutoLock<Mutex> lock(mutex_);
  return waiting_;
}

// Returns the header as stored, not as passed in: type masked, placeholders resolved, length taken
// from the payload and revision counted here.
NORVEX_EntryHeader Directory::StoreLocked(const QUARNUUID& cluster, const NORVEX_EntryHeader& header,
                                          const std::string& payload) {
  StoredEntry entry;
  entry.cluster = cluster;
  entry.header = header;
  entry.header.type &= NORVEX_ENTRY_TYPE_MASK;
  entry.header.uuid = ResolveLocked(header.uuid);
  entry.header.owner = ResolveLocked(header.owner);
  entry.header.length = static_cast<uint32_t>(payload.size());
  entry.payload = payload;
  Key key = MakeKey(cluster, entry.header.type, entry.header.uuid, entry.header.owner);
  auto old = entries_.find(key);
  // A new key starts at revision 0 and each overwrite adds one, so three stores give 0, 1, 2;
  // after a Remove the count begins again.
  entry.header.revision = old == entries_.end() ? 0 : old->second.header.revision + 1;
  entries_[key] = entry;
  changed_.Broadcast();
  return entry.header;
}

StoredEntry Directory::Write(const NORVEX_EntryHeader& header, const std::string& payload) {
  std::vector<Delivery> calls;
  StoredEntry stored;
  {
    AutoLock<Mutex> lock(mutex_);
    stored.cluster = localCluster_;
    // The host writes its own entries: their owner is healthy.
    NORVEX_EntryHeader written = header;
    written.flags |= NORVEX_ENTRY_OWNER_HEALTHY;
    stored.header = StoreLocked(localCluster_, written, payload);
    stored.payload = payload;
    // Only this path is logged; entries placed with Put do not show up in Writes().
    writes_.push_back(stored);
    NotifyLocked(stored, stored.cluster, NORVEX_OK, calls);
  }
  Deliver(calls);
  NoteDirectoryActivity();
  return stored;
}

// lastSubscriptionId_ and waiting_ are left alone: ids are not reused after a reset, so a delivery
// still queued from before is not taken for a new subscription's, and running WaitFor calls still
// take themselves off the count.
void Directory::Reset() {
  AutoLock<Mutex> lock(mutex_);
  entries_.clear();
  writes_.clear();
  subscriptions_.clear();
  statusCallbacks_.clear();
  clusterStatus_.clear();
  nodeTypes_.clear();
  self_ = kDefaultSelf;
  localCluster_ = QUARNUUID{};
  initializeCount_ = 0;
  waitsEnded_ = false;
}

void Directory::SetSelf(const QUARNUUID& self) {
  AutoLock<Mutex> lock(mutex_);
  self_ = self;
}

QUARNUUID Directory::GetLocalCluster() {
  AutoLock<Mutex> lock(mutex_);
  return localCluster_;
}

void Directory::SetLocalCluster(const QUARNUUID& cluster) {
  AutoLock<Mutex> lock(mutex_);
  localCluster_ = cluster;
}

QUARNUUID Directory::LocalCluster() {
  AutoLock<Mutex> lock(mutex_);
  return localCluster_;
}

void Directory::SetNodeType(const QUARNUUID& cluster, uint32_t nodeType) {
  AutoLock<Mutex> lock(mutex_);
  nodeTypes_[Bytes(cluster)] = nodeType;
}

void Directory::SetClusterStatus(const QUARNUUID& cluster, uint32_t status) {
  std::vector<Delivery> calls;
  {
    AutoLock<Mutex> lock(mutex_);
    clusterStatus_[Bytes(cluster)] = status;
    // Each call notifies the registered callbacks, even when the status is the same as before.
    for (const StatusRecord& record : statusCallbacks_) {
      StatusRecord target = record;
      calls.push_back([target, status, cluster] { target.callback(target.context, status, cluster); });
    }
  }
  Deliver(calls);
}

NORVEX_EntryHeader Directory::Put(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid,
                                  const QUARNUUID& owner, const std::string& payload, bool ownerHealthy) {
  std::vector<Delivery> calls;
  NORVEX_EntryHeader header{};
  header.type = type;
  header.flags = ownerHealthy ? NORVEX_ENTRY_OWNER_HEALTHY : 0;
  header.uuid = uuid;
  header.owner = owner;
  {
    AutoLock<Mutex> lock(mutex_);
    header = StoreLocked(cluster, header, payload);
    StoredEntry stored{cluster, header, payload};
    NotifyLocked(stored, cluster, NORVEX_OK, calls);
  }
  Deliver(calls);
  NoteDirectoryActivity();
  return header;
}

bool Directory::Remove(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner) {
  std::vector<Delivery> calls;
  {
    AutoLock<Mutex> lock(mutex_);
    auto it = entries_.find(MakeKey(cluster, type, ResolveLocked(uuid), ResolveLocked(owner)));
    if (it == entries_.end()) return false;
    // Copied because the erase destroys the map's entry, while subscribers still get its last
    // contents along with NORVEX_NOT_FOUND.
    StoredEntry removed = it->second;
    entries_.erase(it);
    NotifyLocked(removed, cluster, NORVEX_NOT_FOUND, calls);
  }
  Deliver(calls);
  NoteDirectoryActivity();
  return true;
}

void Directory::Overflow(const QUARNUUID& cluster) {
  std::vector<Delivery> calls;
  {
    AutoLock<Mutex> lock(mutex_);
    for (const SubscriptionRecord& record : subscriptions_) {
      // The cluster alone decides who hears of it, not the query's type, uuid or owner; stored
      // entries stay as they are.
      if (FollowsLocked(record.query, record.scope, cluster)) calls.push_back(Callback(record, nullptr, cluster, NORVEX_OVERFLOW));
    }
  }
  Deliver(calls);
}

std::vector<StoredEntry> Directory::Entries() {
  AutoLock<Mutex> lock(mutex_);
  std::vector<StoredEntry> all;
  for (const auto& entry : entries_) all.push_back(entry.second);
  return all;
}

std::vector<StoredEntry> Directory::Writes() {
  AutoLock<Mutex> lock(mutex_);
  return writes_;
}

std::vector<Test::Subscription> Directory::Subscriptions() {
  AutoLock<Mutex> lock(mutex_);
  std::vector<Test::Subscription> all;
  for (const SubscriptionRecord& record : subscriptions_) all.push_back({record.query, record.scope == Scope::Cluster});
  return all;
}

size_t Directory::StatusCallbackCount() {
  AutoLock<Mutex> lock(mutex_);
  return statusCallbacks_.size();
}

// The number of Initialize calls not yet matched by a successful Deinitialize, counted from the
// last Reset.
int Directory::InitializeCount() {
  AutoLock<Mutex> lock(mutex_);
  return initializeCount_;
}

}  // namespace Norvex
