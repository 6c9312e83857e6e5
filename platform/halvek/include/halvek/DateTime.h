#pragma once

#include <cstdint>
#include <string>

namespace Halvek {
namespace System {

// A point in time in UTC with microsecond resolution; the default is the epoch.
class DateTime {
public:
   DateTime() noexcept : _utcMicros(0) {}

   static DateTime FromUtcTime(std::int64_t utcMicros) noexcept { return DateTime(utcMicros); }
   static DateTime FromUtcSeconds(std::int64_t utcSeconds) noexcept { return DateTime(utcSeconds * 1000000); }
   // The wall clock (the virtual one when the thread pool runs in manual mode).
   static DateTime Now();
   // Reads what ToString writes, and also a space for "T", no or a longer fraction, and
   // "Z", "+HH:MM" or "-HH:MM" (no zone means UTC). Returns false and leaves out alone on bad text.
   static bool Parse(const std::string& text, DateTime& out);
   // As Parse, but throws InvalidArgumentException on bad text.
   static DateTime FromString(const std::string& text);

   // Microseconds since 1970-01-01 00:00:00 UTC.
   std::int64_t GetUtcTime() const noexcept { return _utcMicros; }
   std::int64_t GetUtcSeconds() const noexcept;
   // "YYYY-MM-DDTHH:MM:SSZ", with ".ffffff" before the "Z" when there are microseconds.
   std::string ToString() const;

   bool operator==(const DateTime& o) const noexcept { return _utcMicros == o._utcMicros; }
   bool operator!=(const DateTime& o) const noexcept { return _utcMicros != o._utcMicros; }
   bool operator<(const DateTime& o) const noexcept { return _utcMicros < o._utcMicros; }
   bool operator<=(const DateTime& o) const noexcept { return _utcMicros <= o._utcMicros; }
   bool operator>(const DateTime& o) const noexcept { return _utcMicros > o._utcMicros; }
   bool operator>=(const DateTime& o) const noexcept { return _utcMicros >= o._utcMicros; }

private:
   explicit DateTime(std::int64_t utcMicros) noexcept : _utcMicros(utcMicros) {}
   std::int64_t _utcMicros;
};

} // namespace System
} // namespace Halvek
