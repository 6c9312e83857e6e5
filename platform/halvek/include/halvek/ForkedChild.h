#pragma once

#include <string>

// A process forked while it had other threads: those threads do not exist in the child, and what
// they were doing stays half-done there for ever, the locks they held among it. What the parent
// started (the modules' state, their threads, connections and waits) cannot be used in such a
// child, nor ended by it.
namespace Halvek {
namespace System {

// True in a forked child of a process that had other threads at the fork, and in the children
// such a child forks in turn. A child of a process with one thread finds everything whole.
bool InheritedOtherThreads();

// Why a call in such a child is refused, for the exception that says so.
std::string DescribeForkedChildRefusal();

} // namespace System
} // namespace Halvek
