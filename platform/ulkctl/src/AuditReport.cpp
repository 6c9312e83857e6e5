// The audit report of a failed decommission precheck, in the text form the object manager
// leaves in the entry.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ulkctl/QuarnUtil.h"

namespace UlkCtl {
namespace Quarn {

namespace {

// Reads "<key>=<int>;" at `at`; moves `at` past the separator.
bool ReadField(const std::string& report, std::size_t& at, const char* key, int& value) {
  // The key is matched together with its '=', so a key that merely begins with the same letters is
  // refused.
  const std::string prefix = std::string(key) + "=";
  if (report.compare(at, prefix.size(), prefix) != 0) return false;
  const std::size_t start = at + prefix.size();
  // The last field may lack its ';', and its digits then run to the end of the report.
  const std::size_t end = report.find(';', start);
  const std::string digits = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (digits.empty()) return false;
  errno = 0;
  char* stop = nullptr;
  const long parsed = std::strtol(digits.c_str(), &stop, 10);
  // Refuses trailing characters, as in "12x", numbers that overflow long, and those that fit a
  // long but not an int.
  if (*stop != '\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  at = end == std::string::npos ? report.size() : end + 1;
  return true;
}

}  // namespace

// Requires the three numbers in this fixed order, then either nothing or "detail=", which takes
// the whole rest, semicolons included: "detail=a;b" gives "a;b". Values are collected in locals
// first, so a false answer leaves the caller's variables untouched.
bool QuarnUtil::ParseAuditReport(const std::string& report, int& numOfNewNode, int& capacityNeededByNewNodeInGB,
                                 int& capacityNeededByExistingNodeInGB, std::string& detail) {
  std::size_t at = 0;
  int newNodes = 0;
  int newNodeCapacity = 0;
  int existingNodeCapacity = 0;
  if (!ReadField(report, at, "numOfNewNode", newNodes) ||
      !ReadField(report, at, "capacityNeededByNewNodeInGB", newNodeCapacity) ||
      !ReadField(report, at, "capacityNeededByExistingNodeInGB", existingNodeCapacity)) {
    return false;
  }
  std::string text;
  if (at < report.size()) {
    static const std::string kDetail = "detail=";
    if (report.compare(at, kDetail.size(), kDetail) != 0) return false;
    text = report.substr(at + kDetail.size());
  }
  numOfNewNode = newNodes;
  capacityNeededByNewNodeInGB = newNodeCapacity;
  capacityNeededByExistingNodeInGB = existingNodeCapacity;
  detail = text;
  return true;
}

}  // namespace Quarn
}  // namespace UlkCtl
