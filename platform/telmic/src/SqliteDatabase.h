// A thin owner of one SQLite connection and its prepared statements; every SQLite error
// becomes a TelmicException with kTelmicStorageError and SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace KivoTelmic {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Strings are bound as blobs so that every byte, zero bytes included, is kept.
  SqliteStatement& Bind(int index, const std::string& value);
  SqliteStatement& Bind(int index, int64_t value);
  // True while a row is available.
  bool Step();
  void Reset();

  std::string ColumnText(int column) const;
  int64_t ColumnInteger(int column) const;

 private:
  sqlite3* _db;
  sqlite3_stmt* _statement = nullptr;
};

class SqliteDatabase {
 public:
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void Execute(const char* sql);
  sqlite3* Handle() const { return _db; }
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(_db); }
  int Changes() const { return sqlite3_changes(_db); }
  bool InTransaction() const { return sqlite3_get_autocommit(_db) == 0; }

  // The connection's prepared statement for this text, prepared on first use.
  SqliteStatement& Prepared(const std::string& sql);

 private:
  sqlite3* _db = nullptr;
  std::map<std::string, std::unique_ptr<SqliteStatement>> _statements;
};

// Use of a prepared statement for one query; resetting it at the end releases what the
// query holds of the database.
class StatementScope {
 public:
  StatementScope(SqliteDatabase& db, const std::string& sql) : _statement(db.Prepared(sql)) {}
  ~StatementScope() { _statement.Reset(); }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

  SqliteStatement* operator->() { return &_statement; }
  SqliteStatement& operator*() { return _statement; }

 private:
  SqliteStatement& _statement;
};

[[noreturn]] void ThrowSqliteError(sqlite3* db, const std::string& what);

}  // namespace KivoTelmic
