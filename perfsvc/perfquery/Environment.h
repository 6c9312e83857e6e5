#pragma once

namespace QuarnPerfQuery {

// One-time set-up of the process's platform environment (module logger, application, Python
// bridge, pseudo-random seed). Counts as done only once it has fully succeeded, so a failed
// set-up is tried again by the next call. 0, or -1 with a Python error pending only when the
// bridge failed. Call with the interpreter lock held.
int SetupEnvironment();

// Runs the set-up for a query function; on failure the RuntimeError of a failed set-up is
// pending and false is returned.
bool EnsureEnvironment();

} // namespace QuarnPerfQuery
