// The notification "quarnRuntimeInfo": what the directory's membership, node, host-name and
// access-generation changes tell the host daemon.
#pragma once

#include "QuarnSystemUlkProvider.h"

#include <string>

namespace Nerra {

extern const char kRuntimeInfoTag[];

// Publishes the runtime information under `path`, then, when asked, refreshes the datastore.
// A newer notification under the tag replaces a waiting one whole.
Halvek::Functor<void> RuntimeInfoNotification(const std::string& path, bool refreshDatastore);

} // namespace Nerra
