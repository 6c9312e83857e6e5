// Runs directory callbacks one at a time, in the order they were queued: on the directory
// thread, or at once on the calling thread when synchronous delivery is set.
#pragma once

#include <functional>

namespace Norvex {

void DeliverCallback(std::function<void()> callback);
void WaitForDeliveries();

}  // namespace Norvex
