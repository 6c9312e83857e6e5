// The exit waits for every hold of maintenance work: an item that holds one is run first on a
// manual pool, whose only runner is the exiting thread; one dropped unrun lets the exit go on,
// and one that outlasts the bound has its task ended for it.
#include "NodeDecomFixture.h"

#include "MoskConnection.h"
#include "halvek/Clock.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace {

using QuarnTest::BackgroundCall;
using QuarnTest::Provider;
using Hold = Nerra::QuarnSystemProvider::MaintenanceWorkHold;

class DecomExitWaitsTest : public QuarnTest::NodeDecomFixture {
protected:
   static std::size_t StateReports(const std::string& id) {
      std::size_t count = 0;
      for (const auto& call : Mosk::HostDaemon::Get().GetCalls("setTaskState")) {
         count += call.id == id ? 1 : 0;
      }
      return count;
   }
};

TEST_F(DecomExitWaitsTest, AQueuedHeldItemRunsBeforeTheExitReturns) {
   struct Seen {
      std::atomic<bool> ran{false};
      std::atomic<bool> waitsEnded{false};
   };
   auto seen = std::make_shared<Seen>();
   Hold hold = provider->HoldMaintenanceWork(task);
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
   pool->ScheduleWorkItem([hold = provider->HoldMaintenanceWork(task), ran] { *ran = true; });
   pool->Shutdown();
   BackgroundCall exit([this] { provider->EndWaitsForExit(); });
   EXPECT_TRUE(exit.WaitDone());
   EXPECT_FALSE(*ran);
}

struct OutlastingHoldRow {
   const char* name;
   bool endReportedBefore;
   int state;
};

// The item is held behind a call that does not return; it reports after the exit went on.
TEST_F(DecomExitWaitsTest, AHoldThatOutlastsTheBoundEndsItsTaskOnceAndLaterReportsAreDropped) {
   const OutlastingHoldRow rows[] = {
      {"still running", false, Mosk::kTaskError},
      {"already succeeded", true, Mosk::kTaskSuccess},
   };
   for (const OutlastingHoldRow& row : rows) {
      Mosk::HostDaemon::Get().AddTask(row.name);
      Provider::Task held = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask(row.name);
      Hold hold = provider->HoldMaintenanceWork(held);
      if (row.endReportedBefore) {
         held->SetSuccess(nullptr);
      }
      const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
      BackgroundCall exit([this] { provider->EndWaitsForExit(); });
      DriveWhileRunning(exit);
      EXPECT_GE(Halvek::System::GetMonotonicTimeUs() - start, 5000000) << row.name;
      held->UpdateProgress(50);
      held->SetSuccess(nullptr);
      hold.reset();
      RunAll();
      const Mosk::TaskRecord shown = Mosk::HostDaemon::Get().GetTask(row.name);
      EXPECT_EQ(shown.state, row.state) << row.name;
      EXPECT_EQ(StateReports(row.name), 1u) << row.name;
      EXPECT_FALSE(shown.progress.IsSet()) << row.name;
      if (!row.endReportedBefore) {
         auto* error = dynamic_cast<Brask::Fault::SystemError*>(shown.fault.GetPtr());
         ASSERT_NE(error, nullptr) << row.name;
         EXPECT_EQ(error->reason, ULK_ReturnStatusToString(ULK_SHUTTING_DOWN));
      }
   }
   EXPECT_EQ(Lines("Maintenance work still held after 5 seconds of the exit"), 2u);
}

// The host daemon cannot be reached once the bound has passed: the task that cannot be told is
// logged, the next one is still ended, and the exit returns.
TEST_F(DecomExitWaitsTest, AHeldTaskThatCannotBeReportedDoesNotStopTheExit) {
   Mosk::HostDaemon::Get().AddTask("unreachable");
   Mosk::HostDaemon::Get().AddTask("reachable");
   Provider::Task unreachable = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask("unreachable");
   Provider::Task reachable = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask("reachable");
   Hold first = provider->HoldMaintenanceWork(unreachable);
   Hold second = provider->HoldMaintenanceWork(reachable);
   QuarnMgmt::MoskConnection::ResetForTest();
   Sim::SetSetting("pynarwen.connect", "1");
   BackgroundCall exit([this] { provider->EndWaitsForExit(); });
   DriveWhileRunning(exit);
   EXPECT_EQ(Lines("Failed to end task unreachable as the service stops: Cannot connect"), 1u);
   EXPECT_EQ(StateReports("unreachable"), 0u);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("reachable").state, Mosk::kTaskError);
}

// The object manager confirmed the decommission as the exit began: the wait's unsubscription is
// refused, and the exit's end of the callbacks ends the subscription instead; what the directory
// still delivers for it does not reach the provider.
TEST_F(DecomExitWaitsTest, TheExitEndsTheSubscriptionADecommissionLeftAndItsLastCallbacksDoNothing) {
   AnswerWrite(1, {{0, QuarnTest::NodeRecord(6, 2, 1)}});
   Halvek::Ref<QuarnTest::LineHook> hook =
      new QuarnTest::LineHook("NORVEX Decommission Status Update", [this] { provider->EndWaitsForExit(); });
   Halvek::Service::AddLogSink(hook.GetPtr());
   EXPECT_EQ(FaultOf([this] {
                provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task);
             }),
             nullptr);
   Halvek::Service::RemoveLogSink(hook.GetPtr());
   ASSERT_EQ(Lines("NORVEXUnsubscribeDecomEntry returned unexpected error"), 1u);
   provider->EndDirectoryCallbacksForExit();
   EXPECT_FALSE(OwnEntrySubscribed());
   PutOwnEntry(QuarnTest::NodeRecord(5, 2, 1));
   Norvex::Test::WaitForDeliveries();
   RunAll();
   EXPECT_EQ(Lines("NORVEX Decommission Status Update"), 1u);
}

} // namespace
