/*
 * Runs RunNormalQuery, RunStatements and ConnectionCache on real SQLite files and checks return
 * codes, stored rows and log lines. The helpers Query and Run make a new cache for each call, so a
 * test that depends on reuse or on failed slots holds a cache of its own. Tables are set up
 * beforehand through Exec, outside the code under test, and the log is checked by counting the
 * lines that contain a text.
 */
#include "DatabaseAccess.h"
#include "TestDatabase.h"

#include <sqlite3.h>

#include <filesystem>

namespace QuarnPerfQuery {
namespace {

using Testing::DatabaseTest;
using Strings = std::vector<std::string>;

// Per column the pieces that Python gets.
std::vector<Strings> Pieces(const PlainQueryResult& result) {
   std::vector<Strings> columns;
   for (const ColumnPieces& column : result.columns) {
      Strings& pieces = columns.emplace_back();
      ColumnPieces::Reader reader(column);
      for (std::size_t i = 0; i < column.Count(); ++i) {
         pieces.emplace_back(reader.Next());
      }
   }
   return columns;
}

class NormalQueryTest : public DatabaseTest {
protected:
   int Query(const std::string& sql, PlainQueryResult& result) {
      ConnectionCache cache;
      return RunNormalQuery(cache, _db, sql, result);
   }
   // Set while the fixture is constructed, before SetUp runs, so Path has to work that early.
   std::string _db = Path("stats.db");
};

TEST_F(NormalQueryTest, ColumnsSplitValuesInRowOrder) {
   Exec(_db, "CREATE TABLE t(x, y); INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b,c');");
   PlainQueryResult result;
   ASSERT_EQ(Query("SELECT x, y FROM t ORDER BY x", result), 0);
   EXPECT_EQ(result.names, (Strings{"x", "y"}));
   // Two rows give three pieces in y, because 'b,c' is split; the pieces of two columns therefore
   // cannot be paired by index.
   EXPECT_EQ(Pieces(result), (std::vector<Strings>{{"1", "2"}, {"a", "b", "c"}}));
}

TEST_F(NormalQueryTest, NullValuesAtTheStartLeaveNoPiece) {
   Exec(_db, "CREATE TABLE t(k, v); INSERT INTO t VALUES (1, NULL); INSERT INTO t VALUES (2, 5);");
   PlainQueryResult result;
   ASSERT_EQ(Query("SELECT v FROM t ORDER BY k", result), 0);
   EXPECT_EQ(Pieces(result), std::vector<Strings>{{"5"}});
}

TEST_F(NormalQueryTest, MissingFileIsNotCreated) {
   PlainQueryResult result;
   EXPECT_EQ(Query("SELECT 1 FROM sqlite_master", result), kCannotOpen);
   EXPECT_FALSE(std::filesystem::exists(_db));
   // Code 14 is SQLite's SQLITE_CANTOPEN.
   EXPECT_EQ(LinesWith("Failed to open sqlite DB: " + _db + ", error code: 14"), 1u);
}

TEST_F(NormalQueryTest, RowWiderThanTheFirstIsRefused) {
   Exec(_db, "CREATE TABLE t(a, b, c); INSERT INTO t VALUES (1, 2, 3);");
   PlainQueryResult result;
   // The first statement settles on one column, and the row of three from the second then aborts
   // the query.
   EXPECT_EQ(Query("SELECT a FROM t; SELECT a, b, c FROM t;", result), kQueryAborted);
   // Even after the abort, names and columns must still match one to one.
   EXPECT_EQ(result.names.size(), result.columns.size());
   EXPECT_EQ(LinesWith("is wider than the first row"), 1u);
}

TEST_F(NormalQueryTest, FailedSqlGivesSqliteCode) {
   Exec(_db, "CREATE TABLE t(a);");
   PlainQueryResult result;
   EXPECT_EQ(Query("SELECT missing FROM t", result), SQLITE_ERROR);
   EXPECT_EQ(LinesWith("Failed to perform query: SELECT missing FROM t, error code: 1, error message: no such column"),
             1u);
}

TEST_F(NormalQueryTest, RowLinesAreOnlyBuiltWhenVerbose) {
   Exec(_db, "CREATE TABLE t(a); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
   PlainQueryResult result;
   ASSERT_EQ(Query("SELECT a FROM t", result), 0);
   // One line for each of the two rows.
   EXPECT_EQ(LinesWith("Got 1 columns"), 2u);
   // Without this the lines of the first query would be counted again below.
   _capture->Clear();
   ModuleLogger()->SetLevel(5);
   PlainQueryResult quiet;
   ASSERT_EQ(Query("SELECT a FROM t", quiet), 0);
   EXPECT_EQ(LinesWith("Got "), 0u);
   // The summary line is still written at level 5; only the row lines go.
   EXPECT_EQ(LinesWith("Processed query: SELECT a FROM t, error code: 0"), 1u);
}

class StatementsTest : public DatabaseTest {
protected:
   int Run(const Strings& statements, int isolated) {
      ConnectionCache cache;
      return RunStatements(cache, _db, statements, isolated);
   }
   // Ordered by rowid, which here is the order of insertion.
   Strings Rows() { return Column(_db, "SELECT v FROM t ORDER BY rowid"); }
   std::string _db = Path("stats.db");
};

TEST_F(StatementsTest, CreatesAMissingFile) {
   EXPECT_EQ(Run({"CREATE TABLE t(v)"}, 0), 0);
   EXPECT_TRUE(std::filesystem::exists(_db));
}

// A value of the isolation argument and the rows left after a batch whose second statement fails.
struct IsolationCase {
   int isolated;
   Strings remaining;
};

class StatementIsolationTest : public StatementsTest, public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(StatementIsolationTest, FailureKeepsWhatTheModePromises) {
   Exec(_db, "CREATE TABLE t(v UNIQUE);");
   // The second insert breaks UNIQUE. The value 2 is missing in every mode, and the modes differ
   // in whether the first insert survives.
   EXPECT_EQ(Run({"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"},
                 GetParam().isolated),
             SQLITE_CONSTRAINT);
   EXPECT_EQ(Rows(), GetParam().remaining);
}

// Modes 1 and 2 undo the whole batch, while 0 and -1 keep what ran before the failure.
INSTANTIATE_TEST_SUITE_P(Modes, StatementIsolationTest,
                         ::testing::Values(IsolationCase{1, {}}, IsolationCase{2, {}}, IsolationCase{0, {"1"}},
                                           IsolationCase{-1, {"1"}}));

TEST_F(StatementsTest, EveryStatementOfOneTextRuns) {
   Exec(_db, "CREATE TABLE t(v);");
   // The blanks after the last semicolon hold no statement and must not count as a failure.
   EXPECT_EQ(Run({"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);  "}, 0), 0);
   EXPECT_EQ(Rows(), (Strings{"1", "2"}));
}

TEST_F(StatementsTest, FailingLaterStatementOfOneTextRollsTheBatchBack) {
   Exec(_db, "CREATE TABLE t(v UNIQUE);");
   // The first insert of the text had succeeded, so the empty table shows that it was undone.
   EXPECT_EQ(Run({"INSERT INTO t VALUES (1); INSERT INTO t VALUES (1);"}, 1), SQLITE_CONSTRAINT);
   EXPECT_EQ(Rows(), Strings{});
}

TEST_F(StatementsTest, EmptyListSucceeds) {
   EXPECT_EQ(Run({}, 1), 0);
   // The transaction is committed even with nothing in it.
   EXPECT_EQ(LinesWith("Performed statement COMMIT TRANSACTION; with result: 0"), 1u);
}

TEST_F(StatementsTest, FailedCommitRollsBackAndReportsItsCode) {
   Exec(_db, "CREATE TABLE t(v); INSERT INTO t VALUES (0);");
   // A reader in the middle of its statement keeps a shared lock, so the commit cannot write.
   sqlite3* reader = nullptr;
   ASSERT_EQ(sqlite3_open(_db.c_str(), &reader), SQLITE_OK);
   sqlite3_stmt* reading = nullptr;
   ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT v FROM t", -1, &reading, nullptr), SQLITE_OK);
   ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);

   // The insert can go ahead beside a reader, since it needs only SQLite's reserved lock; the
   // commit needs the exclusive one and is refused.
   EXPECT_EQ(Run({"INSERT INTO t VALUES (1)"}, 1), SQLITE_BUSY);

   // Finalized first, because sqlite3_close refuses a connection that still has an open statement.
   sqlite3_finalize(reading);
   sqlite3_close(reader);
   EXPECT_EQ(Rows(), Strings{"0"});
   EXPECT_EQ(LinesWith("Performed statement ROLLBACK TRANSACTION; with result: 0"), 1u);
}

TEST_F(StatementsTest, UnopenableDatabaseGivesCode14) {
   ConnectionCache cache;
   // A missing file would be created, but not the folder it lies in.
   EXPECT_EQ(RunStatements(cache, Path("no-such-folder/stats.db"), {"CREATE TABLE t(v)"}, 1), kCannotOpen);
}

TEST_F(StatementsTest, CacheOpensAPathOnceAndKeepsAFailedSlot) {
   ConnectionCache cache;
   sqlite3* first = cache.GetOrOpen(_db, true);
   ASSERT_NE(first, nullptr);
   EXPECT_EQ(cache.GetOrOpen(_db, true), first);
   EXPECT_EQ(cache.GetOrOpen(Path("missing.db"), false), nullptr);
   // The failed first try left a null slot, so this call gets null although it may create the
   // file, and no second failure is logged.
   EXPECT_EQ(cache.GetOrOpen(Path("missing.db"), true), nullptr);
   EXPECT_EQ(LinesWith("Failed to open sqlite DB"), 1u);
   cache.CloseAll();
   // Two slots but one line: the null slot has nothing to close.
   EXPECT_EQ(LinesWith("Close opened sqlite DB successfully"), 1u);
}

} // namespace
} // namespace QuarnPerfQuery
