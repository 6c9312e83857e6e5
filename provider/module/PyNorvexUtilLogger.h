// The logger of the object-service unit: handed over once by the module's start-up and then
// fixed for the life of the process.
#pragma once

#include "halvek/Logger.h"

namespace Quarn {
namespace PyNorvexUtil {

// Null changes nothing; the first logger set stays, a later one is not kept.
void SetLogger(Halvek::Service::Logger* logger);

// Null until SetLogger has run.
Halvek::Service::Logger* GetLogger();

} // namespace PyNorvexUtil
} // namespace Quarn
