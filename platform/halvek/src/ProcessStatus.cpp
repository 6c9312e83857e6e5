#include "halvek/ThreadPoolTest.h"

#include <fstream>
#include <string>

namespace Halvek {
namespace System {
namespace Test {

namespace {

// A number of /proc/self/status; -1 without it.
long StatusNumber(const std::string& key) {
   std::ifstream status("/proc/self/status");
   const std::string prefix = key + ":";
   std::string line;
   while (std::getline(status, line)) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
         return std::stol(line.substr(prefix.size()));
      }
   }
   return -1;
}

} // namespace

long ProcessThreadCount() { return StatusNumber("Threads"); }

} // namespace Test
} // namespace System
} // namespace Halvek
