// The storage-object library's journal and its settings, shared by its units.
#pragma once

#include <string>

#include "kestan/Kestan.h"

namespace Kestan {

void Record(const std::string& text);
std::string StatusNumberText(Kestan_Status status);
// The status a failing call returns: "<name>.status" when it reads as a failure, else EIO.
Kestan_Status InjectedStatus(const std::string& name);
// Whether Kestan_Init has run more often than Kestan_Exit.
bool IsInitialized();

}  // namespace Kestan
