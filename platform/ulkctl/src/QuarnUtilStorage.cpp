// The kernel-control library's answers about the host's datastore containers and cluster size.
#include "ulkctl/QuarnUtil.h"

#include <cstdlib>
#include <sstream>

#include "InjectedFailure.h"
#include "sim/SimHost.h"

namespace UlkCtl {
namespace Quarn {

namespace {

// Empty pieces are dropped, so "a,,b" gives a and b and an empty text gives an empty list. Spaces
// around an item are kept.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

std::vector<std::string> QuarnUtil::GetQuarnContainerIds() {
  Sim::Record("ulkctl.util", "GetQuarnContainerIds");
  FailIfInjected("GetQuarnContainerIds");
  return SplitList(Sim::GetSetting("ulkctl.containerIds"));
}

int32_t QuarnUtil::GetQuarnMaxClusterSize() {
  Sim::Record("ulkctl.util", "GetQuarnMaxClusterSize");
  FailIfInjected("GetQuarnMaxClusterSize");
  return static_cast<int32_t>(Sim::GetIntSetting("ulkctl.maxClusterSize", 64));
}

// Fills the figures by position: total, free, reserved, used, provisioned. A setting of "100,40"
// gives total 100, free 40 and 0 for the other three. Since SplitList drops empty pieces, "100,,5"
// puts 5 in free, not in reserved.
void QuarnUtil::GetCapacityFromNORVEX(const QUARNUUID& container, QuarnCapacityFigures& figures) {
  Sim::Record("ulkctl.util", "GetCapacityFromNORVEX " + QuarnUuidToString(container));
  FailIfInjected("GetCapacityFromNORVEX");
  uint64_t* const fields[] = {&figures.total, &figures.free, &figures.reserved, &figures.used, &figures.provisioned};
  const std::vector<std::string> values = SplitList(Sim::GetSetting("ulkctl.capacity"));
  // Base 0 lets strtoull read a value such as 0x10 as 16, and text that starts with no number
  // gives 0.
  for (size_t i = 0; i < 5; ++i) {
    *fields[i] = i < values.size() ? std::strtoull(values[i].c_str(), nullptr, 0) : 0;
  }
}

}  // namespace Quarn
}  // namespace UlkCtl
