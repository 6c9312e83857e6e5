// The notification "quarnRuntimeInfo": what the directory's membership, node, host-name and
// access-generation changes tell the host daemon.
#pragma once

#include "QuarnSystemUlkProvider.h"

#include <string>
#include <vector>

namespace Nerra {

extern const char kRuntimeInfoTag[];

// The parts of one such notification: the runtime information published under `path` and, when
// asked, a datastore refresh. Each part is named after what it does, so a newer notification
// replaces only the same part of a waiting one.
std::vector<QuarnSystemUlkProvider::NotificationPart> RuntimeInfoNotificationParts(const std::string& path,
                                                                                   bool refreshDatastore);

} // namespace Nerra
