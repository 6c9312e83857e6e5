// Payloads of the records the object services decode, as the directory's writers make them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QuarnConfigurationPolicyRecord.h"
#include "QuarnConfigurationPolicyStateRecord.h"

namespace QuarnTest {

// Encodes one record by its attribute table and returns the bytes by value, or an empty string
// when the encoder reports an error.
inline std::string EncodeAttributeList(const ExprMshAttrDesc* table, const void* record, const char* name) {
   void* payload = nullptr;
   uint32_t length = 0;
   if (ExprMsh_MshSingleAttributeList(&exprDefaultAlloc, table, record, name, &payload, &length) != EXPRMSH_OK) {
      return std::string();
   }
   // The payload is binary and may hold zero bytes, so the length is passed explicitly. The copy
   // is taken before the encoder's buffer is freed.
   std::string bytes(static_cast<const char*>(payload), length);
   std::free(payload);
   return bytes;
}

// A CONFIG_STATUS payload carrying only `state`.
inline std::string StatePayload(uint32_t state) {
   // Zeroed flags leave the other attributes without the present mark; only `state` gets it.
   QuarnRecords::QuarnConfigurationPolicyState record{};
   record.state = state;
   record.stateFlags = EXPR_ATTR_PRESENT;
   return EncodeAttributeList(QuarnRecords::kQuarnConfigurationPolicyStateAttributes, &record,
                              QuarnRecords::kQuarnConfigurationPolicyStateName);
}

// A POLICY payload with a profile id (none when null) and a generation.
inline std::string PolicyPayload(const char* profileId, int64_t generation) {
   QuarnRecords::QuarnConfigurationPolicyRecord record;
   // Fields are reached through table offsets into raw bytes, so the record starts as zeros and
   // whatever is not filled in below stays unmarked.
   std::memset(&record, 0, sizeof record);
   const ExprMshAttrDesc& id = QuarnRecords::kQuarnConfigurationPolicyAttributes[QuarnRecords::kBrimoProfileId];
   const ExprMshAttrDesc& gen =
      QuarnRecords::kQuarnConfigurationPolicyAttributes[QuarnRecords::kBrimoProfileGenerationNumber];
   const uint32_t present = EXPR_ATTR_PRESENT;
   if (profileId != nullptr) {
      // Stores the pointer, not the text. The caller's string must therefore live until the
      // encoding at the end of this function.
      std::memcpy(record.bytes + id.valueOffset, &profileId, sizeof profileId);
      std::memcpy(record.bytes + id.flagsOffset, &present, sizeof present);
   }
   std::memcpy(record.bytes + gen.valueOffset, &generation, sizeof generation);
   std::memcpy(record.bytes + gen.flagsOffset, &present, sizeof present);
   return EncodeAttributeList(QuarnRecords::kQuarnConfigurationPolicyAttributes, &record,
                              QuarnRecords::kQuarnConfigurationPolicyName);
}

} // namespace QuarnTest
