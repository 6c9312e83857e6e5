/*
 * Checks how long a disk group needs to write its resync bytes, given its write rates and the free
 * room in its write buffer. Each test stores a group's statistics in the directory, calls the
 * estimate on a fresh context and reads back the largest group estimate and the active one. An
 * estimate of 0 means that none could be made.
 */
#include "ResyncSummaryFixture.h"

#include <cstdint>

namespace QuarnTest {
namespace {

using Quarn::PyQuarnMOProviderUtil::ResyncSummaryContext;

// Splits the free room 60 to 40 between the first two phases, matching the fixture's elevator
// threshold of 60.
ResyncSummaryContext Context() {
   ResyncSummaryContext context;
   context.wbUsedPhase1 = 60;
   context.wbUsedPhase2 = 40;
   return context;
}

class ResyncEtaTest : public ResyncSummaryFixture {};

// Free room 100000 throughout unless a case says otherwise: phase 1 has 60000 of it, phase 2
// 40000; with R = T = 1000, t1 = 60 s and phase 1 moves 60000 bytes.
TEST_F(ResyncEtaTest, EachPhaseAndTheWorkedCases) {
   // In these rows R equals T wherever destaging matters, and dR is half of D. A phase 1 case
   // divides by R alone: 10000 / 1000 = 10 s. In the phase 3 row 60000 and 80000 bytes go to the
   // earlier phases, which leaves 60000 for the rate of 500.
   const struct {
      const char* name;
      GroupWrites writes;
      uint64_t bytes;
      uint64_t estimate;  // 0: none
   } cases[] = {
      {"finished in phase 1", {1000, 1000, 100000, 0, 0}, 10000, 10},
      {"exactly phase 1", {1000, 1000, 100000, 0, 0}, 60000, 0},
      // dR = 500: p2 = (40000 / 500) * 1000 = 80000
      {"phase 2", {1000, 1000, 150000, 50000, 1000}, 100000, 60 + 40},
      {"phase 3", {1000, 1000, 100000, 0, 1000}, 200000, 60 + 60000 / 500},
      // dR = 2000 > R: R - dR wraps, p2 = 0
      {"R - dR wraps", {1000, 1000, 100000, 0, 4000}, 100000, 60 + 40000 / 2000},
      // dR = R: p2 = (40000 / dR) * R = 40000, nothing left for phase 3
      {"R equals dR", {1000, 1000, 100000, 0, 2000}, 100000, 60},
      {"no destaging", {1000, 1000, 100000, 0, 0}, 200000, 0},
      {"no resync writes", {0, 1000, 100000, 0, 1000}, 10000, 0},
      {"no writes at all", {1000, 0, 100000, 0, 1000}, 10000, 0},
      {"buffer full", {1000, 1000, 100000, 100000, 1000}, 10000, 0},
      {"usage above the size", {1000, 1000, 100000, 100001, 1000}, 10000, 0},
   };
   for (const auto& c : cases) {
      // Each row replaces the status of group 1, and a new context keeps the previous row's
      // maximum out.
      PutGroupWrites(1, c.writes);
      ResyncSummaryContext context = Context();
      Quarn::PyQuarnMOProviderUtil::ComputeDiskGroupResyncEta(context, Text(GroupUuid(1)), c.bytes);
      EXPECT_EQ(context.maxDiskGroupEta, c.estimate) << c.name;
      EXPECT_EQ(context.activeEta, c.estimate) << c.name;
   }
}

TEST_F(ResyncEtaTest, ExactlyPhaseOneLogsThatNothingIsLeft) {
   PutGroupWrites(1, GroupWrites{1000, 1000, 100000, 0, 0});
   ResyncSummaryContext context = Context();
   Quarn::PyQuarnMOProviderUtil::ComputeDiskGroupResyncEta(context, Text(GroupUuid(1)), 60000);
   EXPECT_EQ(LinesWith("No bytes left to resyn in phase2 0", 5), 1u);
}

TEST_F(ResyncEtaTest, AGroupWithoutStatusLeavesTheEstimateAsItWas) {
   ResyncSummaryContext context = Context();
   // A non-zero start value shows that a missing status neither raises nor clears the estimate.
   context.maxDiskGroupEta = context.activeEta = 5;
   Quarn::PyQuarnMOProviderUtil::ComputeDiskGroupResyncEta(context, Text(GroupUuid(7)), 10000);
   EXPECT_EQ(context.maxDiskGroupEta, 5u);
   EXPECT_EQ(context.activeEta, 5u);
   EXPECT_EQ(LinesWith("Failed to find entry Not found", 3), 1u);
}

TEST_F(ResyncEtaTest, SeveralGroupsLeaveTheLargestInEitherOrder) {
   // Swaps which group has more bytes, so that neither the last nor the first group can win by
   // position: 30000 / 1000 = 30 s against 20 s.
   for (bool largerFirst : {true, false}) {
      PutGroupWrites(1, GroupWrites{1000, 1000, 100000, 0, 0});
      PutGroupWrites(2, GroupWrites{1000, 1000, 100000, 0, 0});
      ResyncSummaryContext context = Context();
      context.diskGroupBytes[Text(GroupUuid(1))] = largerFirst ? 30000 : 20000;
      context.diskGroupBytes[Text(GroupUuid(2))] = largerFirst ? 20000 : 30000;
      Quarn::PyQuarnMOProviderUtil::ComputeResyncEta(context);
      EXPECT_EQ(context.maxDiskGroupEta, 30u);
      EXPECT_EQ(context.activeEta, 30u);
   }
}

} // namespace
} // namespace QuarnTest
