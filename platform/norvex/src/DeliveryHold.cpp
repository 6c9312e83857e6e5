#include "DeliveryHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "norvex/Norvex.h"
#include "norvex/NorvexTest.h"

namespace Norvex {
namespace {

struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  int type = -1;  // armed for entries of this type; -1: nothing armed
  std::uint64_t subscription = 0;  // the held callback's, once reached
  bool released = false;
  bool finished = false;
  std::uint64_t round = 0;  // a new hold or its end lets a callback held before go on
};

// Never destroyed: a held callback may still wait while statics go away.
Hold& TheHold() {
  static Hold* hold = new Hold();
  return *hold;
}

// Sets the flag of the held callback when it is the subscription's; a newer hold forgot it.
void MarkHeld(std::uint64_t subscription, bool Hold::*flag) {
  Hold& hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  if (hold.subscription != 0 && hold.subscription == subscription) {
    hold.*flag = true;
    hold.changed.notify_all();
  }
}

}  // namespace

bool HoldDeliveryIfAsked(std::uint8_t type, std::uint64_t subscription) {
  Hold& hold = TheHold();
  std::unique_lock<std::mutex> lock(hold.mutex);
  if (hold.type != (type & NORVEX_ENTRY_TYPE_MASK) || hold.subscription != 0) return false;
  hold.subscription = subscription;
  hold.changed.notify_all();
  const std::uint64_t round = hold.round;
  hold.changed.wait(lock, [&] { return hold.released || hold.round != round; });
  return true;
}

// Whether the unsubscription or the end of the hold let it go.
void FinishHeldDelivery(std::uint64_t subscription) { MarkHeld(subscription, &Hold::finished); }

void ReleaseHeldDelivery(std::uint64_t subscription) { MarkHeld(subscription, &Hold::released); }

namespace Test {

void HoldNextDelivery(uint8_t type) {
  Hold& hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  ++hold.round;
  hold.changed.notify_all();
  hold.type = type & NORVEX_ENTRY_TYPE_MASK;
  hold.subscription = 0;
  hold.released = false;
  hold.finished = false;
}

void EndDeliveryHold() {
  Hold& hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  hold.type = -1;
  ++hold.round;
  hold.changed.notify_all();
}

bool WaitForHeldDelivery(int boundMs) {
  Hold& hold = TheHold();
  std::unique_lock<std::mutex> lock(hold.mutex);
  // A bound on the wait for the directory thread, not a pause.
  return hold.changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return hold.subscription != 0; });
}

bool HeldDeliveryRunning() {
  Hold& hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  return hold.subscription != 0 && !hold.finished;
}

}  // namespace Test
}  // namespace Norvex
