// The capacity tracker's logger, one for the process.
#pragma once

#include "halvek/Logger.h"

namespace QuarnCapacity {

// The tracker's logger, process-wide; the provider's factory sets it. Until then the default.
void SetLogger(Halvek::Service::Logger* logger);
Halvek::Service::Logger* GetLogger();

} // namespace QuarnCapacity
