#pragma once

// Run by the process's fork handlers (ProcessFork.cpp): before the fork, on the forking thread,
// whether the process has other threads; in the child, what that makes of it (ForkedChild.h).
namespace Halvek {
namespace System {

void NoteThreadsBeforeFork();
void NoteThreadsInChild();

} // namespace System
} // namespace Halvek
