// The kernel status texts for native callers that load this module's file; the table
// returnStatusStrs comes with the status library this module links.
#include <cstdint>

#include "ulkstatus/UlkReturnStatus.h"

extern "C" __attribute__((visibility("default"))) const char* ULK_ReturnStatusToString(uint32_t status) {
  return ULK_ReturnStatusToStringUnsigned(status);
}
