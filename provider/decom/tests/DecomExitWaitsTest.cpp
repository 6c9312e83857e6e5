// The exit waits for every hold of maintenance work: an item that holds one is run first on a
// manual pool, whose only runner is the exiting thread; one dropped unrun lets the exit go on.
#include "NodeDecomFixture.h"

namespace {

using QuarnTest::BackgroundCall;
using Hold = Nerra::QuarnSystemProvider::MaintenanceWorkHold;

class DecomExitWaitsTest : public QuarnTest::NodeDecomFixture {};

TEST_F(DecomExitWaitsTest, AQueuedHeldItemRunsBeforeTheExitReturns) {
   struct Seen {
      std::atomic<bool> ran{false};
      std::atomic<bool> waitsEnded{false};
   };
   auto seen = std::make_shared<Seen>();
   Hold hold = provider->HoldMaintenanceWork();
   pool->ScheduleWorkItem([this, hold, seen] {
      seen->waitsEnded = provider->DirectoryWaitsEnded();
      seen->ran = true;
   });
   hold.reset();
   BackgroundCall exit([this] { provider->EndWaitsForExit(); });
   ASSERT_TRUE(exit.WaitDone());
   EXPECT_TRUE(seen->ran);
   EXPECT_TRUE(seen->waitsEnded);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(DecomExitWaitsTest, AHeldItemDroppedUnrunLetsTheExitGoOn) {
   auto ran = std::make_shared<std::atomic<bool>>(false);
   pool->ScheduleWorkItem([hold = provider->HoldMaintenanceWork(), ran] { *ran = true; });
   pool->Shutdown();
   BackgroundCall exit([this] { provider->EndWaitsForExit(); });
   EXPECT_TRUE(exit.WaitDone());
   EXPECT_FALSE(*ran);
}

} // namespace
