#pragma once

#include <cstdint>

namespace Halvek {
namespace System {

// Process clocks. While a virtual clock is installed (the thread pool's manual mode) they read
// it. A sleep on the thread that drives the pool (the one that made it or last ran RunPending or
// AdvanceClock) moves the clock on by the delay at once; on any other thread it waits until the
// driver has moved the clock that far.
std::int64_t GetMonotonicTimeUs();
std::int64_t GetWallTimeUs();
void SleepUs(std::int64_t micros);

} // namespace System
} // namespace Halvek
