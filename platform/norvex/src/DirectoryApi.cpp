// The NORVEX_ calls: argument checks and the one-call failure switch, then the directory.
#include <cstring>
#include <string>

#include "CallbackDelivery.h"
#include "Directory.h"
#include "EntryBlock.h"
#include "InjectedStatus.h"
#include "ObjectManagerScript.h"
#include "norvex/Norvex.h"

using Norvex::Directory;
using Norvex::Scope;
using Norvex::Test::StoredEntry;

// Returns from the enclosing call when a failure has been set for it, so it fits only functions
// that return NORVEX_Status. Where a call checks its own arguments, it does so first: a null
// pointer gives NORVEX_BAD_PARAMETER whatever is injected. The find-by-query calls leave most
// checks to FindHeader and FindFull, which run after the switch.
#define NORVEX_INJECT(call)                                  \
  do {                                                       \
    NORVEX_Status injected;                                  \
    if (Norvex::InjectedStatus(call, injected)) return injected; \
  } while (0)

namespace {

// Builds one contiguous block: header at offset 0, payload at NORVEX_HEADER_SIZE. The memory comes
// from the caller's allocator, so the caller owns it and releases it through the same one. *entry
// is written only after both parts are copied; a failed allocation leaves it as it was.
NORVEX_Status CopyFull(const StoredEntry& found, ExprAllocator* allocator, NORVEX_EntryHeader** entry) {
  void* block = allocator->alloc(allocator, NORVEX_HEADER_SIZE + found.payload.size());
  if (!block) return EXPRMSH_OUT_OF_MEMORY;
  std::memcpy(block, &found.header, NORVEX_HEADER_SIZE);
  if (!found.payload.empty()) {
    std::memcpy(static_cast<uint8_t*>(block) + NORVEX_HEADER_SIZE, found.payload.data(), found.payload.size());
  }
  *entry = static_cast<NORVEX_EntryHeader*>(block);
  return NORVEX_OK;
}

// The cursor of a "next" call: the previous match, which the caller hands back.
StoredEntry Cursor(const NORVEX_EntryHeader& header, const QUARNUUID& cluster) {
  // The payload stays empty; header and cluster alone mark the place to resume from.
  StoredEntry after;
  after.cluster = cluster;
  after.header = header;
  return after;
}

// Serves both header-only finds. header is in and out: with next 1 it carries the previous match
// in, and cluster does the same when given, so a caller loops by passing the same buffers again
// until the status is not NORVEX_OK. A failed find leaves both buffers untouched.
NORVEX_Status FindHeader(const NORVEX_Query* query, Scope scope, int next, NORVEX_EntryHeader* header, size_t size,
                         QUARNUUID* cluster) {
  // The size check also guards the subtraction further down: a size below the header would make
  // room wrap around to a huge value.
  if (!query || !header || size < NORVEX_HEADER_SIZE || (next != 0 && next != 1)) return NORVEX_BAD_PARAMETER;
  StoredEntry after = Cursor(*header, cluster ? *cluster : QUARNUUID{});
  StoredEntry found;
  NORVEX_Status status = Directory::Get().Find(*query, scope, next ? &after : nullptr, found);
  if (status != NORVEX_OK) return status;
  *header = found.header;
  // A buffer larger than the header also receives as much of the payload as fits.
  const size_t room = size - NORVEX_HEADER_SIZE;
  // With room for 10 bytes and a payload of 25, 10 are copied and the call still returns
  // NORVEX_OK. With a payload of 4, 4 are copied and the rest of the buffer keeps its old bytes.
  const size_t copied = found.payload.size() < room ? found.payload.size() : room;
  if (copied > 0) {
    std::memcpy(reinterpret_cast<uint8_t*>(header) + NORVEX_HEADER_SIZE, found.payload.data(), copied);
  }
  if (cluster) *cluster = found.cluster;
  return NORVEX_OK;
}

// Finds as FindHeader does but returns the whole entry in a new block. With next 1, *entry must
// point at the previous match. On success that pointer is overwritten and the old block is not
// freed, so the caller keeps its own copy of the pointer to release it.
NORVEX_Status FindFull(const NORVEX_Query* query, Scope scope, int next, ExprAllocator* allocator,
                       NORVEX_EntryHeader** entry) {
  if (!query || !allocator || !entry || (next != 0 && next != 1) || (next && !*entry)) return NORVEX_BAD_PARAMETER;
  StoredEntry after;
  // No cluster comes back from a full find, so the cursor takes the query's cluster in cluster
  // scope and a zero one in host scope.
  if (next) after = Cursor(**entry, scope == Scope::Cluster ? query->cluster : QUARNUUID{});
  StoredEntry found;
  NORVEX_Status status = Directory::Get().Find(*query, scope, next ? &after : nullptr, found);
  if (status != NORVEX_OK) return status;
  return CopyFull(found, allocator, entry);
}

}  // namespace

extern "C" {

// The unnamed second argument is ignored, and 1 is the one version accepted.
NORVEX_Status NORVEX_Initialize(int version, int, NORVEX_Handle* handle) {
  if (!handle || version != 1) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_Initialize");
  return Directory::Get().Initialize(handle);
}

NORVEX_Status NORVEX_Deinitialize(NORVEX_Handle handle) {
  NORVEX_INJECT("NORVEX_Deinitialize");
  return Directory::Get().Deinitialize(handle);
}

NORVEX_Status NORVEX_GetSelfUUID(QUARNUUID* self) {
  if (!self) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_GetSelfUUID");
  *self = Directory::Get().Self();
  return NORVEX_OK;
}

NORVEX_Status NORVEX_GetQuarnNodeType(QUARNUUID cluster, uint32_t* nodeType) {
  if (!nodeType) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_GetQuarnNodeType");
  return Directory::Get().NodeType(cluster, nodeType);
}

NORVEX_Status NORVEX_GetStatusForCluster(QUARNUUID cluster, uint32_t* status) {
  if (!status) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_GetStatusForCluster");
  return Directory::Get().ClusterStatus(cluster, status);
}

NORVEX_Status NORVEX_RegisterStatusCallbackForCluster(NORVEX_StatusCallback callback, void* context, int, int) {
  if (!callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_RegisterStatusCallbackForCluster");
  return Directory::Get().RegisterStatusCallback(callback, context);
}

// Host and cluster callbacks have different signatures but both reach the directory as void*; the
// Scope passed alongside keeps the two kinds apart. Unsubscribing hands over the same four values:
// query, scope, callback and context.
NORVEX_Status NORVEX_Subscribe(const NORVEX_Query* query, NORVEX_EntryCallback callback, void* context) {
  if (!query || !callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_Subscribe");
  return Directory::Get().Subscribe(*query, Scope::Host, reinterpret_cast<void*>(callback), context);
}

NORVEX_Status NORVEX_Unsubscribe(const NORVEX_Query* query, NORVEX_EntryCallback callback, void* context) {
  if (!query || !callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_Unsubscribe");
  return Directory::Get().Unsubscribe(*query, Scope::Host, reinterpret_cast<void*>(callback), context);
}

// Scope::Cluster must stay paired with NORVEX_ClusterEntryCallback, because calling a function
// through the wrong pointer type is undefined.
NORVEX_Status NORVEX_SubscribeForCluster(const NORVEX_Query* query, NORVEX_ClusterEntryCallback callback,
                                         void* context) {
  if (!query || !callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_SubscribeForCluster");
  return Directory::Get().Subscribe(*query, Scope::Cluster, reinterpret_cast<void*>(callback), context);
}

NORVEX_Status NORVEX_UnsubscribeForCluster(const NORVEX_Query* query, NORVEX_ClusterEntryCallback callback,
                                           void* context) {
  if (!query || !callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_UnsubscribeForCluster");
  return Directory::Get().Unsubscribe(*query, Scope::Cluster, reinterpret_cast<void*>(callback), context);
}

NORVEX_Status NORVEX_FindEntry(const NORVEX_Query* query, int next, NORVEX_EntryHeader* header, size_t size) {
  NORVEX_INJECT("NORVEX_FindEntry");
  return FindHeader(query, Scope::Host, next, header, size, nullptr);
}

// cluster is required here because it is both the answer and, with next 1, part of the cursor.
NORVEX_Status NORVEX_FindEntryForCluster(const NORVEX_Query* query, int next, NORVEX_EntryHeader* header,
                                         size_t size, QUARNUUID* cluster) {
  if (!cluster) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_FindEntryForCluster");
  return FindHeader(query, Scope::Cluster, next, header, size, cluster);
}

NORVEX_Status NORVEX_FindFullEntryByQuery(const NORVEX_Query* query, int next, ExprAllocator* allocator,
                                          NORVEX_EntryHeader** entry) {
  NORVEX_INJECT("NORVEX_FindFullEntryByQuery");
  return FindFull(query, Scope::Host, next, allocator, entry);
}

NORVEX_Status NORVEX_FindFullEntryByQueryForCluster(const NORVEX_Query* query, int next, ExprAllocator* allocator,
                                                    NORVEX_EntryHeader** entry, int) {
  NORVEX_INJECT("NORVEX_FindFullEntryByQueryForCluster");
  return FindFull(query, Scope::Cluster, next, allocator, entry);
}

NORVEX_Status NORVEX_FindFullEntryByHeader(const NORVEX_EntryHeader* header, int, ExprAllocator* allocator, int,
                                           NORVEX_EntryHeader** entry) {
  if (!header || !allocator || !entry) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_FindFullEntryByHeader");
  StoredEntry found;
  NORVEX_Status status = Directory::Get().FindByHeader(*header, nullptr, found);
  return status == NORVEX_OK ? CopyFull(found, allocator, entry) : status;
}

NORVEX_Status NORVEX_FindFullEntryByHeaderForCluster(const NORVEX_EntryHeader* header, int, ExprAllocator* allocator,
                                                     int, NORVEX_EntryHeader** entry, const QUARNUUID* cluster) {
  // A null cluster is refused because null is what the host form passes to FindByHeader.
  if (!header || !allocator || !entry || !cluster) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_FindFullEntryByHeaderForCluster");
  StoredEntry found;
  NORVEX_Status status = Directory::Get().FindByHeader(*header, cluster, found);
  return status == NORVEX_OK ? CopyFull(found, allocator, entry) : status;
}

NORVEX_Status NORVEX_ForEachEntry(const NORVEX_Query* query, NORVEX_ForEachCallback callback, void* context, int,
                                  int, int) {
  if (!query || !callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_ForEachEntry");
  // The walk runs on a copy, so a callback may call the directory.
  for (const StoredEntry& match : Directory::Get().Matches(*query, Scope::Host)) {
    // The block lives for one iteration, so a callback that wants the entry later has to copy it.
    Norvex::EntryBlock block(match.header, match.payload);
    int result = callback(context, block.Entry());
    // A nonzero result ends the walk early and becomes the status of the whole call; zero means go
    // on. With no match the callback is not run and the status is NORVEX_OK.
    if (result != 0) return result;
  }
  return NORVEX_OK;
}

NORVEX_Status NORVEX_WaitForEntry(const NORVEX_Query* query, int seconds) {
  if (!query || seconds < 0) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_WaitForEntry");
  // Widened before the multiplication to microseconds: 3000 seconds make 3,000,000,000, which a
  // 32-bit int cannot hold.
  return Directory::Get().WaitFor(*query, static_cast<std::int64_t>(seconds) * 1000000);
}

NORVEX_Status NORVEX_EndWaits(void) {
  NORVEX_INJECT("NORVEX_EndWaits");
  Directory::Get().EndWaits();
  return NORVEX_OK;
}

// The write happens during the call, but its outcome goes to the callback; the return value covers
// only the arguments and a failure injected for the call itself.
NORVEX_Status NORVEX_UpdateEntry(const NORVEX_EntryHeader* entry, NORVEX_EntryCallback callback, void* context) {
  if (!entry || !callback) return NORVEX_BAD_PARAMETER;
  NORVEX_INJECT("NORVEX_UpdateEntry");
  NORVEX_Status writeStatus = NORVEX_OK;
  // The payload is read from directly behind the header, so entry must point at one block holding
  // the header and entry->length more bytes.
  std::string payload(reinterpret_cast<const char*>(entry) + NORVEX_HEADER_SIZE, entry->length);
  StoredEntry stored;
  stored.header = *entry;
  stored.payload = payload;
  // "norvex.write" fails the write itself: the call succeeds and the callback reports it.
  if (!Norvex::InjectedStatus("write", writeStatus)) stored = Directory::Get().Write(*entry, payload);
  // Uses the header that Write returned, or the caller's own header when the write was made to
  // fail.
  Norvex::EntryBlock block(stored.header, payload);
  // Everything is captured by value, and the block shares its storage between copies, so the entry
  // stays valid if the callback runs after this call has returned and the caller has freed its
  // buffer.
  Norvex::DeliverCallback([callback, context, block, writeStatus] {
    callback(context, block.Entry(), block.Length(), writeStatus);
  });
  // Scripts react to stored entries only, so a failed write runs none.
  if (writeStatus == NORVEX_OK) Norvex::RunObjectManagerScripts(stored);
  return NORVEX_OK;
}

}  // extern "C"
