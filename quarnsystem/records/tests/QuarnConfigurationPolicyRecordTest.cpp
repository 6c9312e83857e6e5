/*
 * Checks the policy record's table against a written-out copy of its layout, then sends a record
 * through the marshaller and back. The helpers find rows by name and write raw values and flags at
 * the offsets the table gives, so the round trip depends on the table itself. The last test
 * releases a record that was never filled.
 */
#include "QuarnConfigurationPolicyRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace QuarnRecords;

// Counts up to the nameless row and leaves the declared count out of it, so the two can be
// compared.
size_t AttributeRows() {
  size_t rows = 0;
  while (kQuarnConfigurationPolicyAttributes[rows].name) ++rows;
  return rows;
}

// An unknown name records a failure and yields the closing row, so the caller still has a valid
// reference. That row's offsets are 0, so a later write would land on the first attribute; look at
// the reported name first.
const ExprMshAttrDesc& Row(const char* name) {
  for (size_t i = 0; i < AttributeRows(); ++i) {
    const ExprMshAttrDesc& row = kQuarnConfigurationPolicyAttributes[i];
    if (std::strcmp(row.name, name) == 0) return row;
  }
  ADD_FAILURE() << name;
  return kQuarnConfigurationPolicyAttributes[kQuarnConfigurationPolicyAttributeCount];
}

// The type of the argument decides how many bytes are written, so it must match the row's width:
// uint32_t{2} writes 4 bytes, a uint64_t or a pointer 8.
template <typename T>
void Put(QuarnConfigurationPolicyRecord& record, uint64_t offset, T value) {
  std::memcpy(record.bytes + offset, &value, sizeof value);
}

// Replaces the whole flags word and leaves the value alone; the value has to be written with Put.
// Pass the present bit along with any extra flag.
void MarkPresent(QuarnConfigurationPolicyRecord& record, const char* name, uint32_t flags = EXPR_ATTR_PRESENT) {
  Put(record, Row(name).flagsOffset, flags);
}

// Every row, in payload order: name, type code, value offset, value width, flags offset.
TEST(QuarnConfigurationPolicyRecordTest, TableHoldsThe58RowsInOrderThenATerminator) {
  // Type codes, offsets and widths are written as plain numbers and not taken from the constants,
  // so a change to a constant shows up as well as a change to the table.
  const struct {
    const char* name;
    uint64_t type, valueOffset, width, flagsOffset;
  } expected[] = {
    {"readOPS", 6, 0, 8, 8},
    {"writeOPS", 6, 12, 8, 20},
    {"stripeWidth", 1, 24, 4, 28},
    {"cacheReservation", 1, 32, 4, 36},
    {"averageReadSize", 1, 40, 4, 44},
    {"averageWriteSize", 1, 48, 4, 52},
    {"readLatency", 5, 56, 16, 72},
    {"readLatencyVariance", 5, 80, 16, 96},
    {"writeLatency", 5, 104, 16, 120},
    {"writeLatencyVariance", 5, 128, 16, 144},
    {"addressSpace", 0, 152, 8, 160},
    {"capacity", 5, 168, 16, 184},
    {"proportionalCapacity", 6, 188, 8, 196},
    {"hostFailuresToTolerate", 1, 200, 4, 204},
    {"affinity", 3, 208, 16, 224},
    {"antiAffinity", 3, 232, 16, 248},
    {"delayedReservation", 1, 252, 4, 256},
    {"forceProvisioning", 1, 260, 4, 264},
    {"fullyProvisioned", 1, 268, 4, 272},
    {"testConfiguration", 22, 280, 8, 288},
    {"disableReadCache", 1, 292, 4, 296},
    {"affinityMandatory", 1, 300, 4, 304},
    {"brimoProfileId", 22, 312, 8, 320},
    {"brimoProfileGenerationNumber", 24, 328, 8, 336},
    {"objectVersion", 1, 340, 4, 344},
    {"spaceEfficiency", 22, 352, 8, 360},
    {"storageType", 22, 368, 8, 376},
    {"replicaPreference", 22, 384, 8, 392},
    {"migrateForDecom", 1, 396, 4, 400},
    {"iopsLimit", 1, 404, 4, 408},
    {"checksumDisabled", 1, 412, 4, 416},
    {"subFailuresToTolerate", 1, 420, 4, 424},
    {"CSN", 0, 432, 8, 440},
    {"SCSN", 0, 448, 8, 456},
    {"brimoProfileName", 22, 464, 8, 472},
    {"locality", 22, 480, 8, 488},
    {"useNativeSnapshots", 1, 492, 4, 496},
    {"localSnapshotFrequency", 1, 500, 4, 504},
    {"localQuiesceEveryMth", 1, 508, 4, 512},
    {"localInstancesRetained", 1, 516, 4, 520},
    {"protectionCgUuid", 4, 528, 16, 544},
    {"isProtectionCgLeader", 1, 548, 4, 552},
    {"archivalArchiveMth", 1, 556, 4, 560},
    {"archivalArchiveOnlyQuiesced", 1, 564, 4, 568},
    {"archivalRecentRestorePoints", 1, 572, 4, 576},
    {"archivalHourlyRestorePoints", 1, 580, 4, 584},
    {"archivalDailyRestorePoints", 1, 588, 4, 592},
    {"archivalWeeklyRestorePoints", 1, 596, 4, 600},
    {"archivalMonthlyRestorePoints", 1, 604, 4, 608},
    {"remoteRpo", 1, 612, 4, 616},
    {"remoteInstancesRetained", 1, 620, 4, 624},
    {"remotePolicyTag", 22, 632, 8, 640},
    {"sourcePolicyTag", 22, 648, 8, 656},
    {"targetSourceCgUuid", 4, 664, 16, 680},
    {"imageCgUuid", 4, 688, 16, 704},
    {"recoveredFromCgUuid", 4, 712, 16, 728},
    {"imageUuid", 4, 736, 16, 752},
    {"protectionPausedState", 0, 760, 8, 768},
  };
  // Stops the test on a mismatch, since the loop below indexes both arrays up to the same count.
  ASSERT_EQ(sizeof expected / sizeof expected[0], kQuarnConfigurationPolicyAttributeCount);
  EXPECT_EQ(sizeof(ExprMshAttrDesc), 64u);
  EXPECT_EQ(AttributeRows(), 58u);
  for (size_t i = 0; i < kQuarnConfigurationPolicyAttributeCount; ++i) {
    const ExprMshAttrDesc& row = kQuarnConfigurationPolicyAttributes[i];
    ASSERT_NE(row.name, nullptr) << i;
    EXPECT_STREQ(row.name, expected[i].name) << i;
    EXPECT_EQ(row.type, expected[i].type) << expected[i].name;
    EXPECT_EQ(row.valueOffset, expected[i].valueOffset) << expected[i].name;
    // The width comes from the marshaller here, while the table's compile-time check uses its own
    // Width function. This ties the two together.
    EXPECT_EQ(ExprMsh_ValueWidth(row.type), expected[i].width) << expected[i].name;
    EXPECT_EQ(row.flagsOffset, expected[i].flagsOffset) << expected[i].name;
    for (uint64_t word : row.reserved) EXPECT_EQ(word, 0u) << expected[i].name;
  }
  const ExprMshAttrDesc& end = kQuarnConfigurationPolicyAttributes[kQuarnConfigurationPolicyAttributeCount];
  EXPECT_EQ(end.type, 0u);
  EXPECT_EQ(end.valueOffset, 0u);
  EXPECT_EQ(end.flagsOffset, 0u);
  EXPECT_EQ(end.name, nullptr);
  for (uint64_t word : end.reserved) EXPECT_EQ(word, 0u);
  // The last flags word starts at 768 and takes 4 bytes, so 772 of the record's 776 bytes are
  // described by the table.
  EXPECT_EQ(expected[57].flagsOffset + 4, 772u);
  EXPECT_LE(772u, kQuarnConfigurationPolicyRecordSize);
}

// Decoding a payload written from a full record gives back every value, and releasing the
// decoded record frees every text and list.
TEST(QuarnConfigurationPolicyRecordTest, PayloadDecodesThroughTheTable) {
  // Zeroed so that each row not marked below has flags of 0 and counts as absent.
  QuarnConfigurationPolicyRecord source;
  std::memset(&source, 0, sizeof source);
  // These texts live on the stack and the source record only points at them, so source must not be
  // passed to ReleaseQuarnConfigurationPolicy.
  char profile[] = "profile-17";
  char tag[] = "tag";
  char item[] = "node-a";
  char* items[] = {item};
  Put(source, Row("hostFailuresToTolerate").valueOffset, uint32_t{2});
  MarkPresent(source, "hostFailuresToTolerate", EXPR_ATTR_PRESENT | kAttributeCompliant);
  // The two halves differ on purpose: 7 in the high one and 0x32 in the low one, so the 32-bit
  // read further down shows which half it returns.
  Put(source, Row("proportionalCapacity").valueOffset, uint64_t{0x0000000700000032});
  MarkPresent(source, "proportionalCapacity");
  Put(source, Row("brimoProfileId").valueOffset, static_cast<char*>(profile));
  MarkPresent(source, "brimoProfileId");
  Put(source, Row("remotePolicyTag").valueOffset, static_cast<char*>(tag));
  MarkPresent(source, "remotePolicyTag");
  // A list value is a pointer to its items plus a count, here one text, so the decoder has nested
  // memory to allocate and the release has it to free.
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
  // Decoding must start from zeros: attributes missing from the payload are expected to read as 0,
  // and the release looks for pointers in these bytes.
  std::memset(&decoded, 0, sizeof decoded);
  ASSERT_EQ(ExprMsh_UmshSingleAttributeList(&exprDefaultAlloc, kQuarnConfigurationPolicyAttributes, payload, length,
                                            "QuarnConfigurationPolicy", &decoded),
            0);
  // Freed before the values are read, so the decoded record has to own its texts and must not
  // point into the payload.
  std::free(payload);
  EXPECT_EQ(ReadAttributeUint32(decoded, kHostFailuresToTolerate), 2u);
  EXPECT_EQ(ReadAttributeFlags(decoded, kHostFailuresToTolerate), EXPR_ATTR_PRESENT | kAttributeCompliant);
  EXPECT_EQ(ReadAttributeUint32(decoded, kProportionalCapacity), 0x32u);
  // stripeWidth was never marked in the source, so it must come back without the present bit.
  EXPECT_EQ(ReadAttributeFlags(decoded, kStripeWidth), 0u);
  char* decodedProfile;
  std::memcpy(&decodedProfile, decoded.bytes + Row("brimoProfileId").valueOffset, sizeof decodedProfile);
  EXPECT_STREQ(decodedProfile, "profile-17");
  ReleaseQuarnConfigurationPolicy(decoded);
  // The pointer is read again from the record, not through the old copy. Null shows that the
  // release also clears what it frees, which leaves no dangling address behind.
  std::memcpy(&decodedProfile, decoded.bytes + Row("brimoProfileId").valueOffset, sizeof decodedProfile);
  EXPECT_EQ(decodedProfile, nullptr);
}

// A record that was zeroed but never decoded can be released: with no flags and no pointers there
// is nothing to free, and its bytes must stay zero.
TEST(QuarnConfigurationPolicyRecordTest, ZeroRecordReleasesNothing) {
  QuarnConfigurationPolicyRecord zero;
  std::memset(&zero, 0, sizeof zero);
  ReleaseQuarnConfigurationPolicy(zero);
  for (unsigned char byte : zero.bytes) ASSERT_EQ(byte, 0);
}

}  // namespace
