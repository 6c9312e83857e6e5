/*
 * Converts between a signed count of microseconds since 1970-01-01 UTC and text such as
 * "2024-02-29T12:00:00Z". ToString splits the count into days and a second of the day, rounding
 * toward the past, and CivilFromDays turns the days into a date. Parse goes the other way: it
 * reads the fields left to right through one shared position, checks their ranges and joins them
 * with DaysFromCivil. FromString wraps Parse for callers that want an exception instead of false.
 */
#include "halvek/DateTime.h"

#include "halvek/Clock.h"
#include "halvek/Exception.h"

#include <cctype>
#include <cstdio>

namespace Halvek {
namespace System {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
   // January and February count as the last months of the previous year, so a leap day ends its
   // year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
   // + 135080 - 719468 is 0.
   y -= m <= 2;
   // Rounds down for negative years too, which keeps yoe in 0..399: y = -1 gives era -1 and yoe
   // 399.
   const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
   const unsigned yoe = static_cast<unsigned>(y - era * 400);
   const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
   const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
   return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
   z += 719468;
   const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
   const unsigned doe = static_cast<unsigned>(z - era * 146097);
   // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this
   // divides 145999 and gives 399; without the last term it would give 400.
   const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
   const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
   const unsigned mp = (5 * doy + 2) / 153;
   d = doy - (153 * mp + 2) / 5 + 1;
   m = mp < 10 ? mp + 3 : mp - 9;
   y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(std::int64_t y) {
   return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(std::int64_t y, unsigned m) {
   static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `width` digits.
bool ReadDigits(const std::string& text, size_t& pos, int width, int& value) {
   value = 0;
   for (int i = 0; i < width; ++i, ++pos) {
      if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) {
         return false;
      }
      value = value * 10 + (text[pos] - '0');
   }
   return true;
}

// Moves pos only on a match, so a caller can try one character and then another at the same place.
bool Expect(const std::string& text, size_t& pos, char c) {
   if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
   }
   return false;
}

} // namespace

DateTime DateTime::Now() {
   return DateTime(GetWallTimeUs());
}

std::int64_t DateTime::GetUtcSeconds() const noexcept {
   std::int64_t seconds = _utcMicros / kMicrosPerSecond;
   // Division truncates toward zero, so -1 microsecond gives second 0 with a negative remainder.
   // Stepping down to -1 leaves ToString a fraction of 999999.
   if (_utcMicros % kMicrosPerSecond < 0) {
      --seconds;
   }
   return seconds;
}

std::string DateTime::ToString() const {
   const std::int64_t seconds = GetUtcSeconds();
   const std::int64_t micros = _utcMicros - seconds * kMicrosPerSecond;
   std::int64_t days = seconds / kSecondsPerDay;
   std::int64_t secondOfDay = seconds % kSecondsPerDay;
   // The same rounding for days: second -1 becomes day -1, second 86399, which prints as
   // 1969-12-31T23:59:59.
   if (secondOfDay < 0) {
      secondOfDay += kSecondsPerDay;
      --days;
   }
   std::int64_t year;
   unsigned month, day;
   CivilFromDays(days, year, month, day);
   char buffer[64];
   int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d",
                              static_cast<long long>(year), month, day,
                              static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                              static_cast<int>(secondOfDay % 60));
   if (micros != 0) {
      length += std::snprintf(buffer + length, sizeof buffer - length, ".%06lld", static_cast<long long>(micros));
   }
   std::snprintf(buffer + length, sizeof buffer - length, "Z");
   return buffer;
}

bool DateTime::Parse(const std::string& text, DateTime& out) {
   size_t pos = 0;
   int year, month, day, hour, minute, second;
   if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, month) ||
       !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, day)) {
      return false;
   }
   if (!Expect(text, pos, 'T') && !Expect(text, pos, ' ')) {
      return false;
   }
   if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, minute) ||
       !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, second)) {
      return false;
   }
   // The month must be tested before the day, because DaysInMonth uses it as a table index.
   if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > DaysInMonth(year, month) || hour > 23 ||
       minute > 59 || second > 59) {
      return false;
   }
   std::int64_t micros = 0;
   if (Expect(text, pos, '.')) {
      int digits = 0;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
         // Digits past the sixth are read but dropped, not rounded.
         if (digits < 6) {
            micros = micros * 10 + (text[pos] - '0');
         }
         ++digits;
         ++pos;
      }
      if (digits == 0) {
         return false;
      }
      // Scales a short fraction to microseconds: ".5" is read as 5, and five more steps make it
      // 500000.
      for (; digits < 6; ++digits) {
         micros *= 10;
      }
   }
   // Text without a zone suffix is taken as UTC.
   std::int64_t offsetSeconds = 0;
   if (pos < text.size()) {
      if (text[pos] == 'Z') {
         ++pos;
      } else if (text[pos] == '+' || text[pos] == '-') {
         const int sign = text[pos] == '-' ? -1 : 1;
         ++pos;
         int offsetHours, offsetMinutes;
         if (!ReadDigits(text, pos, 2, offsetHours) || !Expect(text, pos, ':') ||
             !ReadDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return false;
         }
         offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
      }
   }
   if (pos != text.size()) {
      return false;
   }
   // The offset is subtracted because it says how far local time is ahead of UTC: 01:00:00+02:00
   // is 23:00:00 UTC on the day before.
   const std::int64_t seconds =
      DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second - offsetSeconds;
   // Assigned only after every check has passed, so text that fails leaves out unchanged.
   out = DateTime(seconds * kMicrosPerSecond + micros);
   return true;
}

DateTime DateTime::FromString(const std::string& text) {
   DateTime result;
   if (!Parse(text, result)) {
      throw InvalidArgumentException("Invalid date and time: '" + text + "'");
   }
   return result;
}

} // namespace System
} // namespace Halvek
