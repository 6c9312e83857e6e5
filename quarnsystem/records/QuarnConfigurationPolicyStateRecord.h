// The decoded configuration-status record: a CONFIG_STATUS entry's payload, an attribute list
// laid out by the descriptor table below. Each value is followed by its flags word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "norvex/ExprMsh.h"

namespace QuarnRecords {

constexpr size_t kQuarnConfigurationPolicyStateAttributeCount = 11;
extern const char* const kQuarnConfigurationPolicyStateName;  // "QuarnConfigurationPolicyState"

struct QuarnConfigurationPolicyState {
  uint32_t state;
  uint32_t stateFlags;
  uint32_t deleteState;
  uint32_t deleteStateFlags;
  uint64_t CSN;
  uint32_t CSNFlags;
  uint32_t padding0;
  uint64_t SCSN;
  uint32_t SCSNFlags;
  uint32_t highestDiskVersion;
  uint32_t highestDiskVersionFlags;
  uint32_t objectVersion;
  uint32_t objectVersionFlags;
  uint32_t objectClass;
  uint32_t objectClassFlags;
  uint32_t iopsLimit;
  uint32_t iopsLimitFlags;
  uint32_t checksumPolicy;
  uint32_t checksumPolicyFlags;
  uint32_t padding1;
  uint64_t muxGroup;
  uint32_t muxGroupFlags;
  uint32_t padding2;
  uint64_t addressSpace;
  uint32_t addressSpaceFlags;
  uint32_t padding3;
};
static_assert(sizeof(QuarnConfigurationPolicyState) == 120, "the decoded record is 120 bytes");

// The 11 attributes in payload order, then an all-zero record.
extern const ExprMshAttrDesc kQuarnConfigurationPolicyStateAttributes[kQuarnConfigurationPolicyStateAttributeCount + 1];

}  // namespace QuarnRecords
