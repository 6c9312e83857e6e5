/*
 * Checks the status text table and the two lookups that read it, one comparing codes as signed and
 * the other as unsigned. Expected texts sit in constant arrays, and the tests walk these, turning
 * row numbers into codes before calling the lookups. The table is first read directly, then
 * through both lookups, so a wrong text can be told from a wrong index calculation. Boundary codes
 * then cover the edges of the table and the range where the two lookups differ.
 */
#include "ulkstatus/UlkReturnStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const char kOpaque[] = "Opaque service console status";
const char kUnknown[] = "Unknown status";
const char kUnassigned[] = "Unassigned status";

// The index is a table row, not a status code; CodeOfRow makes the code from it.
struct Row {
  unsigned index;
  const char* text;
};

// Codes that callers compare against, by row.
const Row kComparedRows[] = {
    {0x000, "Success"},
    {0x001, "Failure"},
    {0x003, "Not found"},
    {0x004, "Busy"},
    {0x005, "Already exists"},
    {0x006, "Limit exceeded"},
    {0x007, "Bad parameter"},
    {0x00a, "I/O error"},
    {0x014, "Out of memory"},
    {0x017, "Out of resources"},
    {0x02f, "Already enabled"},
    {0x030, "Already disabled"},
    {0x032, "Wait interrupted"},
    {0x05a, "Permission denied"},
    {0x088, "Operation now in progress"},
    {0x0da, "Operation already in progress"},
    {0x0e0, "IO was aborted"},
    {0x113, "Value too large for defined data type"},
    {0x12b, "Operation not allowed because the Ulkos is shutting down"},
    {0x14b, "Ignore"},
};

// A spread over the whole table, including texts with trailing blanks and full stops.
const Row kSampleRows[] = {
    {2, "Would block"},
    {13, "Invalid name"},
    {28, "Corrupt RedoLog"},
    {52, "DALK volume missing physical extents"},
    {63, "Connection closed by remote host, possibly due to timeout"},
    {87, "Not implemented"},
    {104, "Already connected"},
    {147, "ZEPH GetList handler overflow"},
    {181, "VMM<->ULK shared area mismatch"},
    {197, "Invalid chunk size for contiguous mmap "},
    {198, "Invalid MPN max for contiguous mmap "},
    {199, "Invalid mmap flag on contiguous mmap "},
    {212, "Object cannot be mmapped"},
    {232, "No fcntl lock holder slot left"},
    {234, "Ulkos module necessary for this zeph call not loaded"},
    {246, "An error occurred during replay of networking."},
    {251, "ELF file is corrupt."},
    {275, "Value too large for defined data type"},
    {294, "FT vm is not enabled"},
    {296, "ELF file contains invalid relocation types"},
    {299, "Operation not allowed because the Ulkos is shutting down"},
    {303, "Re-issue IO at a later time"},
    {306, "Device is permanently unavailable"},
    {331, "Ignore"},
    {345, "Out of persistent memory"},
    {357, "Invalid error code"},
    {358, "Generic service console error"},
};

// Decimal row numbers, so 233 stands for the code 0x0bad00e9.
const unsigned kUnassignedRows[] = {233, 295, 304, 305};

// Row 0 needs its own case because success is plain 0. Adding 0 to the base would give 0x0bad0000,
// which the lookups leave unshifted and read as "Unknown status". Row 3 gives 0x0bad0003.
ULK_ReturnStatus CodeOfRow(unsigned index) {
  return index == 0 ? ULK_OK : static_cast<ULK_ReturnStatus>(0x0bad0000 + index);
}

TEST(UlkReturnStatus, TableRowsHaveTheirTexts) {
  for (const Row& row : kComparedRows) EXPECT_STREQ(returnStatusStrs[row.index], row.text) << row.index;
  for (const Row& row : kSampleRows) EXPECT_STREQ(returnStatusStrs[row.index], row.text) << row.index;
}

// Taking the array by reference lets N be deduced, so arrays of different lengths can be passed
// without a separate count.
template <size_t N>
void ExpectCodesReadRows(const Row (&rows)[N]) {
  for (const Row& row : rows) {
    ULK_ReturnStatus code = CodeOfRow(row.index);
    EXPECT_STREQ(ULK_ReturnStatusToString(code), row.text) << std::hex << code;
    EXPECT_STREQ(ULK_ReturnStatusToStringUnsigned(static_cast<uint32_t>(code)), row.text) << std::hex << code;
  }
}

TEST(UlkReturnStatus, CodesReadTheirRowsInBothVariants) {
  ExpectCodesReadRows(kComparedRows);
  ExpectCodesReadRows(kSampleRows);
}

TEST(UlkReturnStatus, EveryRowIsATextAndLookupsPointIntoTheTable) {
  for (unsigned i = 0; i < ULK_RETURN_STATUS_ROWS; ++i) {
    // Asserts rather than expects, so that a null row ends the test before strlen reads it.
    ASSERT_NE(returnStatusStrs[i], nullptr) << i;
    EXPECT_GT(std::strlen(returnStatusStrs[i]), 0u) << i;
    // Compares pointers, not characters: the lookup must return the table's own entry, and an
    // equal text stored elsewhere would fail.
    EXPECT_EQ(ULK_ReturnStatusToString(CodeOfRow(i)), returnStatusStrs[i]) << i;
    EXPECT_EQ(ULK_ReturnStatusToStringUnsigned(static_cast<uint32_t>(CodeOfRow(i))), returnStatusStrs[i]) << i;
  }
}

TEST(UlkReturnStatus, RowsWithoutTextOfTheirOwnReadAPlaceholder) {
  for (unsigned i : kUnassignedRows) EXPECT_STREQ(returnStatusStrs[i], kUnassigned) << i;
  unsigned placeholders = 0;
  // Counting over the whole table catches a placeholder in a row that kUnassignedRows doesn't
  // list.
  for (unsigned i = 0; i < ULK_RETURN_STATUS_ROWS; ++i)
    if (std::strcmp(returnStatusStrs[i], kUnassigned) == 0) ++placeholders;
  EXPECT_EQ(placeholders, 4u);
}

struct Case {
  // 64 bits wide so that both -1 and 0xffffffff can be written in the table without narrowing.
  int64_t code;  // as a 32-bit pattern
  const char* signedText;
  const char* unsignedText;
};

// Row 358 is the last, so 359 is the first index outside, both as a plain code and added to the
// base. 0x2bacffff is the highest code not read as opaque; less the base it is 0x1fffffff, far
// beyond the table.
const Case kBoundaryCases[] = {
    {0, "Success", "Success"},
    {0x0bad0000, kUnknown, kUnknown},  // the base itself is no failure number
    {0x0bad0001, "Failure", "Failure"},
    {0x0bad0000 + 358, "Generic service console error", "Generic service console error"},
    {0x0bad0000 + 359, kUnknown, kUnknown},
    {0x1bad0000, kUnknown, kUnknown},
    {0x2bacffff, kUnknown, kUnknown},
    {0x2bad0000, kOpaque, kOpaque},
    {0x2bad0003, kOpaque, kOpaque},
    {0x7fffffff, kOpaque, kOpaque},
    // Small plain codes read the same rows as their failure numbers.
    {1, "Failure", "Failure"},
    {3, "Not found", "Not found"},
    {5, "Already exists", "Already exists"},
    {358, "Generic service console error", "Generic service console error"},
    {359, kUnknown, kUnknown},
    {0x0bacffff, kUnknown, kUnknown},
    // The top bit set: the two variants part ways.
    {-1, kUnknown, kOpaque},
    {INT32_MIN, kUnknown, kOpaque},
    {-0x0bad0003, kUnknown, kOpaque},
    {0x8bad0003, kUnknown, kOpaque},
    {0xffffffff, kUnknown, kOpaque},
};

TEST(UlkReturnStatus, CodesOutsideTheTable) {
  for (const Case& c : kBoundaryCases) {
    // The conversion wraps modulo 2^32, so -1 becomes 0xffffffff and -0x0bad0003 becomes
    // 0xf452fffd. The signed lookup sees a negative value, below its upper limit, and ends outside
    // the table; the unsigned one sees a value above the limit.
    uint32_t bits = static_cast<uint32_t>(c.code);
    EXPECT_STREQ(ULK_ReturnStatusToString(static_cast<ULK_ReturnStatus>(bits)), c.signedText) << std::hex << bits;
    EXPECT_STREQ(ULK_ReturnStatusToStringUnsigned(bits), c.unsignedText) << std::hex << bits;
  }
}

// Goes through the named constants instead of row numbers, so a constant moved to a row with
// another text fails here.
TEST(UlkReturnStatus, NamedCodes) {
  EXPECT_STREQ(ULK_ReturnStatusToString(ULK_OK), "Success");
  EXPECT_STREQ(ULK_ReturnStatusToString(ULK_NOT_FOUND), "Not found");
  EXPECT_STREQ(ULK_ReturnStatusToString(ULK_IS_ENABLED), "Already enabled");
  EXPECT_STREQ(ULK_ReturnStatusToString(ULK_IS_DISABLED), "Already disabled");
  EXPECT_STREQ(ULK_ReturnStatusToString(ULK_EOVERFLOW), "Value too large for defined data type");
}

}  // namespace
