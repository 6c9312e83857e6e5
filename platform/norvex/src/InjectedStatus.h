// A status that a test arms for one call: simulated-host failure "norvex.<call>" with the
// status in "norvex.<call>.status" (NORVEX_FAILURE when unset).
#pragma once

#include <cstdint>

namespace Norvex {

bool InjectedStatus(const char* call, int32_t& status);

}  // namespace Norvex
