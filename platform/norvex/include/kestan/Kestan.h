// The Kestan storage-object library: objects of the Quarn datastore and their extended
// parameters. A process initialises it before use and closes it when done; the two calls nest.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every call returns a status: the lowest byte is 0 on success and names the kind of failure
// otherwise; bits 16 and up carry the system error number of the failure.
typedef uint64_t Kestan_Status;

enum {
  KESTAN_OK = 0,
  KESTAN_ERR_FAILED = 1,           // the library could not do it; see the error number
  KESTAN_ERR_NOT_INITIALIZED = 2   // Kestan_Exit without a matching Kestan_Init
};

#define KESTAN_STATUS(kind, error) ((Kestan_Status)(kind) | ((Kestan_Status)(error) << 16))
#define KESTAN_FAILED(status) (((status) & 0xffu) != 0)
#define KESTAN_ERROR_NUMBER(status) ((int)((status) >> 16))

Kestan_Status Kestan_Init(void);
Kestan_Status Kestan_Exit(void);

// The kind of a status: its lowest byte.
int Kestan_GetErrorType(Kestan_Status status);
// A text for the status, valid until the calling thread asks again.
const char* Kestan_Err2String(Kestan_Status status);

// Descriptor key/value sets: texts under text keys, handed to the library with a request.
typedef struct DDB DDB;
typedef DDB* DDBHandle;
Kestan_Status DDBCreate(DDBHandle* handle);
Kestan_Status DDBSet(DDBHandle handle, const char* key, const char* value);
// Null is allowed.
void DDBDestroy(DDBHandle handle);

// The extended parameters of one object of a request; unset parts stay zero.
typedef struct Kestan_ExtParams {
  DDBHandle keyValues;  // null: the object's extended attributes are removed
  uint64_t reserved[3];
} Kestan_ExtParams;

enum { KESTAN_LIST_KIND_EXT_PARAMS = 8 };

typedef struct Kestan_ListEntry {
  const char* uri;  // "quarn://<object UUID>"
  uint32_t kind;
  Kestan_ExtParams* params;
  Kestan_Status status;  // the item's own result, filled by the library
} Kestan_ListEntry;

// Sets (or, without a key/value set, removes) the extended parameters of each listed object
// within `timeout`; each item's status tells its own result, the returned one the call's.
Kestan_Status Kestan_ListSetExtParams(Kestan_ListEntry* entries, uint32_t count, int64_t timeout);

// The URI prefix of an object class, from malloc; the caller frees it.
char* Kestan_GetURIPrefix(int objectClass);

struct MsgList;
// Applies a storage policy to the object; on failure *messages (when given) receives why.
Kestan_Status Kestan_SetPolicy(const char* uri, const char* policy, void* reserved1, void* reserved2,
                               struct MsgList** messages);

#ifdef __cplusplus
}
#endif
