/*
 * Turns a stored count of sampling intervals into UTC text by way of seconds since the epoch.
 */
#include "SampleTime.h"

#include <cstdlib>
#include <ctime>

namespace QuarnPerfQuery {

std::string FormatSampleTime(const char* value, int intervalSeconds) {
   if (value == nullptr) {
      return std::string();
   }
   // 64-bit arithmetic throughout, so that samples after 2038 read right.
   const long long count = std::strtoll(value, nullptr, 10);
   long long seconds = 0;
   // A count of 2 at 60 seconds gives 120, shown as 1970-01-01 00:02:00; a product beyond 64 bits
   // gives empty text.
   if (__builtin_mul_overflow(count, static_cast<long long>(intervalSeconds), &seconds)) {
      return std::string();
   }
   const std::time_t when = static_cast<std::time_t>(seconds);
   std::tm calendar{};
   if (gmtime_r(&when, &calendar) == nullptr) {
      return std::string();
   }
   char text[80];
   const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
   return std::string(text, length);
}

} // namespace QuarnPerfQuery
