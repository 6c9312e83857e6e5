/*
 * Tests the conversion between microseconds since 1970 in UTC and ISO 8601 text in both
 * directions, and how bad text is refused. Parse reports failure by its return value, FromString
 * by an exception.
 */
#include "halvek/DateTime.h"
#include "halvek/Exception.h"

#include <gtest/gtest.h>

namespace {

using Halvek::System::DateTime;


class HalvekDateTimeTest : public ::testing::Test {};

TEST_F(HalvekDateTimeTest, TextRoundTrips) {
   struct Case {
      std::int64_t micros;
      const char* text;
   };
   // The cases cover the epoch, a leap day in a century year, a time before 1970 and the last
   // second of a four-digit year. A fraction is printed only where there is one.
   const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1767225600LL * 1000000, "2026-01-01T00:00:00Z"},
      {951782400LL * 1000000 + 123456, "2000-02-29T00:00:00.123456Z"},
      {-1000000, "1969-12-31T23:59:59Z"},
      {253402300799LL * 1000000, "9999-12-31T23:59:59Z"},
   };
   for (const Case& c : cases) {
      const DateTime value = DateTime::FromUtcTime(c.micros);
      EXPECT_EQ(value.ToString(), c.text);
      DateTime parsed;
      ASSERT_TRUE(DateTime::Parse(c.text, parsed)) << c.text;
      EXPECT_EQ(parsed.GetUtcTime(), c.micros) << c.text;
   }
}

TEST_F(HalvekDateTimeTest, ParseAcceptsOffsetsSpaceAndShortFractions) {
   // The offset is taken off to reach UTC: 02:00 at +02:00 is midnight, and 23:00 at -01:00 is
   // midnight of the next day, here also the next year.
   EXPECT_EQ(DateTime::FromString("2026-01-01T02:00:00+02:00").ToString(), "2026-01-01T00:00:00Z");
   EXPECT_EQ(DateTime::FromString("2025-12-31 23:00:00-01:00").ToString(), "2026-01-01T00:00:00Z");
   // A single digit is tenths of a second, so ".5" is 500000 microseconds; the text also lacks a
   // zone and is still accepted.
   EXPECT_EQ(DateTime::FromString("2026-01-01T00:00:00.5").GetUtcTime() % 1000000, 500000);
}

TEST_F(HalvekDateTimeTest, BadTextIsRefusedAndLeavesTheValue) {
   const DateTime kept = DateTime::FromUtcSeconds(42);
   for (const char* bad : {"", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-01-01", "2026-01-01T24:00:00Z",
                           "2026-01-01T00:00:00Zjunk", "2026-01-01T00:00:00."}) {
      // Starts from the kept value on each pass, so a Parse that stored something before it failed
      // would show.
      DateTime value = kept;
      EXPECT_FALSE(DateTime::Parse(bad, value)) << bad;
      EXPECT_EQ(value, kept);
   }
   EXPECT_THROW(DateTime::FromString("yesterday"), Halvek::Exception);
}

} // namespace
