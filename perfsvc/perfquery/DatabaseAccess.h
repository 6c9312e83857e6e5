#pragma once

#include "ColumnPieces.h"
#include "ConnectionCache.h"

#include <functional>
#include <string>
#include <vector>

namespace QuarnPerfQuery {

// SQLite's row callback: column count, value texts (null for SQL NULL), column names.
using RowCallback = int (*)(void* context, int columnCount, char** values, char** names);

// Column names from the first row, and per column the pieces of its values in row order.
struct PlainQueryResult {
   std::vector<std::string> names;
   std::vector<ColumnPieces> columns;
};

// Runs every statement of `sql`, calling `callback` per result row. `successMessage` is
// only built when its level-6 line would be written. Returns SQLite's code.
int RunSelect(sqlite3* db, const std::string& sql, RowCallback callback, void* context,
              const std::function<std::string()>& successMessage);

// Runs each statement of the text in turn (stepped once each) and stops at the first failure.
int RunStatement(sqlite3* db, const std::string& sql);

// Runs the statements in order, stopping at the first failure; with `isolated` >= 1 they run
// in one transaction that is rolled back unless every statement and the commit succeed, and
// the statements may not control the transaction themselves. A transaction the statements
// leave open is rolled back and fails the batch.
int RunStatements(ConnectionCache& cache, const std::string& dbFile, const std::vector<std::string>& statements,
                  int isolated);

// The plain query over an existing database file.
int RunNormalQuery(ConnectionCache& cache, const std::string& dbFile, const std::string& sql,
                   PlainQueryResult& result);

// Abort code that a row callback's refusal makes SQLite return.
constexpr int kQueryAborted = 4;

} // namespace QuarnPerfQuery
