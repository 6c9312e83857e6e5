// Calls of a host-daemon task through its client stub, by the task method's wire name.
#pragma once

#include "brask/ManagedObject.h"
#include "ostra/host-storage.h"

#include <vector>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// "info" reads the task's info; "setTaskState", "updateProgress", "setTaskDescription" and
// "cancelTask" are its methods. Exceptions of the call reach the caller unchanged.
Halvek::Ref<Brask::Any> CallTaskStub(Ostra::TaskStub* stub, const char* wireName,
                                     std::vector<Halvek::Ref<Brask::Any>> args);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
