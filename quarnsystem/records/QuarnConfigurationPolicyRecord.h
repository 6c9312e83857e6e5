// The decoded object configuration-policy record: a POLICY entry's payload laid out by the
// descriptor table below, for the expression marshaller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "norvex/ExprMsh.h"

namespace QuarnRecords {

constexpr size_t kQuarnConfigurationPolicyRecordSize = 776;
constexpr size_t kQuarnConfigurationPolicyAttributeCount = 58;

extern const char* const kQuarnConfigurationPolicyName;  // "QuarnConfigurationPolicy"

// Attributes the system reads, by their row in the table.
enum QuarnConfigurationPolicyAttribute : size_t {
  kStripeWidth = 2,
  kCacheReservation = 3,
  kProportionalCapacity = 12,
  kHostFailuresToTolerate = 13,
  kForceProvisioning = 17,
  kBrimoProfileId = 22,
  kBrimoProfileGenerationNumber = 23
};

// Flag bit of an attribute that reads as compliant.
constexpr uint32_t kAttributeCompliant = 0x2;

struct alignas(8) QuarnConfigurationPolicyRecord {
  unsigned char bytes[kQuarnConfigurationPolicyRecordSize];
};

// The 58 attributes in payload order, then an all-zero record.
extern const ExprMshAttrDesc kQuarnConfigurationPolicyAttributes[kQuarnConfigurationPolicyAttributeCount + 1];

// The first 32 bits of an attribute's value, and its flags word.
uint32_t ReadAttributeUint32(const QuarnConfigurationPolicyRecord& record, QuarnConfigurationPolicyAttribute attribute);
uint32_t ReadAttributeFlags(const QuarnConfigurationPolicyRecord& record, QuarnConfigurationPolicyAttribute attribute);
// A text attribute's value; null when absent.
const char* ReadAttributeText(const QuarnConfigurationPolicyRecord& record, QuarnConfigurationPolicyAttribute attribute);

// Frees what decoding left in the record.
void ReleaseQuarnConfigurationPolicy(QuarnConfigurationPolicyRecord& record);

}  // namespace QuarnRecords
