// Fields of the host description's lines: key=value words, numbers, flags and lists.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnHostConfigSim.h"

namespace UlkCtl {
namespace Quarn {
namespace Description {

using Pellux::Lib::Quarn::QuarnCtlException;

inline bool ParseBool(const std::string& value) { return value == "1" || value == "true"; }

inline long ParseNumber(const std::string& value, const std::string& line) {
  try {
    std::size_t used = 0;
    long number = std::stol(value, &used);
    if (used == value.size()) return number;
  } catch (const std::exception&) {
  }
  throw QuarnCtlException("bad number \"" + value + "\" in host description line: " + line);
}

// Hands each key=value field of the line to `apply`, which answers false for a key it does not know.
template <typename Apply>
void ForEachField(std::istringstream& fields, const std::string& line, Apply apply) {
  std::string field;
  while (fields >> field) {
    std::size_t eq = field.find('=');
    if (eq == std::string::npos) throw QuarnCtlException("bad field in host description line: " + line);
    const std::string key = field.substr(0, eq);
    if (!apply(key, field.substr(eq + 1))) {
      throw QuarnCtlException("unknown key \"" + key + "\" in host description line: " + line);
    }
  }
}

// Comma-separated items; an empty text gives none.
inline std::vector<std::string> SplitList(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream in(value);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

// The fields a "cluster" and a "subcluster" line share; false for another key.
bool ParseClusterRecordField(SimHost::ClusterRecord& record, const std::string& key, const std::string& value,
                             const std::string& line);

}  // namespace Description
}  // namespace Quarn
}  // namespace UlkCtl
