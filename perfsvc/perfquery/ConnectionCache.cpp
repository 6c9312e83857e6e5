/*
 * Opens SQLite databases on first request and keeps each handle under its path until all are
 * closed together.
 */
#include "ConnectionCache.h"

#include "ModuleState.h"

#include <sqlite3.h>

namespace QuarnPerfQuery {

ConnectionCache::~ConnectionCache() {
   CloseAll();
}

sqlite3* ConnectionCache::GetOrOpen(const std::string& path, bool create) {
   auto found = _slots.find(path);
   // The first request for a path settles it: a stored null is returned even if a later call
   // passes `create`.
   if (found != _slots.end()) {
      return found->second;
   }
   const int flags = create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READWRITE;
   sqlite3* db = nullptr;
   const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
   if (rc != SQLITE_OK) {
      // A failed open may still hand out a handle that holds the error; it must be closed.
      sqlite3_close(db);
      db = nullptr;
      ModuleLogger()->Log(3, "Failed to open sqlite DB: %1, error code: %2", path, rc);
   } else {
      ModuleLogger()->Log(5, "Open sqlite DB: %1 successfully", path);
   }
   _slots.emplace(path, db);
   return db;
}

void ConnectionCache::CloseAll() {
   for (auto& slot : _slots) {
      if (slot.second != nullptr) {
         sqlite3_close(slot.second);
         ModuleLogger()->Log(5, "Close opened sqlite DB successfully");
      }
   }
   // Emptying the map keeps the destructor from closing the same handles again after an explicit
   // CloseAll.
   _slots.clear();
}

} // namespace QuarnPerfQuery
