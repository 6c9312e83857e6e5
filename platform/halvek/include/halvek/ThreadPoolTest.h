// Test controls of the thread pools, and what a test reads of the process's threads.
#pragma once

namespace Halvek {
namespace System {
namespace Test {

// The next `count` worker threads that any pool starts fail to start (std::system_error, as when
// the process is out of threads or address space); 0 ends it.
void FailWorkerThreadStarts(int count);
// The same for the pools' timer threads.
void FailTimerThreadStarts(int count);

// The process's threads, of every pool and not.
long ProcessThreadCount();

} // namespace Test
} // namespace System
} // namespace Halvek
