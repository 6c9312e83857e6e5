// Runs directory callbacks one at a time, in the order they were queued: on the directory
// thread, or at once on the calling thread when synchronous delivery is set.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace Norvex {

// A callback to run and the subscription it belongs to (0: none, as for status callbacks and
// write completions).
struct Delivery {
  template <typename Run>
  Delivery(Run run, std::uint64_t subscription = 0) : run(std::move(run)), subscription(subscription) {}
  std::function<void()> run;
  std::uint64_t subscription;
};

void DeliverCallback(Delivery delivery);
void WaitForDeliveries();
// Returns once no callback of the subscription is running, as an unsubscription does (what is
// still queued, as the closing status, comes later); at once on the directory thread, where a
// callback would wait for itself.
void WaitForSubscriptionDeliveries(std::uint64_t subscription);

}  // namespace Norvex
