#pragma once

#include <cstdint>
#include <functional>

// The process-wide virtual clock of the thread pool's manual mode. Internal to the library.
namespace Halvek {
namespace System {
namespace VirtualClock {

// Installed while at least one manual-mode pool exists.
void Install();
void Remove();
bool IsActive();

std::int64_t Now();
// Moves the clock forward (never back) and wakes every registered waiter.
void AdvanceTo(std::int64_t micros);

// The thread that drives the clock (the test's thread). Its sleeps and timed waits
// move the clock on instead of blocking, since nobody else would move it.
void SetDriver();
bool IsDriver();

// A waiter is woken (its function called under the clock's lock) whenever the clock moves.
std::uint64_t RegisterWaiter(std::function<void()> wake);
void UnregisterWaiter(std::uint64_t token);

} // namespace VirtualClock
} // namespace System
} // namespace Halvek
