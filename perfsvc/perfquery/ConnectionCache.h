#pragma once

#include <map>
#include <string>

struct sqlite3;

namespace QuarnPerfQuery {

// SQLite's code for a database that cannot be opened.
constexpr int kCannotOpen = 14;

// The connections of one Python call: each database path is opened at most once per call,
// and a path that failed to open is not tried again within the call.
class ConnectionCache {
public:
   ConnectionCache() = default;
   ~ConnectionCache();
   ConnectionCache(const ConnectionCache&) = delete;
   ConnectionCache& operator=(const ConnectionCache&) = delete;

   // The open connection for the path, or null when it could not be opened. With `create`
   // a missing file is created.
   sqlite3* GetOrOpen(const std::string& path, bool create);
   void CloseAll();

private:
   std::map<std::string, sqlite3*> _slots;
};

} // namespace QuarnPerfQuery
