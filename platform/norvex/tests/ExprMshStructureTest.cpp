/*
 * Checks that whole structures survive encoding to bytes and decoding back, driven by descriptor
 * tables. A table row gives a type code, the offset of the value, a flags offset and a name, and a
 * row with a null name ends the table. The fixture's Encode and Decode wrap the two calls for one
 * record type, while custom tables are passed to the library directly. Decoded texts and lists
 * come from exprDefaultAlloc and belong to the record until ExprMsh_DeallocStructure releases
 * them.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "norvex/ExprMsh.h"
#include "sim/SimHost.h"

namespace {

// The decommission-state record: every field kind the directory's records use.
struct DecomState {
  uint32_t decomState;
  uint32_t decomJobType;
  uint8_t decomJobUuid[16];
  uint32_t progress;
  // Decoding allocates the items, and releasing the record sets the pointer back to null.
  ExprMshList affObjList;
  uint32_t errorCode;
  bool done;
  // May be null, which is kept apart from a text: an absent report decodes to null again.
  char* auditReport;
  uint64_t bytesToSyncRemaining;
  int64_t eta;
};

// The third column is 0 throughout because this record has no flag words beside its values. The
// names are part of the description, so they stay as they are even if a field is renamed.
const ExprMshAttrDesc kTable[] = {
    {EXPR_TYPE_UINT32, offsetof(DecomState, decomState), 0, "decomState", {0, 0, 0, 0}},
    {EXPR_TYPE_UINT32, offsetof(DecomState, decomJobType), 0, "decomJobType", {0, 0, 0, 0}},
    {EXPR_TYPE_UUID, offsetof(DecomState, decomJobUuid), 0, "decomJobUuid", {0, 0, 0, 0}},
    {EXPR_TYPE_UINT32, offsetof(DecomState, progress), 0, "progress", {0, 0, 0, 0}},
    {EXPR_TYPE_LIST, offsetof(DecomState, affObjList), 0, "affObjList", {0, 0, 0, 0}},
    {EXPR_TYPE_UINT32, offsetof(DecomState, errorCode), 0, "errorCode", {0, 0, 0, 0}},
    {EXPR_TYPE_BOOL, offsetof(DecomState, done), 0, "done", {0, 0, 0, 0}},
    {EXPR_TYPE_TEXT, offsetof(DecomState, auditReport), 0, "auditReport", {0, 0, 0, 0}},
    {EXPR_TYPE_UINT64, offsetof(DecomState, bytesToSyncRemaining), 0, "bytesToSyncRemaining", {0, 0, 0, 0}},
    {EXPR_TYPE_INT64, offsetof(DecomState, eta), 0, "eta", {0, 0, 0, 0}},
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

class ExprMshStructureTest : public ::testing::Test {
 protected:
  std::string Encode(const DecomState& record) {
    char buffer[1024];
    // Goes in as the capacity and comes out as the bytes used. The string is built with that
    // length because the encoding may contain zero bytes.
    uint32_t length = sizeof buffer;
    EXPECT_EQ(ExprMsh_MshSingleStructure(kTable, "NorvexDecomStateEntry", &record, &length, buffer), EXPRMSH_OK);
    return std::string(buffer, length);
  }
  ExprMshStatus Decode(const std::string& bytes, DecomState& out) {
    // Cleared first, so that a null pointer after a failed decode means there is nothing to free,
    // rather than reading leftover stack contents.
    std::memset(&out, 0, sizeof out);
    return ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kTable, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       "NorvexDecomStateEntry", &out);
  }
};

TEST_F(ExprMshStructureTest, RoundTripsEveryFieldKind) {
  DecomState in;
  std::memset(&in, 0, sizeof in);
  char a[] = "obj-a", b[] = "obj-b", report[] = "audit";
  char* items[] = {a, b};
  in.decomState = 6;
  in.decomJobType = 2;
  in.decomJobUuid[3] = 2;
  in.progress = 40;
  in.affObjList.items = items;
  in.affObjList.count = 2;
  in.errorCode = 0x0bad0001;
  in.done = true;
  in.auditReport = report;
  // Needs more than 32 bits, so a value cut to 32 bits would come back as 0. The negative eta does
  // the same job for the sign.
  in.bytesToSyncRemaining = 1ull << 40;
  in.eta = -3;
  DecomState out;
  ASSERT_EQ(Decode(Encode(in), out), EXPRMSH_OK);
  EXPECT_EQ(out.decomState, 6u);
  EXPECT_EQ(out.decomJobUuid[3], 2);
  ASSERT_EQ(out.affObjList.count, 2u);
  uint32_t lastFour;
  // The count must be found in bytes 12 to 15 of the list, so this pins the memory layout for
  // readers that go by offset.
  std::memcpy(&lastFour, reinterpret_cast<const uint8_t*>(&out.affObjList) + 12, 4);
  EXPECT_EQ(lastFour, 2u);
  EXPECT_STREQ(out.affObjList.items[1], "obj-b");
  EXPECT_TRUE(out.done);
  EXPECT_STREQ(out.auditReport, "audit");
  EXPECT_EQ(out.bytesToSyncRemaining, 1ull << 40);
  EXPECT_EQ(out.eta, -3);
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kTable, &out);
  EXPECT_EQ(out.auditReport, nullptr);
  EXPECT_EQ(out.affObjList.items, nullptr);
}

TEST_F(ExprMshStructureTest, SmallBufferReportsTheLengthNeeded) {
  DecomState in;
  std::memset(&in, 0, sizeof in);
  char buffer[16];
  uint32_t length = sizeof buffer;
  EXPECT_EQ(ExprMsh_MshSingleStructure(kTable, "NorvexDecomStateEntry", &in, &length, buffer),
            EXPRMSH_BUFFER_TOO_SMALL);
  // On failure length is replaced by the size needed. A caller can therefore ask once, allocate
  // and try again, and the next check confirms that the size is exact.
  EXPECT_GT(length, sizeof buffer);
  EXPECT_EQ(Encode(in).size(), length);
}

TEST_F(ExprMshStructureTest, EveryTruncationIsRefusedAndLeavesNothingToFree) {
  DecomState in;
  std::memset(&in, 0, sizeof in);
  char a[] = "x";
  char* items[] = {a};
  char report[] = "text";
  in.affObjList.items = items;
  in.affObjList.count = 1;
  in.auditReport = report;
  const std::string whole = Encode(in);
  // Covers every prefix from empty to one byte short. Some cuts fall after the list has been read
  // but before the text, so a failing decode has to release and clear what it already allocated.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    DecomState out;
    EXPECT_NE(Decode(whole.substr(0, cut), out), EXPRMSH_OK) << cut;
    EXPECT_EQ(out.auditReport, nullptr) << cut;
    EXPECT_EQ(out.affObjList.items, nullptr) << cut;
  }
}

TEST_F(ExprMshStructureTest, AnArmedStatusFailsOneDecode) {
  DecomState in;
  std::memset(&in, 0, sizeof in);
  const std::string bytes = Encode(in);
  // Arms a single failing decode. The same bytes succeed on the second try, which shows that the
  // failure came from the setting and not from the data.
  Sim::SetSetting("norvex.ExprMsh_UmshSingleStructure", "1");
  Sim::SetSetting("norvex.ExprMsh_UmshSingleStructure.status", "0xbad0007");
  DecomState out;
  EXPECT_EQ(Decode(bytes, out), EXPRMSH_BAD_PARAMETER);
  EXPECT_EQ(Decode(bytes, out), EXPRMSH_OK);
  EXPECT_EQ(out.auditReport, nullptr);  // absent text stays absent
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kTable, &out);
  // This fixture has no tear-down of its own, so the settings are cleared here to keep them from
  // reaching later tests.
  Sim::ClearSettings();
}

TEST_F(ExprMshStructureTest, TableWithAnUnknownCodeIsRefused) {
  const ExprMshAttrDesc custom[] = {{99, 0, 0, "numEntries", {0, 0, 0, 0}}, {0, 0, 0, nullptr, {0, 0, 0, 0}}};
  uint64_t record = 0;
  uint32_t length = 0;
  // The buffer is null with length 0, yet the answer is EXPRMSH_BAD_PARAMETER and not a request
  // for more room: the unknown code 99 decides the result.
  EXPECT_EQ(ExprMsh_MshSingleStructure(custom, "Custom", &record, &length, nullptr), EXPRMSH_BAD_PARAMETER);
  EXPECT_EQ(ExprMsh_UmshSingleStructure(&exprDefaultAlloc, custom, "", 0, "Custom", &record), EXPRMSH_BAD_PARAMETER);
}

}  // namespace

namespace {

struct SlackItem {
  uint32_t intent;
  uint32_t objects;
  uint64_t bytes;
};
struct SlackRecord {
  uint32_t numEntries;
  // A fixed array inside the record, so decoding it needs no allocation and the test releases
  // nothing.
  SlackItem items[EXPR_CUSTOM_LIST_ITEMS];
};
// Both rows are named "numEntries": one is the counter, the other the array it counts. The name
// alone cannot tell them apart, so a decoder has to compare the type code too.
const ExprMshAttrDesc kSlackTable[] = {
    {EXPR_TYPE_UINT32, offsetof(SlackRecord, numEntries), 0, "numEntries", {0, 0, 0, 0}},
    {EXPR_TYPE_CUSTOM_LIST, offsetof(SlackRecord, items), 0, "numEntries", {0, 0, 0, 0}},
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

}  // namespace

TEST(ExprMshCustomListTest, TwoRowsOfOneNameDecodeByTheirTypeCodes) {
  SlackRecord in{};
  in.numEntries = 2;
  in.items[0] = {0x00010000, 3, 1000};
  in.items[1] = {0, 4, 1ull << 35};
  char buffer[512];
  uint32_t length = sizeof buffer;
  ASSERT_EQ(ExprMsh_MshSingleStructure(kSlackTable, "NorvexSlackSpaceResyncBytes", &in, &length, buffer), EXPRMSH_OK);
  SlackRecord out;
  std::memset(&out, 0, sizeof out);
  ASSERT_EQ(ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kSlackTable, buffer, length, "NorvexSlackSpaceResyncBytes",
                                        &out),
            EXPRMSH_OK);
  EXPECT_EQ(out.numEntries, 2u);
  EXPECT_EQ(out.items[0].intent, 0x00010000u);
  EXPECT_EQ(out.items[0].objects, 3u);
  EXPECT_EQ(out.items[1].bytes, 1ull << 35);
  // Only numEntries items are filled in; the slot after the second keeps the zero from the memset.
  EXPECT_EQ(out.items[2].bytes, 0u);
}
