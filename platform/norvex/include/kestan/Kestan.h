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

#ifdef __cplusplus
}
#endif
