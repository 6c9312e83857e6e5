// The two texts remote clients name objects and containers by.
#pragma once

#include <string>

#include "norvex/Norvex.h"

namespace QuarnUuidParsing {

// An 8-4-4-4-12 text of hexadecimal pairs; characters after the 36th are not read.
bool ParseObjectUuid(const std::string& text, QUARNUUID& uuid);

// A container name: "quarn:", eight pairs, "-", eight pairs (16 bytes).
bool ParseContainerName(const std::string& name, QUARNUUID& uuid);

} // namespace QuarnUuidParsing
