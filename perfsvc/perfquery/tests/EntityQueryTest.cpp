/*
 * Runs ProcessQuerySpecs over a table of three samples and checks the objects it puts in the
 * result array. An entry with a plain id folds all its rows into one object, while an id ending in
 * ":*" gives one object per nodeId. Process replaces _result on each call, and At, Labels and
 * Values read from it, so a reference from At should not be kept across another Process.
 */
#include "EntityQuery.h"
#include "DatabaseAccess.h"
#include "TestDatabase.h"

namespace QuarnPerfQuery {
namespace {

using Ostra::Cluster::QuarnPerfEntityMetricCSV;
using Strings = std::vector<std::string>;

class EntityQueryTest : public Testing::DatabaseTest {
protected:
   void SetUp() override {
      DatabaseTest::SetUp();
      // The t column counts intervals, not seconds. The rows of n1 and n2 alternate, and the first
      // lat is NULL, which the tests below make use of.
      Exec(_db,
           "CREATE TABLE s(t INTEGER, nodeId TEXT, iops INTEGER, lat INTEGER);"
           "INSERT INTO s VALUES (1, 'n1', 10, NULL);"
           "INSERT INTO s VALUES (2, 'n2', 20, 7);"
           "INSERT INTO s VALUES (3, 'n1', 30, 8);");
   }

   int Process(const std::vector<QuerySpecEntry>& entries) {
      ConnectionCache cache;
      _result = new EntityMetricArray();
      return ProcessQuerySpecs(cache, entries, *_result);
   }

   QuarnPerfEntityMetricCSV& At(std::size_t i) { return *(*_result)[i]; }

   static Strings Labels(QuarnPerfEntityMetricCSV& object) {
      Strings labels;
      for (const auto& series : object.GetValue()->GetValues()) {
         labels.push_back(series->metricId->label);
      }
      return labels;
   }
   static std::string Values(QuarnPerfEntityMetricCSV& object, std::size_t i) {
      return (*object.GetValue())[i]->values.GetValue();
   }

   std::string _db = Path("stats.db");
   Halvek::Ref<EntityMetricArray> _result;
};

TEST_F(EntityQueryTest, PlainEntryFoldsRowsIntoOneObject) {
   QuerySpecEntry entry{"disk:1", "perf", 60, {{_db, "SELECT t, iops, lat FROM s ORDER BY t"}}};
   ASSERT_EQ(Process({entry}), 0);
   ASSERT_EQ(_result->GetLength(), 1u);
   QuarnPerfEntityMetricCSV& object = At(0);
   EXPECT_EQ(object.entityRefId, "disk:1");
   // The first column becomes the sample times and gets no series of its own. With an interval of
   // 60, t = 2 is 120 seconds, hence 00:02:00.
   EXPECT_EQ(object.sampleInfo.GetValue(), "1970-01-01 00:01:00,1970-01-01 00:02:00,1970-01-01 00:03:00");
   EXPECT_EQ(Labels(object), (Strings{"iops", "lat"}));
   EXPECT_EQ(Values(object, 0), "10,20,30");
   // The leading NULL keeps its comma, so the values stay in step with the three sample times; the
   // pieces of a plain query drop it.
   EXPECT_EQ(Values(object, 1), ",7,8");
   const auto& metric = *(*object.GetValue())[0]->metricId;
   EXPECT_EQ(metric.group.GetValue(), "perf");
   EXPECT_EQ(metric.metricsCollectInterval.GetValue(), 60);
}

TEST_F(EntityQueryTest, GroupNoneOrEmptyLeavesGroupUnset) {
   for (const char* group : {"None", ""}) {
      QuerySpecEntry entry{"disk:1", group, 0, {{_db, "SELECT t, iops FROM s"}}};
      ASSERT_EQ(Process({entry}), 0);
      EXPECT_FALSE((*At(0).GetValue())[0]->metricId->group.IsSet()) << group;
      // An interval of 0 in the entry is replaced by the default.
      EXPECT_EQ((*At(0).GetValue())[0]->metricId->metricsCollectInterval.GetValue(), kDefaultCollectInterval);
   }
}

TEST_F(EntityQueryTest, SeveralPairsContinueTheSameSeries) {
   // The middle pair cannot be opened: it is logged and skipped, and the third pair appends its 30
   // to the 10 of the first.
   QuerySpecEntry entry{"disk:1", "", 1,
                        {{_db, "SELECT t, iops FROM s WHERE t = 1"},
                         {Path("missing.db"), "SELECT 1"},
                         {_db, "SELECT t, iops FROM s WHERE t = 3"}}};
   ASSERT_EQ(Process({entry}), 0);
   EXPECT_EQ(Values(At(0), 0), "10,30");
   EXPECT_EQ(At(0).sampleInfo.GetValue(), "1970-01-01 00:00:01,1970-01-01 00:00:03");
   EXPECT_EQ(LinesWith("Failed to open " + Path("missing.db")), 1u);
}

TEST_F(EntityQueryTest, PlainEntryWithoutOpenDatabaseHasOnlyItsId) {
   QuerySpecEntry entry{"disk:1", "", 0, {{Path("missing.db"), "SELECT t FROM s"}}};
   // A plain entry whose only database cannot be opened still counts as success.
   ASSERT_EQ(Process({entry}), 0);
   EXPECT_EQ(At(0).entityRefId, "disk:1");
   EXPECT_FALSE(At(0).sampleInfo.IsSet());
}

TEST_F(EntityQueryTest, WildcardSplitsRowsByNode) {
   QuerySpecEntry entry{"disk:*", "", 1, {{_db, "SELECT t, nodeId, iops FROM s ORDER BY t"}}};
   ASSERT_EQ(Process({entry}), 0);
   ASSERT_EQ(_result->GetLength(), 2u);
   EXPECT_EQ(At(0).entityRefId, "disk:n1");
   // The nodeId column goes into the id, so only iops is left as a series.
   EXPECT_EQ(Labels(At(0)), Strings{"iops"});
   // Rows 1 and 3 belong to n1 and are joined, although the row of n2 lies between them.
   EXPECT_EQ(Values(At(0), 0), "10,30");
   EXPECT_EQ(At(1).entityRefId, "disk:n2");
   EXPECT_EQ(Values(At(1), 0), "20");
}

TEST_F(EntityQueryTest, WildcardWithoutRowsGivesOneEmptyObject) {
   QuerySpecEntry entry{"disk:*", "", 0, {{_db, "SELECT t, nodeId FROM s WHERE t > 9"}}};
   ASSERT_EQ(Process({entry}), 0);
   ASSERT_EQ(_result->GetLength(), 1u);
   // Without a row there is no node to put in place of the star, so the id stays as given.
   EXPECT_EQ(At(0).entityRefId, "disk:*");
   EXPECT_EQ(At(0).sampleInfo.GetValue(), "");
   EXPECT_EQ(At(0).GetValue()->GetLength(), 0u);
}

// An entry that must fail, with the code to return and a text that must be logged once.
struct WildcardFailure {
   const char* id;
   const char* sql;
   int code;
   const char* logged;
};

class WildcardFailureTest : public EntityQueryTest, public ::testing::WithParamInterface<WildcardFailure> {};

TEST_P(WildcardFailureTest, FailsTheCall) {
   QuerySpecEntry entry{GetParam().id, "", 0, {{_db, GetParam().sql}}};
   EXPECT_EQ(Process({entry}), GetParam().code);
   EXPECT_EQ(LinesWith(GetParam().logged), 1u);
}

// The first id has a star but no colon before it. The second query has no nodeId column, and the
// third has one that holds NULL; these two abort only once the query has run.
INSTANTIATE_TEST_SUITE_P(
   Cases, WildcardFailureTest,
   ::testing::Values(WildcardFailure{"disk*", "SELECT t, nodeId FROM s", -1, "Invalid entityId: disk*"},
                     WildcardFailure{"disk:*", "SELECT t, iops FROM s", kQueryAborted, "No nodeId from query result"},
                     WildcardFailure{"disk:*", "SELECT t, NULL AS nodeId FROM s", kQueryAborted,
                                     "NULL nodeId in query result"}));

TEST_F(EntityQueryTest, RowLinesAreOnlyBuiltWhenVerbose) {
   ModuleLogger()->SetLevel(5);
   // The group is set on purpose: with none, the missing "Set group" line would prove nothing
   // about the log level.
   QuerySpecEntry entry{"disk:1", "perf", 0, {{_db, "SELECT t, iops FROM s"}}};
   ASSERT_EQ(Process({entry}), 0);
   EXPECT_EQ(LinesWith("Set group"), 0u);
   EXPECT_EQ(LinesWith("Processed: 1 query spec successfully"), 1u);
}

} // namespace
} // namespace QuarnPerfQuery
