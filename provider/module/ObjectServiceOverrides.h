// In daemon mode the object "quarnSystemEx" serves its native methods for remote clients.
#pragma once

#include "brask/ManagedObject.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// One override per native wire method, in the order start-up registers them.
void RegisterObjectServiceOverrides(Brask::ManagedObject* quarnSystemEx);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
