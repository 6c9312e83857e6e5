// Control of the storage-object library's simulated host. Tests and the demo steer it; the
// system's code never calls these.
//
// Simulated-host settings it reads on every call:
//   "kestan.Init"          N: the next N calls of Kestan_Init fail ("kestan.Init.at" = K: only the K-th)
//   "kestan.Init.status"   the status a failing Kestan_Init returns (a number; default: failed, EIO)
//   "kestan.journalFile"   a file that every journal line is also appended to, so that a test can
//                          read what a process did up to its very end
//   "kestan.ListSetExtParams"         N: the next N calls fail as a whole (".at" as above), with
//                                     ".status" (a number; default: failed, EIO)
//   "kestan.item.<object UUID>"       the status every item of that object gets (a number)
//   "kestan.SetPolicy"                N: the next N policy changes are refused, the message list
//                                     holding ".message" (default "Policy refused")
// Every call is recorded in the journal channel "kestan" as "Init", "Init failed <status>",
// "Exit" or "Exit without Init", "ListSetExtParams count=<n> timeout=<t> uris=<uri>,<uri>"
// (then " failed <status>" when the whole call fails) and "SetPolicy <uri> <policy>" (then
// " refused").
//
// As the object layer does, an item whose key/value set holds "quarn.HAMetaData" writes the
// object's HA_METADATA entry (type 22, an attribute list with the text attribute "haMetadata")
// into the directory's local cluster, owned by this host; an item without a set removes it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "norvex/Norvex.h"

namespace Kestan {
namespace SimHost {

extern const char* const kJournalChannel;  // "kestan"

// Initialisations not yet closed by Kestan_Exit.
int GetInitCount();
// Forgets open initialisations (settings and journal stay).
void Reset();
// The journal lines of this process, in order.
std::vector<std::string> GetCalls();
// Key/value sets created and not yet destroyed.
int GetLiveKeyValueSets();
// Writes an object's HA_METADATA entry as the object layer does (local cluster, this host).
void PutHaMetadata(const QUARNUUID& object, const std::string& text);
// The stored HA metadata texts by object UUID text.
std::map<std::string, std::string> GetHaMetadata();
// The status text of an item status the library would report (kind, error number).
std::string StatusText(int kind, int errorNumber);

}  // namespace SimHost
}  // namespace Kestan
