// Control of the storage-object library's simulated host. Tests and the demo steer it; the
// system's code never calls these.
//
// Simulated-host settings it reads on every call:
//   "kestan.Init"          N: the next N calls of Kestan_Init fail ("kestan.Init.at" = K: only the K-th)
//   "kestan.Init.status"   the status a failing Kestan_Init returns (a number; default: failed, EIO)
//   "kestan.journalFile"   a file that every journal line is also appended to, so that a test can
//                          read what a process did up to its very end
// Every call is recorded in the journal channel "kestan" as "Init", "Init failed <status>",
// "Exit" or "Exit without Init".
#pragma once

#include <string>
#include <vector>

namespace Kestan {
namespace SimHost {

extern const char* const kJournalChannel;  // "kestan"

// Initialisations not yet closed by Kestan_Exit.
int GetInitCount();
// Forgets open initialisations (settings and journal stay).
void Reset();
// The journal lines of this process, in order.
std::vector<std::string> GetCalls();

}  // namespace SimHost
}  // namespace Kestan
