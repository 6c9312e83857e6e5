// The storage product's compliance library: whether an object is accessible, and what a
// decommission of this host would do to an object under each evacuation mode.
#pragma once

#include <stdint.h>

#include "norvex/Norvex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t QuarnCompliance_Handle;

typedef struct QuarnWhatIf_UuidList {
  QUARNUUID* items;  // from malloc; freed by QuarnWhatIf_DecomDestroy
  uint32_t reserved;
  uint32_t count;
} QuarnWhatIf_UuidList;

typedef struct QuarnWhatIf_ModeResult {
  uint8_t success;
  uint8_t reserved1[7];
  int64_t extraSpaceNeeded;
  uint8_t failedDueToInaccessibleObjects;
  uint8_t reserved2[7];
  int64_t bytesToSync;
  QuarnWhatIf_UuidList inaccessibleObjects;
  QuarnWhatIf_UuidList incompliantObjects;
} QuarnWhatIf_ModeResult;

// No action, ensure accessibility, evacuate all data.
typedef struct QuarnWhatIf_DecomResult {
  QuarnWhatIf_ModeResult modes[3];
} QuarnWhatIf_DecomResult;

int32_t QuarnCompliance_Init(QuarnCompliance_Handle* handle);
int32_t QuarnCompliance_Deinit(QuarnCompliance_Handle* handle);
int32_t QuarnCompliance_IsObjectAccessible(QuarnCompliance_Handle handle, const QUARNUUID* object, int* accessible);
int32_t QuarnWhatIf_Decom(QuarnCompliance_Handle handle, const QUARNUUID* object, QuarnWhatIf_DecomResult* result);
void QuarnWhatIf_DecomDestroy(QuarnWhatIf_DecomResult* result);

#ifdef __cplusplus
}

#include <vector>

namespace Norvex {
namespace Test {

// Objects are accessible unless a test says otherwise.
void SetObjectAccessible(const QUARNUUID& object, bool accessible);

// What QuarnWhatIf_Decom answers for an object, per mode (lists are copied into the result).
struct WhatIfMode {
  bool success = false;
  int64_t extraSpaceNeeded = 0;
  bool failedDueToInaccessibleObjects = false;
  int64_t bytesToSync = 0;
  std::vector<QUARNUUID> inaccessibleObjects;
  std::vector<QUARNUUID> incompliantObjects;
};
void SetWhatIfDecom(const QUARNUUID& object, const WhatIfMode (&modes)[3]);

// Initialisations of the compliance library not yet undone.
int ComplianceInitializeCount();
// Results handed out by QuarnWhatIf_Decom and not yet destroyed.
int LiveWhatIfResults();

void ResetCompliance();

}  // namespace Test
}  // namespace Norvex
#endif
