/*
 * Tests encoding records as lists of named attributes, where every value has a flags word saying
 * whether it is present. Encode turns a Sample into bytes and gives the library's buffer back at
 * once; Decode clears a record and fills it from such bytes. Both use the fixture's counting
 * allocator, so a test can end by checking that no block is outstanding. Records that decode
 * successfully still own their text and list until ExprMsh_DeallocStructure is called.
 */
#include "norvex/ExprMsh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A record with one attribute of each kind, laid out as descriptor tables describe records.
struct Sample {
  uint64_t u64;
  uint32_t u64Flags;
  uint32_t u32;
  uint32_t u32Flags;
  // Fills bytes 20 to 23, so that the pointer after it starts at offset 24 on a 64-bit target
  // without a hidden gap.
  uint32_t pad0;
  char* text;
  uint32_t textFlags;
  uint32_t pad1;
  ExprMshList list;
  uint32_t listFlags;
  uint8_t uuid[16];
  uint32_t uuidFlags;
  int64_t i64;
  uint32_t i64Flags;
};

// Relies on the naming rule that the flags of a value are called like the value plus "Flags"; a
// new attribute must follow it to be listed this way.
#define ATTR(code, value, name) \
  { code, offsetof(Sample, value), offsetof(Sample, value##Flags), name, {0, 0, 0, 0} }
const ExprMshAttrDesc kTable[] = {ATTR(EXPR_TYPE_UINT64, u64, "u64"),   ATTR(EXPR_TYPE_UINT32, u32, "u32"),
                                  ATTR(EXPR_TYPE_STRING, text, "text"), ATTR(EXPR_TYPE_LIST, list, "list"),
                                  ATTR(EXPR_TYPE_UUID, uuid, "uuid"),   ATTR(EXPR_TYPE_INT64, i64, "i64"),
                                  {0, 0, 0, nullptr, {0, 0, 0, 0}}};
#undef ATTR

// Counts what it hands out, so each test can check that everything came back.
struct CountingAllocator : ExprAllocator {
  // Blocks handed out and not yet returned. Below zero would mean more frees than allocations.
  int live = 0;
  // Lambdas without captures convert to the plain function pointers the base holds. State is
  // reached through self instead, so the object must not be copied while blocks are out.
  CountingAllocator() {
    alloc = [](ExprAllocator* self, size_t size) -> void* {
      ++static_cast<CountingAllocator*>(self)->live;
      return std::malloc(size);
    };
    free = [](ExprAllocator* self, void* block) {
      --static_cast<CountingAllocator*>(self)->live;
      std::free(block);
    };
  }
};

class ExprMshTest : public ::testing::Test {
 protected:
  std::string Encode(const Sample& record) {
    void* payload = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ExprMsh_MshSingleAttributeList(&allocator_, kTable, &record, "Sample", &payload, &length), EXPRMSH_OK);
    std::string bytes(static_cast<const char*>(payload), length);
    // The payload is copied into the string and released here, so after Encode only decoded
    // records can hold blocks.
    allocator_.free(&allocator_, payload);
    return bytes;
  }

  ExprMshStatus Decode(const std::string& bytes, Sample& record) {
    std::memset(&record, 0, sizeof record);
    return ExprMsh_UmshSingleAttributeList(&allocator_, kTable, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           "Sample", &record);
  }

  // GoogleTest builds a new fixture for every test, so the count starts at 0 each time.
  CountingAllocator allocator_;
};

TEST_F(ExprMshTest, RoundTripsEveryKindWithItsFlags) {
  Sample in;
  std::memset(&in, 0, sizeof in);
  char text[] = "gold";
  char first[] = "a", second[] = "bc";
  char* items[] = {first, second};
  in.u64 = 0xfedcba9876543210ull;
  in.u64Flags = EXPR_ATTR_PRESENT;
  in.u32 = 7;
  // The extra bit shows that the whole flags word travels with the value, not just the presence
  // bit.
  in.u32Flags = EXPR_ATTR_PRESENT | 0x2;
  in.text = text;
  in.textFlags = EXPR_ATTR_PRESENT;
  in.list.items = items;
  in.list.count = 2;
  in.listFlags = EXPR_ATTR_PRESENT;
  in.i64 = -5;
  in.i64Flags = EXPR_ATTR_PRESENT;

  Sample out;
  ASSERT_EQ(Decode(Encode(in), out), EXPRMSH_OK);
  EXPECT_EQ(out.u64, in.u64);
  EXPECT_EQ(out.u32, 7u);
  EXPECT_EQ(out.u32Flags, EXPR_ATTR_PRESENT | 0x2u);
  EXPECT_STREQ(out.text, "gold");
  ASSERT_EQ(out.list.count, 2u);
  EXPECT_STREQ(out.list.items[1], "bc");
  EXPECT_EQ(out.i64, -5);
  // The uuid was never marked present, so it is not written and its flags stay 0 in the cleared
  // record.
  EXPECT_EQ(out.uuidFlags, 0u);
  ExprMsh_DeallocStructure(&allocator_, kTable, &out);
  EXPECT_EQ(out.text, nullptr);
  EXPECT_EQ(out.list.items, nullptr);
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ExprMshTest, AbsentAttributesStayZero) {
  Sample in;
  std::memset(&in, 0, sizeof in);
  in.u32 = 99;  // not marked present: not written
  Sample out;
  ASSERT_EQ(Decode(Encode(in), out), EXPRMSH_OK);
  EXPECT_EQ(out.u32, 0u);
  EXPECT_EQ(out.u32Flags, 0u);
}

TEST_F(ExprMshTest, CorruptPayloadsLeaveNothingToFree) {
  Sample in;
  std::memset(&in, 0, sizeof in);
  char text[] = "some text";
  in.text = text;
  in.textFlags = EXPR_ATTR_PRESENT;
  // Present with the value 0, which gives the payload a second attribute and lets cuts fall
  // between two of them as well as inside one.
  in.u32Flags = EXPR_ATTR_PRESENT;
  std::string good = Encode(in);
  // Every truncation and a trailing byte must fail cleanly.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Sample out;
    EXPECT_NE(Decode(good.substr(0, cut), out), EXPRMSH_OK) << cut;
    EXPECT_EQ(out.text, nullptr);
    EXPECT_EQ(out.textFlags, 0u);
  }
  Sample out;
  // All attributes are readable here and the text may already be allocated when the surplus byte
  // is noticed. The count of 0 below shows that it is released again.
  EXPECT_EQ(Decode(good + "x", out), EXPRMSH_BAD_PARAMETER);
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ExprMshTest, UnknownAttributesAreSkippedAndWrongTypesRefused) {
  // Describes a 24-byte record by hand: "other" has its value at 0 and flags at 4, "u32" its value
  // at 8 and flags at 16. The second name also exists in kTable, but there with a 32-bit type.
  const ExprMshAttrDesc wider[] = {{EXPR_TYPE_UINT32, 0, 4, "other", {0, 0, 0, 0}},
                                   {EXPR_TYPE_UINT64, 8, 16, "u32", {0, 0, 0, 0}},
                                   {0, 0, 0, nullptr, {0, 0, 0, 0}}};
  uint8_t source[24] = {};
  uint32_t present = EXPR_ATTR_PRESENT;
  // Marks only "other" as present, so the payload holds one name that kTable does not know.
  // Decoding skips it and succeeds.
  std::memcpy(source + 4, &present, 4);
  void* payload = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ExprMsh_MshSingleAttributeList(&allocator_, wider, source, "Wider", &payload, &length), EXPRMSH_OK);
  std::string onlyOther(static_cast<char*>(payload), length);
  allocator_.free(&allocator_, payload);
  Sample out;
  EXPECT_EQ(Decode(onlyOther, out), EXPRMSH_OK);

  // Now "u32" is present too, as a 64-bit value. A known name with a different type is refused,
  // since its width would not fit the field in Sample.
  std::memcpy(source + 16, &present, 4);
  ASSERT_EQ(ExprMsh_MshSingleAttributeList(&allocator_, wider, source, "Wider", &payload, &length), EXPRMSH_OK);
  std::string wrongType(static_cast<char*>(payload), length);
  allocator_.free(&allocator_, payload);
  EXPECT_EQ(Decode(wrongType, out), EXPRMSH_BAD_PARAMETER);
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ExprMshTest, DefaultAllocatorDeallocatesZeroRecords) {
  Sample zero;
  std::memset(&zero, 0, sizeof zero);
  // A record of zeros owns nothing, so releasing it must cope with null text and list pointers.
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kTable, &zero);
  EXPECT_EQ(zero.text, nullptr);
  EXPECT_EQ(ExprMsh_ValueWidth(EXPR_TYPE_BYTES16), 16u);
  // An unknown code has width 0, which callers can use to recognise it.
  EXPECT_EQ(ExprMsh_ValueWidth(99), 0u);
}

}  // namespace
