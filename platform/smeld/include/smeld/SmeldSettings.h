// How tests describe the devices of the simulated host to the SMART library.
//
// "smeld.device.<name>" makes a device exist; its value lists bundle entries as
// "<index>:<value>:<worst>:<threshold>:<valid flags>" separated by ";" (numbers in C notation,
// entries not listed stay zero). Failures, through Sim::ConsumeFailure:
// "smeld.smart_open", "smeld.smart_get_param_bundle", "smeld.smart_init".
// Channel "smeld" of the event journal records init, open, read, close and cleanup, and
// "left open <name>" for each device still open at cleanup, "used after cleanup <name>" when
// such a handle is read or closed later, and "open before init <name>".
#pragma once

#include <string>

#include "smeld/smart.h"

namespace Smeld {

std::string DeviceSettingKey(const std::string& device);

// Parses the value of a device setting; false on a malformed text.
bool ParseBundle(const std::string& text, smart_param_bundle_t& bundle);

}  // namespace Smeld
