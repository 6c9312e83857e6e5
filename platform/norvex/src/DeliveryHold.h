// A test's hold on one subscription callback: it waits on the delivering thread until its
// subscription is ended, so that an unsubscription meets a delivery in flight.
#pragma once

#include <cstdint>

namespace Norvex {

// Before a subscription's callback runs: waits while the callback is the one held; true when it
// was.
bool HoldDeliveryIfAsked(std::uint8_t type, std::uint64_t subscription);
// After the held callback returned.
void FinishHeldDelivery(std::uint64_t subscription);
// The subscription was ended: a callback held for it goes on.
void ReleaseHeldDelivery(std::uint64_t subscription);

}  // namespace Norvex
