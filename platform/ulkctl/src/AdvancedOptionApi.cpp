#include "ulkctl/AdvancedOptionApi.h"

#include <cstdlib>

#include "sim/SimHost.h"
#include "ulkctl/PelluxException.h"

namespace UlkCtl {
namespace Adv {

int32_t AdvancedOptionApi::AdvOptGetIntegerValue(const std::string& group, const std::string& name) {
  const std::string path = group + "." + name;
  Sim::Record("ulkctl.advopt", "AdvOptGetIntegerValue " + path);
  if (Sim::ConsumeFailure("ulkctl.AdvOptGetIntegerValue")) {
    throw Pellux::Lib::PelluxException(Sim::GetSetting("ulkctl.AdvOptGetIntegerValue.message", "injected failure"));
  }
  const std::string key = "ulkctl.advopt." + path;
  if (!Sim::HasSetting(key)) throw Pellux::Lib::PelluxException("Option not found: /" + group + "/" + name);
  return static_cast<int32_t>(std::strtoll(Sim::GetSetting(key).c_str(), nullptr, 0));
}

}  // namespace Adv
}  // namespace UlkCtl
