/*
 * Wraps a SQLite connection and its statements so that failures to open, prepare, bind, step or
 * execute surface as exceptions. A query goes through Prepared, Bind, Step until it returns false,
 * and then Reset, which must come before the statement is bound again. Statements are cached by
 * their SQL text and live as long as the connection.
 */
#include "SqliteDatabase.h"

#include "telmic/TelmicException.h"

namespace KivoTelmic {

void ThrowSqliteError(sqlite3* db, const std::string& what) {
  throw TelmicException(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), kTelmicStorageError);
}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : _db(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK) ThrowSqliteError(db, "Cannot prepare a query");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(_statement); }

SqliteStatement& SqliteStatement::Bind(int index, const std::string& value) {
  // A zero-length blob needs a non-null pointer, or SQLite binds NULL.
  static const char kNothing = 0;
  const void* data = value.empty() ? &kNothing : value.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may end before the
  // statement runs.
  if (sqlite3_bind_blob64(_statement, index, data, value.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    ThrowSqliteError(_db, "Cannot bind a value");
  }
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK) ThrowSqliteError(_db, "Cannot bind a value");
  return *this;
}

bool SqliteStatement::Step() {
  int rc = sqlite3_step(_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  ThrowSqliteError(_db, "Query failed");
}

void SqliteStatement::Reset() {
  // The result is ignored because it only repeats an error that Step has already thrown.
  sqlite3_reset(_statement);
  sqlite3_clear_bindings(_statement);
}

std::string SqliteStatement::ColumnText(int column) const {
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both become an
  // empty string.
  const void* data = sqlite3_column_blob(_statement, column);
  int size = sqlite3_column_bytes(_statement, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

int64_t SqliteStatement::ColumnInteger(int column) const { return sqlite3_column_int64(_statement, column); }

SqliteDatabase::SqliteDatabase(const std::string& path) {
  // With NOMUTEX a connection must not be used by two threads at the same time.
  int rc = sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "Cannot open the configuration store " + path + ": " +
                          (_db ? sqlite3_errmsg(_db) : "out of memory");
    // A failed open can still leave a handle to close, and the destructor does not run after a
    // throwing constructor. The message is built first because it needs that handle.
    sqlite3_close(_db);
    _db = nullptr;
    throw TelmicException(message, kTelmicStorageError);
  }
  sqlite3_busy_timeout(_db, 10000);
}

SqliteDatabase::~SqliteDatabase() {
  // Statements are finalized first, so that the connection really closes here.
  _statements.clear();
  sqlite3_close_v2(_db);
}

SqliteStatement& SqliteDatabase::Prepared(const std::string& sql) {
  // If preparing throws, the empty entry stays in the map and the next call tries again.
  std::unique_ptr<SqliteStatement>& statement = _statements[sql];
  if (!statement) statement = std::make_unique<SqliteStatement>(_db, sql.c_str());
  return *statement;
}

void SqliteDatabase::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(_db);
    sqlite3_free(error);
    throw TelmicException(std::string("Store statement failed: ") + message, kTelmicStorageError);
  }
}

}  // namespace KivoTelmic
