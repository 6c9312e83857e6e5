/*
 * Checks the tables that describe how directory records are marshalled, first against a
 * hand-written list of names, offsets and type codes, then by a round trip. Records() supplies one
 * parameter per record type, and both parameterized tests run on each. The round trip fills a
 * record with recognizable values, encodes it through its table, decodes the payload into a zeroed
 * buffer and compares field by field. Two further tests cover the mask that decides disk health
 * and the reuse of a decoded record that owns memory.
 */
#include "NorvexEntryRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <tuple>
#include <string>
#include <vector>

namespace {

// The first four members are filled by RECORD in this order, so the two have to be changed
// together.
struct RecordTable {
   const char* name;
   const ExprMshAttrDesc* table;
   const char* recordName;
   std::size_t size;
   // name, offset, type code, as the marshalled layout fixes them
   std::vector<std::tuple<const char*, std::uint64_t, std::uint64_t>> fields;
};

// RECORD(NorvexDiskUsage) gives "NorvexDiskUsage", kNorvexDiskUsageTable, kNorvexDiskUsageName and
// sizeof(NorvexDiskUsage). A new record must follow the same naming to be listed here.
#define RECORD(Record) #Record, k##Record##Table, k##Record##Name, sizeof(Record)

// Rows must stand in table order, because the layout test pairs them by position. Offsets include
// padding: in NorvexDiskEntry the flag isSsd sits at 88, ssdUuid starts at the next multiple of
// eight, 96, and its 16 bytes put volumeName at 112. Type codes are written as plain numbers, so a
// renumbered constant shows up as a failure.
const std::vector<RecordTable>& Records() {
   // Built on first use, so the table is ready whenever test registration asks for it.
   static const std::vector<RecordTable> records = {
      {RECORD(NorvexDiskEntry),
       {{"capacity", 0, 0},          {"iops", 8, 0},
        {"iopsWritePenalty", 16, 24}, {"throughput", 24, 0},
        {"throughputWritePenalty", 32, 24}, {"latency", 40, 0},
        {"latencyDeviation", 48, 0},  {"reliabilityBase", 56, 1},
        {"reliabilityExponent", 60, 1}, {"mtbf", 64, 0},
        {"l2CacheCapacity", 72, 0},   {"l1CacheCapacity", 80, 0},
        {"isSsd", 88, 2},             {"ssdUuid", 96, 4},
        {"volumeName", 112, 22},      {"formatVersion", 120, 1},
        {"devName", 128, 22},         {"ssdCapacity", 136, 0},
        {"qexMuxGroup", 144, 0},      {"isAllFlash", 152, 2},
        {"maxComponents", 160, 0},    {"logicalCapacity", 168, 0},
        {"physDiskCapacity", 176, 0}, {"dedupScope", 184, 1},
        {"dedupMetadata", 192, 0},    {"isEncrypted", 200, 2}}},
      {RECORD(NorvexDiskStatus),
       {{"capacityUsed", 0, 0},
        {"l2CacheUsed", 8, 0},
        {"l1CacheUsed", 16, 0},
        {"writeConsolidationRatio", 24, 1},
        {"avgReadsPerSecond", 32, 0},
        {"avgWritesPerSecond", 40, 0},
        {"avgThroughPutUsed", 48, 0},
        {"avgReadServiceTime", 56, 0},
        {"avgReadQueueTime", 64, 0},
        {"avgWriteServiceTime", 72, 0},
        {"avgWriteQueueTime", 80, 0},
        {"avgDiskReadsPerSec", 88, 0},
        {"avgDiskWritesPerSec", 96, 0},
        {"avgSSDReadsPerSec", 104, 0},
        {"avgSSDWritesPerSec", 112, 0},
        {"estTimeToFailure", 120, 24},
        {"numDataComponents", 128, 1},
        {"logicalCapacityUsed", 136, 0},
        {"physDiskCapacityUsed", 144, 0},
        {"pendingWrite", 152, 0},
        {"pendingDelete", 160, 0},
        {"dgPendingWrite", 168, 0},
        {"dgPendingDelete", 176, 0},
        {"dgLogicalCapacityUsed", 184, 0},
        {"dgAvgDataDestageBytesSec", 192, 0},
        {"dgAvgZeroDestageBytesSec", 200, 0},
        {"dgAvgResyncReadBytesPerSec", 208, 0},
        {"dgAvgTotalReadBytesPerSec", 216, 0},
        {"dgAvgRecWriteBytesPerSec", 224, 0},
        {"dgAvgTotalWriteBytesPerSec", 232, 0},
        {"writeBufferSize", 240, 0},
        {"writeBufferUsage", 248, 0}}},
      {RECORD(NorvexDiskUsage),
       {{"capacityReserved", 0, 0},
        {"iopsReserved", 8, 0},
        {"throughPutReserved", 16, 0},
        {"l2CacheReserved", 24, 0},
        {"l1CacheReserved", 32, 0},
        {"addressSpaceSize", 40, 0},
        {"nsAddressSpaceSize", 48, 0},
        {"numTotalComponents", 56, 1},
        {"physCapacityUsed", 64, 0},
        {"logicalCapacityReserved", 72, 0},
        {"physDiskCapacityReserved", 80, 0},
        {"logicalCapacityRequested", 88, 0},
        {"dgLogicalCapacityRequested", 96, 0},
        {"physDiskCapacityRequested", 104, 0},
        {"diskLogicalFSOverhead", 112, 0},
        {"dgLogicalFSOverhead", 120, 0},
        {"dgPhysicalFSOverhead", 128, 0},
        {"diskBlkAttrOverhead", 136, 0},
        {"dgBlkAttrOverhead", 144, 0},
        {"dgTransientCapacityUsed", 152, 0},
        {"diskTransientCapacityUsed", 160, 0}}},
      {RECORD(NorvexHealthStatusEntry), {{"healthFlags", 0, 1}, {"timestamp", 8, 0}, {"healthReason", 16, 1}}},
      {RECORD(NorvexNodeEntry),
       {{"majorVersionNum", 0, 1},
        {"minorVersionNum", 4, 1},
        {"flags", 8, 1},
        {"requiredQuarnMajorVersion", 12, 1},
        {"requiredQuarnMinorVersion", 16, 1},
        {"numVexoOwnerServers", 20, 1}}},
      {RECORD(NorvexDecomStateEntry),
       {{"decomState", 0, 1},
        {"decomJobType", 4, 1},
        {"decomJobUuid", 8, 4},
        {"progress", 24, 1},
        {"affObjList", 32, 3},
        {"errorCode", 48, 1},
        {"updateNum", 52, 1},
        {"majorVersion", 56, 1},
        {"auditReport", 64, 23},
        {"numObjectsEvacuated", 72, 1},
        {"totalObjectstoEvacuate", 76, 1},
        {"bytesToSyncRemaining", 80, 0},
        {"totalBytesToSync", 88, 0}}},
      {RECORD(NorvexTARSKObjectEntry),
       {{"diskUuid", 0, 4},
        {"compositeUuid", 16, 4},
        {"capacityUsed", 32, 0},
        {"physCapacityUsed", 40, 0},
        {"dedupUniquenessMetric", 48, 1}}},
   };
   return records;
}

#undef RECORD

class NorvexEntryRecordsTest : public ::testing::TestWithParam<RecordTable> {};

// Walks the expected fields and the table side by side. A table that is too short fails at the
// null name before anything past its end is read; one with an extra row fails after the loop,
// where the end row is expected.
TEST_P(NorvexEntryRecordsTest, RowsNameEveryFieldAtItsOffsetAndEndWithZeros) {
   const RecordTable& record = GetParam();
   std::size_t row = 0;
   for (const auto& field : record.fields) {
      SCOPED_TRACE(std::get<0>(field));
      const ExprMshAttrDesc& desc = record.table[row++];
      ASSERT_NE(desc.name, nullptr);
      EXPECT_STREQ(desc.name, std::get<0>(field));
      EXPECT_EQ(desc.valueOffset, std::get<1>(field));
      EXPECT_EQ(desc.type, std::get<2>(field));
      EXPECT_EQ(desc.flagsOffset, 0u);
      // The value has to end inside the struct. Less is allowed as well as equal, since padding
      // may follow: isEncrypted at 200 needs one byte, and the struct may be larger than 201.
      EXPECT_LE(desc.valueOffset + ExprMsh_ValueWidth(desc.type), record.size);
      for (std::uint64_t word : desc.reserved) {
         EXPECT_EQ(word, 0u);
      }
   }
   // Here row equals the number of expected fields. Type 0 and offset 0 also describe a real first
   // field such as capacity, so it is the null name that marks the end.
   const ExprMshAttrDesc& end = record.table[row];
   EXPECT_EQ(end.type, 0u);
   EXPECT_EQ(end.valueOffset, 0u);
   EXPECT_EQ(end.name, nullptr);
}

// Fills every field with a value of its own: numbers from the row, texts and lists that name it.
class FilledRecord {
public:
   // The bytes hold pointers into _texts and _items, so the object has to outlive each use of
   // Data(), and a copy would still point into the original.
   explicit FilledRecord(const RecordTable& record) : _bytes(record.size, 0) {
      for (std::size_t row = 0; record.table[row].name != nullptr; ++row) {
         const ExprMshAttrDesc& desc = record.table[row];
         char* at = _bytes.data() + desc.valueOffset;
         // The row number sits in the low bytes, so row 5 holds 0x0102030405060005. Two swapped
         // fields differ, and so does a value cut to half its width.
         const std::uint64_t value = 0x0102030405060000ull + row;
         switch (desc.type) {
         case EXPR_TYPE_UINT64:
         case EXPR_TYPE_INT64:
            std::memcpy(at, &value, 8);
            break;
         case EXPR_TYPE_UINT32: {
            // Stays below 0x80000000 for these short tables, so the value is positive even when
            // read as signed.
            const std::uint32_t small = 0x70000000u + static_cast<std::uint32_t>(row);
            std::memcpy(at, &small, 4);
            break;
         }
         // A flag has no room for a row number, but 1 still differs from the zeroed buffer that
         // the decoder fills.
         case EXPR_TYPE_BOOL:
            *at = 1;
            break;
         case EXPR_TYPE_UUID:
            // Each row gets its own run of 16 byte values: row 0 holds 0 to 15, row 1 holds 16 to
            // 31, and ssdUuid in row 13 holds 208 to 223.
            for (int i = 0; i < 16; ++i) {
               at[i] = static_cast<char>(row * 16 + i);
            }
            break;
         case EXPR_TYPE_STRING:
         case EXPR_TYPE_TEXT: {
            _texts.push_back(std::string(desc.name) + " text");
            char* text = &_texts.back()[0];
            // The record stores the pointer, not the characters, and memcpy writes it into the raw
            // bytes without relying on their type.
            std::memcpy(at, &text, sizeof text);
            break;
         }
         case EXPR_TYPE_LIST: {
            // There is one _items for the whole record, enough for NorvexDecomStateEntry with its
            // single list. A second list field would replace the items the first one points to.
            _items = {const_cast<char*>("object-a"), const_cast<char*>("object-b"), const_cast<char*>("object-c")};
            ExprMshList list{_items.data(), 0, static_cast<std::uint32_t>(_items.size())};
            std::memcpy(at, &list, sizeof list);
            break;
         }
         default:
            // A type without a case above fails here instead of being compared as zeros, so a new
            // type needs its own filling.
            ADD_FAILURE() << "type " << desc.type;
         }
      }
   }
   const void* Data() const { return _bytes.data(); }

private:
   std::vector<char> _bytes;
   // A list keeps its strings in place as more are added. In a vector, growth could move them and
   // leave the pointers already stored in _bytes dangling.
   std::list<std::string> _texts;
   std::vector<char*> _items;
};

// Both directions use the same table, so this shows that encoder and decoder agree; whether the
// offsets themselves are right is left to the layout test.
TEST_P(NorvexEntryRecordsTest, EachFieldDecodesBackFromItsEncodedPayload) {
   const RecordTable& record = GetParam();
   FilledRecord filled(record);
   std::string payload(1 << 12, '\0');
   // Goes in as the room available in payload and is used afterwards as the length of the encoded
   // data.
   std::uint32_t length = static_cast<std::uint32_t>(payload.size());
   ASSERT_EQ(ExprMsh_MshSingleStructure(record.table, record.recordName, filled.Data(), &length, &payload[0]),
             EXPRMSH_OK);
   std::vector<char> decoded(record.size, 0);
   ASSERT_EQ(ExprMsh_UmshSingleStructure(&exprDefaultAlloc, record.table, payload.data(), length, record.recordName,
                                         decoded.data()),
             EXPRMSH_OK);
   const char* original = static_cast<const char*>(filled.Data());
   for (std::size_t row = 0; record.table[row].name != nullptr; ++row) {
      const ExprMshAttrDesc& desc = record.table[row];
      SCOPED_TRACE(desc.name);
      const char* want = original + desc.valueOffset;
      const char* got = decoded.data() + desc.valueOffset;
      // Texts and lists are held by pointer, and the decoded ones live at other addresses, so
      // their contents are compared instead of the raw bytes.
      if (ExprMsh_IsText(desc.type)) {
         const char* wantText;
         const char* gotText;
         std::memcpy(&wantText, want, sizeof wantText);
         std::memcpy(&gotText, got, sizeof gotText);
         ASSERT_NE(gotText, nullptr);
         EXPECT_STREQ(gotText, wantText);
      } else if (desc.type == EXPR_TYPE_LIST) {
         ExprMshList wantList;
         ExprMshList gotList;
         std::memcpy(&wantList, want, sizeof wantList);
         std::memcpy(&gotList, got, sizeof gotList);
         // Stops the test on a different count, so the loop can't index past the shorter list.
         ASSERT_EQ(gotList.count, wantList.count);
         for (std::uint32_t i = 0; i < gotList.count; ++i) {
            EXPECT_STREQ(gotList.items[i], wantList.items[i]);
         }
      } else {
         // Compares the value's own width, which keeps padding between fields out of the result.
         EXPECT_EQ(std::memcmp(got, want, ExprMsh_ValueWidth(desc.type)), 0);
      }
   }
   // Releases what the decoder allocated for texts and lists, with the allocator that was given to
   // it; the vector frees just the flat bytes.
   ExprMsh_DeallocStructure(&exprDefaultAlloc, record.table, decoded.data());
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, NorvexEntryRecordsTest, ::testing::ValuesIn(Records()),
                         [](const ::testing::TestParamInfo<RecordTable>& info) { return std::string(info.param.name); });

TEST(NorvexEntryRecordsHealthTest, OnlyTheUnhealthyBitsMakeADiskUnhealthy) {
   // The three high bits are tried one at a time, because 0x70 alone would pass with a single one
   // of them in the mask. 0x0f shows that none of the four low bits counts.
   const std::pair<std::uint32_t, bool> cases[] = {{0x00, true}, {0x08, true}, {0x10, false}, {0x20, false},
                                                   {0x40, false}, {0x0f, true}, {0x70, false}};
   for (const auto& c : cases) {
      EXPECT_EQ((c.first & NorvexHealthStatusEntry::kUnhealthyFlags) == 0, c.second) << c.first;
   }
}

TEST(NorvexDecodedRecordTest, ADecodedRecordReleasesItsTextsAndCanBeDecodedAgain) {
   NorvexDecomStateEntry source;
   // Clears the list and the remaining fields, so the encoder meets no stray pointers.
   std::memset(&source, 0, sizeof source);
   char report[] = "audit";
   source.auditReport = report;
   source.decomState = 6;
   std::string payload(512, '\0');
   std::uint32_t length = static_cast<std::uint32_t>(payload.size());
   ASSERT_EQ(ExprMsh_MshSingleStructure(kNorvexDecomStateEntryTable, kNorvexDecomStateEntryName, &source, &length,
                                        &payload[0]),
             EXPRMSH_OK);
   DecodedNorvexRecord<NorvexDecomStateEntry> decoded;
   ASSERT_EQ(decoded.Decode(payload.data(), length), EXPRMSH_OK);
   // Decodes into the same object on purpose: the text from the first call has to be released and
   // replaced.
   ASSERT_EQ(decoded.Decode(payload.data(), length), EXPRMSH_OK);
   EXPECT_EQ(decoded.Get().decomState, 6u);
   EXPECT_STREQ(decoded.Get().auditReport, "audit");
   // Three bytes are too few for a record. After the failure the text must be null, not a pointer
   // to the memory released from the earlier decode.
   EXPECT_NE(decoded.Decode(payload.data(), 3), EXPRMSH_OK);
   EXPECT_EQ(decoded.Get().auditReport, nullptr);
}

} // namespace
