// The cluster-directory client: entries keyed by (cluster, type, entry UUID, owner UUID), found
// by a 64-byte query, changed by writes, and followed by subscriptions whose callbacks come on
// the directory's own thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "norvex/ExprMsh.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QUARNUUID_DEFINED
#define QUARNUUID_DEFINED
typedef struct QUARNUUID {
  uint8_t bytes[16];
} QUARNUUID;
#endif

typedef int32_t NORVEX_Status;
typedef int32_t NORVEX_Handle;

enum {
  NORVEX_OK = 0,
  NORVEX_FAILURE = 0x0bad0001,
  NORVEX_NOT_FOUND = 0x0bad0003,
  NORVEX_ALREADY_EXISTS = 0x0bad0005,
  NORVEX_BAD_PARAMETER = 0x0bad0007,
  NORVEX_INVALID_HANDLE = 0x0bad000e,
  NORVEX_TIMEOUT = 0x0bad0021,
  NORVEX_IS_ENABLED = 0x0bad002f,
  NORVEX_IS_DISABLED = 0x0bad0030,
  NORVEX_OVERFLOW = 0x0bad0113,
  NORVEX_IN_PROGRESS = 0x0bad00da,
  NORVEX_NOT_INITIALIZED = 0x0bad012b
};

// Query flags.
enum {
  NORVEX_QUERY_ANY_OWNER = 0x01,
  NORVEX_QUERY_ANY_UUID = 0x02,
  NORVEX_QUERY_REMOTE_WAIT = 0x04,
  NORVEX_QUERY_REMOTE = 0x08,
  NORVEX_QUERY_ANY_CLUSTER = 0x40
};

#define NORVEX_ENTRY_TYPE_MASK 0x7f
// Header flag: the entry's owner is a healthy member of the cluster.
#define NORVEX_ENTRY_OWNER_HEALTHY 0x01
#define NORVEX_HEADER_SIZE 64

typedef struct NORVEX_Query {
  QUARNUUID owner;    // 0-15
  QUARNUUID uuid;     // 16-31
  QUARNUUID cluster;  // 32-47
  uint8_t reserved1[8];
  uint8_t type;   // 56
  uint8_t flags;  // 57
  uint8_t reserved2[6];
} NORVEX_Query;

// A full entry is this header followed by `length` payload bytes.
typedef struct NORVEX_EntryHeader {
  QUARNUUID uuid;     // 0-15
  QUARNUUID owner;    // 16-31
  uint64_t revision;  // 32
  uint8_t type;       // 40, low 7 bits
  uint8_t flags;      // 41
  uint8_t reserved[18];
  uint32_t length;  // 60
} NORVEX_EntryHeader;

// The directory's name for this host, in owner and entry fields.
extern const QUARNUUID QUARN_UUID_SELF;

// Entry callbacks get the entry (header then payload) or null, and the entry's full length.
typedef int (*NORVEX_EntryCallback)(void* context, const NORVEX_EntryHeader* entry, uint32_t length,
                                    NORVEX_Status status);
typedef int (*NORVEX_ClusterEntryCallback)(void* context, const NORVEX_EntryHeader* entry, uint32_t length,
                                           QUARNUUID cluster, NORVEX_Status status);
typedef void (*NORVEX_StatusCallback)(void* context, uint32_t status, QUARNUUID cluster);
// A non-zero return ends the walk and becomes its result.
typedef int (*NORVEX_ForEachCallback)(void* context, const NORVEX_EntryHeader* entry);

NORVEX_Status NORVEX_Initialize(int version, int flags, NORVEX_Handle* handle);
NORVEX_Status NORVEX_Deinitialize(NORVEX_Handle handle);
NORVEX_Status NORVEX_GetSelfUUID(QUARNUUID* self);
NORVEX_Status NORVEX_GetQuarnNodeType(QUARNUUID cluster, uint32_t* nodeType);
NORVEX_Status NORVEX_GetStatusForCluster(QUARNUUID cluster, uint32_t* status);
NORVEX_Status NORVEX_RegisterStatusCallbackForCluster(NORVEX_StatusCallback callback, void* context, int reserved1,
                                                      int reserved2);

// Subscriptions without a cluster follow the host's own cluster. Subscribing delivers
// NORVEX_IS_ENABLED, a change 0, a removal NORVEX_NOT_FOUND, lost changes NORVEX_OVERFLOW
// (without an entry) and unsubscribing NORVEX_IS_DISABLED as the last callback.
NORVEX_Status NORVEX_Subscribe(const NORVEX_Query* query, NORVEX_EntryCallback callback, void* context);
NORVEX_Status NORVEX_Unsubscribe(const NORVEX_Query* query, NORVEX_EntryCallback callback, void* context);
NORVEX_Status NORVEX_SubscribeForCluster(const NORVEX_Query* query, NORVEX_ClusterEntryCallback callback,
                                         void* context);
NORVEX_Status NORVEX_UnsubscribeForCluster(const NORVEX_Query* query, NORVEX_ClusterEntryCallback callback,
                                           void* context);

// next 0 gives the first match; 1 the match after the header (and cluster) left in the buffer.
// Behind the header, a larger buffer receives as much of the payload as fits.
NORVEX_Status NORVEX_FindEntry(const NORVEX_Query* query, int next, NORVEX_EntryHeader* header, size_t size);
NORVEX_Status NORVEX_FindEntryForCluster(const NORVEX_Query* query, int next, NORVEX_EntryHeader* header,
                                         size_t size, QUARNUUID* cluster);
// Full entries come from the allocator and are the caller's to free with it; with next 1,
// *entry holds the previous match.
NORVEX_Status NORVEX_FindFullEntryByQuery(const NORVEX_Query* query, int next, ExprAllocator* allocator,
                                          NORVEX_EntryHeader** entry);
NORVEX_Status NORVEX_FindFullEntryByQueryForCluster(const NORVEX_Query* query, int next, ExprAllocator* allocator,
                                                    NORVEX_EntryHeader** entry, int reserved);
NORVEX_Status NORVEX_FindFullEntryByHeader(const NORVEX_EntryHeader* header, int reserved1,
                                           ExprAllocator* allocator, int reserved2, NORVEX_EntryHeader** entry);
NORVEX_Status NORVEX_FindFullEntryByHeaderForCluster(const NORVEX_EntryHeader* header, int reserved1,
                                                     ExprAllocator* allocator, int reserved2,
                                                     NORVEX_EntryHeader** entry, const QUARNUUID* cluster);
NORVEX_Status NORVEX_ForEachEntry(const NORVEX_Query* query, NORVEX_ForEachCallback callback, void* context,
                                  int reserved1, int reserved2, int reserved3);
// Blocks until a matching entry exists or `seconds` have passed (NORVEX_TIMEOUT). Once the
// waits have ended (NORVEX_EndWaits) it returns NORVEX_NOT_INITIALIZED at once.
NORVEX_Status NORVEX_WaitForEntry(const NORVEX_Query* query, int seconds);
// Ends the waits in progress and every later one with NORVEX_NOT_INITIALIZED, as closing the
// library wakes its waiters; for a process that is ending. The other calls work on.
NORVEX_Status NORVEX_EndWaits(void);
// Writes the entry into the host's cluster; on 0 the callback comes once with the write's
// status and the entry as stored.
NORVEX_Status NORVEX_UpdateEntry(const NORVEX_EntryHeader* entry, NORVEX_EntryCallback callback, void* context);

#ifdef __cplusplus
}
#endif
