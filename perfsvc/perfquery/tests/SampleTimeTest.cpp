/*
 * Checks that FormatSampleTime multiplies the leading number of the text by the interval and
 * prints the product as UTC seconds since 1970.
 */
#include "SampleTime.h"

#include <gtest/gtest.h>

namespace QuarnPerfQuery {
namespace {

struct SampleTimeCase {
   const char* value;
   int interval;
   const char* text;
};

class SampleTimeTest : public ::testing::TestWithParam<SampleTimeCase> {};

TEST_P(SampleTimeTest, FormatsUtcCalendarTime) {
   EXPECT_EQ(FormatSampleTime(GetParam().value, GetParam().interval), GetParam().text);
}

// For example, 5000000 * 300 is 1500000000 seconds, and "12abc" counts as 12, so 12 * 60 gives
// twelve minutes past midnight. Null text and a product beyond 64 bits both give an empty string.
INSTANTIATE_TEST_SUITE_P(
   Cases, SampleTimeTest,
   ::testing::Values(SampleTimeCase{nullptr, 300, ""},
                     SampleTimeCase{"0", 300, "1970-01-01 00:00:00"},
                     SampleTimeCase{"5000000", 300, "2017-07-14 02:40:00"},
                     SampleTimeCase{"12abc", 60, "1970-01-01 00:12:00"},
                     SampleTimeCase{"abc", 60, "1970-01-01 00:00:00"},
                     // Beyond 2038: the product no longer fits 32 bits.
                     SampleTimeCase{"8000000", 300, "2046-01-19 18:40:00"},
                     SampleTimeCase{"-1", 300, "1969-12-31 23:55:00"},
                     SampleTimeCase{"9223372036854775807", 300, ""}));

} // namespace
} // namespace QuarnPerfQuery
