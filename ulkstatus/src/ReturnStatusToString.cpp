#include "ulkstatus/UlkReturnStatus.h"

namespace {

const char kOpaqueStatusText[] = "Opaque service console status";
const char kUnknownStatusText[] = "Unknown status";

// Highest code the table may describe; everything above belongs to the service console.
constexpr uint32_t kLastKernelCode = 0x2bacffff;
constexpr uint32_t kFailureBase = 0x0bad0000;

const char* RowText(uint32_t index) {
  return index < ULK_RETURN_STATUS_ROWS ? returnStatusStrs[index] : kUnknownStatusText;
}

}  // namespace

const char* ULK_ReturnStatusToString(ULK_ReturnStatus status) {
  if (status > static_cast<ULK_ReturnStatus>(kLastKernelCode)) return kOpaqueStatusText;
  const auto base = static_cast<ULK_ReturnStatus>(kFailureBase);
  ULK_ReturnStatus index = status >= base + 1 ? status - base : status;
  // A negative code reads as a huge unsigned index and so falls outside the table.
  return RowText(static_cast<uint32_t>(index));
}

const char* ULK_ReturnStatusToStringUnsigned(uint32_t status) {
  if (status > kLastKernelCode) return kOpaqueStatusText;
  uint32_t index = status >= kFailureBase + 1 ? status - kFailureBase : status;
  return RowText(index);
}
