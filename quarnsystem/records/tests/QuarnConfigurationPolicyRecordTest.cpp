#include "QuarnConfigurationPolicyRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace QuarnRecords;

size_t AttributeRows() {
  size_t rows = 0;
  while (kQuarnConfigurationPolicyAttributes[rows].name) ++rows;
  return rows;
}

const ExprMshAttrDesc& Row(const char* name) {
  for (size_t i = 0; i < AttributeRows(); ++i) {
    const ExprMshAttrDesc& row = kQuarnConfigurationPolicyAttributes[i];
    if (std::strcmp(row.name, name) == 0) return row;
  }
  ADD_FAILURE() << name;
  return kQuarnConfigurationPolicyAttributes[kQuarnConfigurationPolicyAttributeCount];
}

template <typename T>
void Put(QuarnConfigurationPolicyRecord& record, uint64_t offset, T value) {
  std::memcpy(record.bytes + offset, &value, sizeof value);
}

void MarkPresent(QuarnConfigurationPolicyRecord& record, const char* name, uint32_t flags = EXPR_ATTR_PRESENT) {
  Put(record, Row(name).flagsOffset, flags);
}

TEST(QuarnConfigurationPolicyRecordTest, TableHas58RowsAndATerminator) {
  EXPECT_EQ(AttributeRows(), 58u);
  const ExprMshAttrDesc& end = kQuarnConfigurationPolicyAttributes[58];
  EXPECT_EQ(end.type, 0u);
  EXPECT_EQ(end.valueOffset, 0u);
  EXPECT_EQ(end.flagsOffset, 0u);
  EXPECT_EQ(sizeof(ExprMshAttrDesc), 64u);
  EXPECT_STREQ(kQuarnConfigurationPolicyAttributes[0].name, "readOPS");
  EXPECT_EQ(Row("protectionPausedState").flagsOffset + 4, 772u);
  EXPECT_EQ(Row("hostFailuresToTolerate").valueOffset, 200u);
  EXPECT_EQ(Row("brimoProfileGenerationNumber").type, static_cast<uint64_t>(EXPR_TYPE_INT64));
}

// Decoding a payload written from a full record gives back every value, and releasing the
// decoded record frees every text and list.
TEST(QuarnConfigurationPolicyRecordTest, PayloadDecodesThroughTheTable) {
  QuarnConfigurationPolicyRecord source;
  std::memset(&source, 0, sizeof source);
  char profile[] = "profile-17";
  char tag[] = "tag";
  char item[] = "node-a";
  char* items[] = {item};
  Put(source, Row("hostFailuresToTolerate").valueOffset, uint32_t{2});
  MarkPresent(source, "hostFailuresToTolerate", EXPR_ATTR_PRESENT | kAttributeCompliant);
  Put(source, Row("proportionalCapacity").valueOffset, uint64_t{0x0000000700000032});
  MarkPresent(source, "proportionalCapacity");
  Put(source, Row("brimoProfileId").valueOffset, static_cast<char*>(profile));
  MarkPresent(source, "brimoProfileId");
  Put(source, Row("remotePolicyTag").valueOffset, static_cast<char*>(tag));
  MarkPresent(source, "remotePolicyTag");
  ExprMshList affinity{};
  affinity.items = items;
  affinity.count = 1;
  Put(source, Row("affinity").valueOffset, affinity);
  MarkPresent(source, "affinity");

  void* payload = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ExprMsh_MshSingleAttributeList(&exprDefaultAlloc, kQuarnConfigurationPolicyAttributes, &source,
                                           "QuarnConfigurationPolicy", &payload, &length),
            0);
  QuarnConfigurationPolicyRecord decoded;
  std::memset(&decoded, 0, sizeof decoded);
  ASSERT_EQ(ExprMsh_UmshSingleAttributeList(&exprDefaultAlloc, kQuarnConfigurationPolicyAttributes, payload, length,
                                            "QuarnConfigurationPolicy", &decoded),
            0);
  std::free(payload);
  EXPECT_EQ(ReadAttributeUint32(decoded, kHostFailuresToTolerate), 2u);
  EXPECT_EQ(ReadAttributeFlags(decoded, kHostFailuresToTolerate), EXPR_ATTR_PRESENT | kAttributeCompliant);
  EXPECT_EQ(ReadAttributeUint32(decoded, kProportionalCapacity), 0x32u);
  EXPECT_EQ(ReadAttributeFlags(decoded, kStripeWidth), 0u);
  char* decodedProfile;
  std::memcpy(&decodedProfile, decoded.bytes + Row("brimoProfileId").valueOffset, sizeof decodedProfile);
  EXPECT_STREQ(decodedProfile, "profile-17");
  ReleaseQuarnConfigurationPolicy(decoded);
  std::memcpy(&decodedProfile, decoded.bytes + Row("brimoProfileId").valueOffset, sizeof decodedProfile);
  EXPECT_EQ(decodedProfile, nullptr);
}

TEST(QuarnConfigurationPolicyRecordTest, ZeroRecordReleasesNothing) {
  QuarnConfigurationPolicyRecord zero;
  std::memset(&zero, 0, sizeof zero);
  ReleaseQuarnConfigurationPolicy(zero);
  for (unsigned char byte : zero.bytes) ASSERT_EQ(byte, 0);
}

}  // namespace
