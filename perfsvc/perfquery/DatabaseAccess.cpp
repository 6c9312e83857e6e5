#include "DatabaseAccess.h"

#include "ModuleState.h"

#include <sqlite3.h>

#include <cstring>

namespace QuarnPerfQuery {

namespace {

int PlainRowCallback(void* context, int columnCount, char** values, char** names) {
   PlainQueryResult& result = *static_cast<PlainQueryResult*>(context);
   const std::size_t count = static_cast<std::size_t>(columnCount);
   if (result.names.empty()) {
      result.names.reserve(count);
      result.columns.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
         result.names.emplace_back(names[i] != nullptr ? names[i] : "");
      }
   } else if (count > result.names.size()) {
      // A later statement of the text returned a wider row: it has no column to go to.
      ModuleLogger()->Log(4, "Row with %1 columns is wider than the first row with %2 columns", count,
                          result.names.size());
      return 1;
   }
   for (std::size_t i = 0; i < count; ++i) {
      result.columns[i].Add(values[i]);
   }
   // Per row: at a level where the line is off, nothing of it is built.
   Halvek::Service::Logger* logger = ModuleLogger();
   if (logger->IsEnabled(6)) {
      logger->Log(6, "Got %1 columns", result.names.size());
   }
   return 0;
}

} // namespace

int RunSelect(sqlite3* db, const std::string& sql, RowCallback callback, void* context,
              const std::function<std::string()>& successMessage) {
   Halvek::Service::Logger* logger = ModuleLogger();
   logger->Log(6, "Incoming query %1", sql);
   char* error = nullptr;
   const int rc = sqlite3_exec(db, sql.c_str(), callback, context, &error);
   if (rc == SQLITE_OK) {
      if (logger->IsEnabled(6)) {
         logger->LogText(6, successMessage());
      }
   } else {
      logger->Log(4, "Failed to perform query: %1, error code: %2, error message: %3", sql, rc,
                  error != nullptr ? error : sqlite3_errmsg(db));
   }
   sqlite3_free(error);
   return rc;
}

int RunStatement(sqlite3* db, const std::string& sql) {
   Halvek::Service::Logger* logger = ModuleLogger();
   logger->Log(6, "Incoming statement %1", sql);
   int result = SQLITE_OK;
   const char* next = sql.c_str();
   const char* const end = next + sql.size();
   // Every statement of the text runs; none is dropped silently after the first.
   while (next < end) {
      sqlite3_stmt* statement = nullptr;
      const char* tail = nullptr;
      result = sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &statement, &tail);
      if (result != SQLITE_OK) {
         break;
      }
      if (tail == nullptr || tail <= next) {
         sqlite3_finalize(statement);
         break;  // no progress: the rest is past an embedded NUL
      }
      next = tail;
      if (statement == nullptr) {
         continue;  // only blanks or a comment
      }
      const int step = sqlite3_step(statement);
      result = (step == SQLITE_DONE || step == SQLITE_ROW) ? SQLITE_OK : step;
      sqlite3_finalize(statement);
      if (result != SQLITE_OK) {
         break;
      }
   }
   logger->Log(5, "Performed statement %1 with result: %2", sql, result);
   return result;
}

namespace {

// Inside an isolated batch the batch alone begins and ends the transaction: a COMMIT among the
// caller's statements would make the rows before it permanent before the batch has succeeded.
int RefuseTransactionControl(void*, int action, const char*, const char*, const char*, const char*) {
   return action == SQLITE_TRANSACTION ? SQLITE_DENY : SQLITE_OK;
}

// Runs the caller's statements in order and stops at the first failure.
int RunEach(sqlite3* db, const std::vector<std::string>& statements, bool transaction) {
   if (transaction) {
      sqlite3_set_authorizer(db, &RefuseTransactionControl, nullptr);
   }
   int result = SQLITE_OK;
   for (const std::string& statement : statements) {
      result = RunStatement(db, statement);
      if (result != SQLITE_OK) {
         break;
      }
   }
   if (transaction) {
      sqlite3_set_authorizer(db, nullptr, nullptr);
   }
   return result;
}

} // namespace

int RunStatements(ConnectionCache& cache, const std::string& dbFile, const std::vector<std::string>& statements,
                  int isolated) {
   sqlite3* db = cache.GetOrOpen(dbFile, true);
   if (db == nullptr) {
      return kCannotOpen;
   }
   const bool transaction = isolated >= 1;
   if (transaction) {
      const int begun = RunStatement(db, "BEGIN TRANSACTION;");
      if (begun != SQLITE_OK) {
         return begun;  // without the transaction the batch would not be isolated
      }
   }
   int result = RunEach(db, statements, transaction);
   if (result == SQLITE_OK && transaction) {
      result = RunStatement(db, "COMMIT TRANSACTION;");
   }
   if (sqlite3_get_autocommit(db) == 0) {
      // Closing the connection would drop the open transaction's rows without a word.
      if (result == SQLITE_OK) {
         ModuleLogger()->Log(4, "Statements left a transaction open on %1, rolled it back", dbFile);
         result = SQLITE_ERROR;
      }
      RunStatement(db, "ROLLBACK TRANSACTION;");
   }
   return result;
}

int RunNormalQuery(ConnectionCache& cache, const std::string& dbFile, const std::string& sql,
                   PlainQueryResult& result) {
   sqlite3* db = cache.GetOrOpen(dbFile, false);
   if (db == nullptr) {
      return kCannotOpen;
   }
   const int rc = RunSelect(db, sql, &PlainRowCallback, &result, [&result] {
      return Halvek::Service::FormatMessage("Performed query successfully, got %1 columns", result.names.size());
   });
   ModuleLogger()->Log(5, "Processed query: %1, error code: %2", sql, rc);
   return rc;
}

} // namespace QuarnPerfQuery
