/*
 * Runs EvacuateNode, which decommissions the host under a time-out and a cancellable task, and
 * checks how each ending is reported and undone. Calls that end at once run on the test thread.
 * The others run in a BackgroundCall while the test thread moves the virtual clock, since
 * time-outs and retry waits pass only on that clock. A cancel takes two steps: the task is marked
 * cancelled, then the task monitor is made to check its tasks.
 */
#include "NodeDecomFixture.h"

#include "TaskMonitor.h"
#include "halvek/Clock.h"

namespace {

using QuarnTest::BackgroundCall;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;

// Microseconds, the unit of the virtual clock.
constexpr std::int64_t kSecond = 1000000;

class EvacuationTest : public QuarnTest::NodeDecomFixture {
protected:
   // The order matters: the task ends first, then the monitor checks it and lets its item go, and
   // only then is the fixture taken down.
   void TearDown() override {
      // The task monitor keeps its items until their task ends.
      Mosk::HostDaemon::Get().SetTaskState(kTaskId, Mosk::kTaskSuccess);
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
      NodeDecomFixture::TearDown();
   }

   // Returns the call without making it, so that a test can run it in place through FaultOf or on
   // a thread of its own through BackgroundCall.
   std::function<void()> Evacuate(Provider::HostDecommissionMode mode, std::int32_t timeout) {
      return [this, mode, timeout] { provider->EvacuateNode(mode, timeout, task); };
   }

   static std::int64_t Now() { return Halvek::System::GetMonotonicTimeUs(); }
};

TEST_F(EvacuationTest, EachModeDecommissionsTheHostAndPersistsIt) {
   const Provider::HostDecommissionMode modes[] = {Provider::NoAction, Provider::EnsureObjectAccessibility,
                                                   Provider::EvacuateAllData};
   for (Provider::HostDecommissionMode mode : modes) {
      SCOPED_TRACE(mode);
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      // The answer has job type 1 for every mode, while the persisted mode must follow the
      // request. EvacuateAllData is therefore still expected as "true/3/2".
      AnswerWrite(1, {{0, NodeRecord(6, 1, 2)}});
      EXPECT_EQ(FaultOf(Evacuate(mode, 0)), nullptr);
      EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
      EXPECT_EQ(Persisted(), "true/" + std::to_string(mode) + "/2");
      EXPECT_FALSE(provider->IsDecomInProgress());
   }
   EXPECT_EQ(Lines("Node decommission operation timed-out"), 0u);
}

TEST_F(EvacuationTest, AHostThatIsNotDecommissionedAloneIsRefusedBeforeAnythingIsArmed) {
   // State 6 means that the host is already decommissioned, which the fault reports as the current
   // state next to the expected one.
   PutOwnEntry(NodeRecord(6, 1));
   Halvek::Ref<Brask::MethodFault> fault = FaultOf(Evacuate(Provider::EvacuateAllData, 60));
   ASSERT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(Argument(fault.GetPtr(), "expected"), "Not Decommissioned");
   EXPECT_EQ(Argument(fault.GetPtr(), "current"), "Decommissioned");
   // A delay of -1 means that no timer is armed, so the refusal came before the 60 second time-out
   // was set up.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(EvacuationTest, ATimeOutCancelsTheDecommissionAndEndsInTimedout) {
   // The object manager takes the request and never finishes it.
   AnswerWrite(1, {{0, NodeRecord(3, 3)}});
   const std::int64_t start = Now();
   BackgroundCall call(Evacuate(Provider::EvacuateAllData, 60));
   // The limit of 1000 virtual seconds lies well beyond the 60 second time-out and leaves room for
   // the cancel that follows it.
   DriveUntilDone(call, kSecond, 1000 * kSecond);
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(call.Fault()), nullptr);
   EXPECT_GE(Now() - start, 60 * kSecond);
   EXPECT_EQ(Lines("Node decommission operation timed-out"), 1u);
   const std::vector<std::uint32_t> states = OwnWriteStates();
   // The request comes first and the reset second. Further writes are allowed, so only the first
   // two are compared.
   ASSERT_GE(states.size(), 2u);
   EXPECT_EQ(states[0], 1u);
   EXPECT_EQ(states[1], 0u);
   EXPECT_EQ(Persisted(), "false/0/0");
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(EvacuationTest, ATimeOutDuringAnotherNodesCancelEndsTheWaitAtOnce) {
   PutNodeEntry(3, NodeRecord(10, 1));
   BackgroundCall call(Evacuate(Provider::EvacuateAllData, 45));
   // The call never gets as far as subscribing to its own entry, which DriveUntilDone would wait
   // for first, so the clock is moved without that condition.
   DriveWhileRunning(call);
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(call.Fault()), nullptr);
   // The pass after the time-out sees the abort: no 30 minutes of waiting, and no start.
   EXPECT_LE(Lines("Decommission cancel is ongoing, retry after 30 seconds"), 2u);
   // A reset by the cancel is allowed, but a first write of 1 would mean that the decommission was
   // started after the time-out.
   EXPECT_TRUE(OwnWriteStates().empty() || OwnWriteStates().front() != 1u);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(EvacuationTest, ACancelDuringTheLastPassOfAnotherNodesCancelKeepsTheEntryUnwritten) {
   // Would finish the decommission at once if it were started, so a lost cancel would show up as a
   // write of 1 and no fault.
   AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
   AnotherNodeCancelsFor(1);
   BackgroundCall call(Evacuate(Provider::EvacuateAllData, 0));
   ASSERT_TRUE(WaitForLine("Decommission cancel is ongoing"));
   // Cancelled while it sleeps; the pass that wakes it finds the other node done.
   Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);
   Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
   DriveWhileRunning(call);
   Norvex::Test::SetCallHook({});
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(call.Fault()), nullptr);
   // Shows that the wait ended because the other node was done, so the cancel had to be noticed
   // after that.
   EXPECT_EQ(Lines("Cluster state changed to"), 1u);
   // The only write is the cancel's reset.
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{0}));
   EXPECT_EQ(Persisted(), "false/0/0");
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(EvacuationTest, ATimeOutOfZeroArmsNothing) {
   // The decommission takes 7200 virtual seconds. Steps of 10 seconds up to 8000 get past that
   // point, so a time-out armed by mistake would have had time to fire.
   AnswerWrite(1, {{7200, NodeRecord(6, 2, 1)}});
   // Updates keep the heartbeat quiet; only the evacuation's own time-out could fire.
   BackgroundCall call(Evacuate(Provider::EvacuateAllData, 0));
   DriveUntilDone(call, 10 * kSecond, 8000 * kSecond);
   EXPECT_EQ(Lines("Node decommission operation timed-out"), 0u);
}

TEST_F(EvacuationTest, ACancelOfTheTaskAfterTheEvacuationEndedChangesNothing) {
   AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
   EXPECT_EQ(FaultOf(Evacuate(Provider::EvacuateAllData, 0)), nullptr);
   Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);
   Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
   // The monitor still reports the cancel, but the callback finds its evacuation ended. The
   // finished decommission is therefore neither reset nor removed from the persisted copy.
   EXPECT_EQ(Lines("The evacuation this was armed for has ended; nothing to stop"), 1u);
   EXPECT_EQ(Lines("Canceling in-progress node decommissioning operation"), 0u);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
   EXPECT_EQ(Persisted(), "true/3/1");
}

TEST_F(EvacuationTest, ACancelOfTheTaskWhileItRunsCancelsTheDecommission) {
   AnswerWrite(1, {{0, NodeRecord(3, 3)}});
   BackgroundCall call(Evacuate(Provider::EvacuateAllData, 0));
   // Waits for the request to be written, so that the cancel meets a decommission that has really
   // started.
   ASSERT_TRUE(Norvex::Test::WaitUntil([&] { return OwnWriteStates().size() == 1; }));
   Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);
   Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
   DriveWhileRunning(call);
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(call.Fault()), nullptr);
   EXPECT_EQ(Lines("Canceling in-progress node decommissioning operation"), 1u);
   EXPECT_EQ(Persisted(), "false/0/0");
}

} // namespace
