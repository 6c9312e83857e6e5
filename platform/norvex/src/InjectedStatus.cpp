#include "InjectedStatus.h"

#include <cstdlib>
#include <string>

#include "norvex/Norvex.h"
#include "sim/SimHost.h"

namespace Norvex {

bool InjectedStatus(const char* call, int32_t& status) {
  const std::string name = std::string("norvex.") + call;
  if (!Sim::ConsumeFailure(name)) return false;
  const std::string text = Sim::GetSetting(name + ".status");
  status = text.empty() ? NORVEX_FAILURE : static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 0));
  Sim::Record("norvex", std::string(call) + " failed on purpose");
  return true;
}

}  // namespace Norvex
