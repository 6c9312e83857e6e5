/*
 * Checks the attribute tables that describe two Quarn records. The first test pins the state table
 * row by row, because encoder and decoder reach values only through these offsets. The second
 * sends a policy record through marshal and unmarshal with one attribute present and checks that
 * presence flags, text and defaults survive the trip.
 */
#include "QuarnConfigurationPolicyRecord.h"
#include "QuarnConfigurationPolicyStateRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QuarnRecords;

TEST(QuarnConfigurationPolicyStateRecordTest, TableHasElevenRowsInPayloadOrder) {
  const std::vector<std::string> names = {"state",       "deleteState",   "CSN",       "SCSN",
                                          "highestDiskVersion", "objectVersion", "objectClass", "iopsLimit",
                                          "checksumPolicy", "muxGroup", "addressSpace"};
  const std::vector<uint64_t> valueOffsets = {0, 8, 16, 32, 44, 52, 60, 68, 76, 88, 104};
  for (size_t i = 0; i < names.size(); ++i) {
    const ExprMshAttrDesc& row = kQuarnConfigurationPolicyStateAttributes[i];
    EXPECT_EQ(row.name, names[i]);
    EXPECT_EQ(row.valueOffset, valueOffsets[i]) << names[i];
    // Flags follow directly after the value without padding, so a row's type fixes where its flags
    // word sits.
    EXPECT_EQ(row.flagsOffset, row.valueOffset + ExprMsh_ValueWidth(row.type)) << names[i];
  }
  EXPECT_EQ(kQuarnConfigurationPolicyStateAttributes[11].name, nullptr);
  // The last row closes the record: value at 104, 8 bytes wide, flags at 112, end at 116.
  EXPECT_EQ(kQuarnConfigurationPolicyStateAttributes[10].flagsOffset + 4, 116u);
  EXPECT_STREQ(kQuarnConfigurationPolicyStateName, "QuarnConfigurationPolicyState");
}

// A payload with only the profile id: every other flags word stays 0 and the generation reads 0.
TEST(QuarnConfigurationPolicyStateRecordTest, APolicyWithOnlyItsProfileIdLeavesTheRestZero) {
  QuarnConfigurationPolicyRecord source;
  std::memset(&source, 0, sizeof source);
  const char* id = "profile-1";
  const ExprMshAttrDesc& idRow = kQuarnConfigurationPolicyAttributes[kBrimoProfileId];
  // The record stores the pointer, not the characters, so the text has to outlive the marshal
  // call.
  std::memcpy(source.bytes + idRow.valueOffset, &id, sizeof id);
  const uint32_t present = EXPR_ATTR_PRESENT;
  std::memcpy(source.bytes + idRow.flagsOffset, &present, sizeof present);
  void* payload = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ExprMsh_MshSingleAttributeList(&exprDefaultAlloc, kQuarnConfigurationPolicyAttributes, &source,
                                           kQuarnConfigurationPolicyName, &payload, &length),
            EXPRMSH_OK);
  QuarnConfigurationPolicyRecord decoded;
  std::memset(&decoded, 0, sizeof decoded);
  ASSERT_EQ(ExprMsh_UmshSingleAttributeList(&exprDefaultAlloc, kQuarnConfigurationPolicyAttributes, payload, length,
                                            kQuarnConfigurationPolicyName, &decoded),
            EXPRMSH_OK);
  // Freed before the record is read, so the decoded text must not point into the payload.
  std::free(payload);
  EXPECT_STREQ(ReadAttributeText(decoded, kBrimoProfileId), "profile-1");
  EXPECT_EQ(ReadAttributeUint32(decoded, kBrimoProfileGenerationNumber), 0u);
  for (size_t i = 0; i < kQuarnConfigurationPolicyAttributeCount; ++i) {
    uint32_t flags;
    std::memcpy(&flags, decoded.bytes + kQuarnConfigurationPolicyAttributes[i].flagsOffset, sizeof flags);
    EXPECT_EQ(flags, i == kBrimoProfileId ? present : 0u) << kQuarnConfigurationPolicyAttributes[i].name;
  }
  // Has to stay after the last read of the decoded attributes.
  ReleaseQuarnConfigurationPolicy(decoded);
}

}  // namespace
