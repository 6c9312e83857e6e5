/*
 * Drives a node decommission against a simulated object manager and clock, and checks what happens
 * when progress updates arrive, stop, race with the abort timer or meet a cancel. Most tests
 * script the entries that follow a write of state 1 with AnswerWrite, run SetDecommissionState on
 * a background thread or inline, and move time through the pool's clock. Results are read from log
 * lines, the entry states written, the persisted triple and the timer left armed. A script has to
 * be in place before the decommission starts, because the answer follows the write.
 */
#include "NodeDecomFixture.h"

#include "halvek/Clock.h"

#include <algorithm>

namespace {

using QuarnTest::AffectedObjects;
using QuarnTest::Answer;
using QuarnTest::BackgroundCall;
using QuarnTest::LineHook;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;

// Clock values are in microseconds, while the delays in AnswerWrite scripts and in the log lines
// are in seconds.
constexpr std::int64_t kSecond = 1000000;

class DecomHeartbeatCancelTest : public QuarnTest::NodeDecomFixture {
protected:
   // The closure captures the fixture and runs either on BackgroundCall's thread, where the test
   // moves the clock meanwhile, or inline through FaultOf, where events have to come from scripted
   // answers or a call hook.
   std::function<void()> Decommission() {
      return [this] { provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task); };
   }

   // The amounts are chosen so that the log text can be computed: 8 GiB in total minus 5 GiB
   // remaining is 3 GiB, shown as 3072 MB of 8192 MB. Job type 2 is the one for evacuating all
   // data.
   static NorvexDecomStateEntry Progress(std::uint32_t state, std::uint32_t percent) {
      NorvexDecomStateEntry record = NodeRecord(state, 2);
      record.progress = percent;
      record.numObjectsEvacuated = 3;
      record.totalObjectstoEvacuate = 9;
      record.bytesToSyncRemaining = 5ull << 30;
      record.totalBytesToSync = 8ull << 30;
      return record;
   }

   // Keeps the order of the calls, so back() is the latest percentage. Calls for different tasks
   // are recorded under one method name, hence the filter on the id. A call without arguments, or
   // whose first argument is not an int, is skipped.
   static std::vector<int> ProgressReports(const std::string& id) {
      std::vector<int> reports;
      for (const auto& call : Mosk::HostDaemon::Get().GetCalls("updateProgress")) {
         auto* percent = dynamic_cast<Brask::Primitive<int>*>(call.args.empty() ? nullptr : call.args[0].GetPtr());
         if (call.id == id && percent != nullptr) {
            reports.push_back(percent->GetValue());
         }
      }
      return reports;
   }

   // Counts by message key, so the emptyDescription message that ends a decommission is not taken
   // for progress.
   static std::size_t ProgressDescriptions(const std::string& id) {
      std::size_t count = 0;
      for (const auto& call : Mosk::HostDaemon::Get().GetCalls("setTaskDescription")) {
         auto* message = dynamic_cast<Brask::LocalizableMessage*>(call.args.empty() ? nullptr : call.args[0].GetPtr());
         if (call.id == id && message != nullptr && message->key == "ostra.mosk.quarnDecommissioning.progress") {
            ++count;
         }
      }
      return count;
   }

   static std::int64_t Now() { return Halvek::System::GetMonotonicTimeUs(); }

   // The next tick fires, and a heartbeat takes the provider's lock before that tick gets it.
   // Returns the time of the heartbeat.
   std::int64_t RaceAHeartbeatWithAFiredTick() {
      std::int64_t heartbeatAt = -1;
      // The hook runs while the tick writes its log line, so the new schedule lands between the
      // firing of the timer and the rest of the tick's work. The tick then has to notice that it
      // has been replaced.
      Halvek::Ref<LineHook> hook = new LineHook("In DecomAbortTimer", [&] {
         heartbeatAt = Now();
         provider->ScheduleDecomAbortTimer();
      });
      Halvek::Service::AddLogSink(hook.GetPtr());
      pool->AdvanceClock(10 * kSecond);
      // The hook captures a local by reference, so it has to be out of the log service before this
      // method returns.
      Halvek::Service::RemoveLogSink(hook.GetPtr());
      EXPECT_GE(heartbeatAt, 0) << "no tick fired";
      return heartbeatAt;
   }

};

TEST_F(DecomHeartbeatCancelTest, UpdatesKeepTheDecommissionAliveAndPushProgress) {
   Mosk::HostDaemon::Get().AddTask("emm-1", Mosk::kTaskRunning, "HostSystem.enterMaintenanceMode");
   // Each update comes well within the silence limit, the whole run far beyond it.
   AnswerWrite(1, {{1500, Progress(2, 40)}, {1500, Progress(3, 100)}, {1500, NodeRecord(6, 2, 3)}});
   const std::int64_t start = Now();
   BackgroundCall call(Decommission());
   DriveUntilDone(call, 10 * kSecond, 5000 * kSecond);
   EXPECT_EQ(call.Fault(), nullptr);
   // Three gaps of 1500 seconds make 4500, two and a half times the 1800 seconds after which
   // silence aborts, so the run ends without a fault only if an update restarts the count.
   EXPECT_GE(Now() - start, 4500 * kSecond);
   EXPECT_EQ(Lines("PAVIN did not report decommissioning progress"), 0u);
   // The triple is the decommissioned flag, the mode and the version. Mode 3 is EvacuateAllData,
   // one above the entry's job type 2, and version 3 comes from the final entry.
   EXPECT_EQ(Persisted(), "true/3/3");
   EXPECT_GE(ProgressDescriptions("emm-1"), 2u);
   const std::vector<int> reports = ProgressReports(kTaskId);
   ASSERT_FALSE(reports.empty());
   EXPECT_NE(std::find(reports.begin(), reports.end(), 40), reports.end());
   // An entry at 100 % shows 99 until the task ends.
   EXPECT_NE(std::find(reports.begin(), reports.end(), 99), reports.end());
   EXPECT_EQ(reports.back(), 100);
   EXPECT_GE(Lines("Objects Evacuated: 3 of 9, Data Evacuated: 3072 MB of 8192 MB"), 1u);
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("emm-1").description->key,
             "ostra.mosk.quarnDecommissioning.emptyDescription");
   // Nothing stays armed.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

// One update comes at once and then nothing. Ticks are 10 seconds apart, so the 180th sees a
// silence of 1800 seconds, which does not yet exceed the limit; the 181st sees 1810 and aborts.
// That is why the line for 1810 appears once and the one for 1820 not at all.
TEST_F(DecomHeartbeatCancelTest, SilenceAbortsTheDecommissionWithCanceledAborted) {
   AnswerWrite(1, {{0, Progress(2, 10)}});
   const std::int64_t start = Now();
   BackgroundCall call(Decommission());
   DriveUntilDone(call, 10 * kSecond, 4000 * kSecond);
   EXPECT_EQ(FirstKey(call.Fault()), "ostra.mosk.quarnDecommissioning.canceledAborted");
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(call.Fault()), nullptr);
   EXPECT_EQ(Lines("PAVIN did not report decommissioning progress for 1800 seconds Aborting operation"), 1u);
   EXPECT_EQ(Lines("Didn't get decom heartbeat for 1810 seconds"), 1u);
   EXPECT_EQ(Lines("Didn't get decom heartbeat for 1820 seconds"), 0u);
   EXPECT_GE(Now() - start, 1810 * kSecond);
   // The abort resets the entry, and so does the clean-up after it.
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1, 0, 0}));
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DecomHeartbeatCancelTest, AHeartbeatDuringAFiredTickLeavesOneTimerChain) {
   AnswerWrite(1, {{0, Progress(2, 10)}});
   BackgroundCall call(Decommission());
   // The request runs on another thread. Moving the clock before it has subscribed to its entry
   // could find no abort timer armed.
   ASSERT_TRUE(Norvex::Test::WaitUntil([] { return OwnEntrySubscribed(); }));
   // Draining the queued work first keeps the heartbeat of the scripted update from arriving after
   // the race.
   RunAll();
   const std::int64_t heartbeatAt = RaceAHeartbeatWithAFiredTick();
   pool->AdvanceClock(10 * kSecond);
   // The tick that lost the race did nothing: one tick per 10 s from the heartbeat on.
   EXPECT_EQ(Lines("In DecomAbortTimer"), 2u);
   // The second tick is the one armed by the heartbeat, 10 seconds after it. A surviving first
   // chain would add a tick of its own within the same 10 seconds.
   EXPECT_EQ(Lines("Didn't get decom heartbeat for 10 seconds"), 1u);
   DriveUntilDone(call, 10 * kSecond, 4000 * kSecond);
   EXPECT_EQ(FirstKey(call.Fault()), "ostra.mosk.quarnDecommissioning.canceledAborted");
   // The full silence counts from the heartbeat.
   EXPECT_GE(Now() - heartbeatAt, 1810 * kSecond);
   EXPECT_EQ(Lines("Didn't get decom heartbeat for 1810 seconds"), 1u);
   EXPECT_EQ(Lines("PAVIN did not report decommissioning progress"), 1u);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

TEST_F(DecomHeartbeatCancelTest, AHeartbeatDuringAFiredTickLeavesNoTimerAfterTheDecommission) {
   AnswerWrite(1, {{0, Progress(2, 10)}});
   bool raced = false;
   // The race, then the object manager's end, before this thread waits for the outcome.
   Norvex::Test::SetCallHook([&](const std::string& call) {
      // The hook runs inside the request's own call, so the request can't reach its wait until the
      // hook returns. The flag keeps a further subscription from racing again.
      if (call == "NORVEX_Subscribe" && !raced) {
         raced = true;
         RaceAHeartbeatWithAFiredTick();
         PutOwnEntry(NodeRecord(6, 2, 3));
      }
   });
   EXPECT_EQ(FaultOf(Decommission()), nullptr);
   // The hook refers to locals of this test, so it is cleared before they go out of scope.
   Norvex::Test::SetCallHook({});
   EXPECT_TRUE(raced);
   EXPECT_EQ(Persisted(), "true/3/3");
   // No tick of the ended decommission is left to take over a later one's timer.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

TEST_F(DecomHeartbeatCancelTest, ACancelWhileTheObjectManagerRunsEndsTheDecommission) {
   // Disk version 7 together with switch 18 selects the cancel that asks the object manager by
   // writing state 9. With a lower version or the switch off, the host writes 0 itself.
   Sim::SetSetting("ulkctl.maxDiskVersionInCluster", "7");
   Sim::SetSetting("ulkctl.feature.18", "1");
   AnswerWrite(1, {{0, Progress(3, 20)}});
   // The object manager moves on to its clean-up, which the host leaves to it.
   AnswerWrite(9, {{0, NodeRecord(10, 2)}});
   BackgroundCall call(Decommission());
   ASSERT_TRUE(Norvex::Test::WaitUntil([] { return OwnEntrySubscribed(); }));
   // The cancel comes from this thread while the background call still waits. The persisted state
   // is cleared by the time CancelDecomOp returns; the waiting call ends later, with the fault.
   provider->CancelDecomOp(task.GetPtr());
   EXPECT_EQ(Persisted(), "false/0/0");
   DriveUntilDone(call, 10 * kSecond, 600 * kSecond);
   EXPECT_EQ(FirstKey(call.Fault()), "ostra.mosk.quarnDecommissioning.canceledAborted");
   const std::vector<NorvexDecomStateEntry> writes = OwnWrites();
   // The two writes are the request's 1 and the cancel's 9. A third one, the reset to 0 seen after
   // an abort by silence, would overwrite the state 10 that the object manager is still working
   // on.
   ASSERT_EQ(writes.size(), 2u);
   EXPECT_EQ(writes[1].decomState, 9u);
   // The cancel request carries the object manager's job.
   EXPECT_EQ(writes[1].progress, 20u);
   EXPECT_EQ(writes[1].decomJobType, 2u);
   NorvexDecomStateEntry left = NodeRecord(0);
   ASSERT_TRUE(OwnEntry(left));
   EXPECT_EQ(left.decomState, 10u);
}

// One cancel case: the own entry's state, if there is an entry, the two settings, and the entry
// states the cancel should write. An empty list means that it writes nothing.
struct CancelRow {
   bool hasEntry;
   std::uint32_t state;
   const char* maxDiskVersion;
   const char* switch18;
   std::vector<std::uint32_t> written;
};

// State 9 is written for entry states 1, 3 and 8 when the disk version is 7 or 8 and the switch is
// on. State 3 with version 6 gets a 0 instead, as do states 0, 5, 6 and 7 and a missing entry. In
// states 9 and 10 a cancel or clean-up is already under way, so the entry is left alone, yet the
// persisted state is still cleared.
TEST_F(DecomHeartbeatCancelTest, ACancelWritesByEntryStateDiskVersionAndSwitch18) {
   const CancelRow rows[] = {
      {true, 3, "7", "1", {9}},   {true, 1, "8", "1", {9}},   {true, 8, "7", "1", {9}},
      {true, 3, "6", "1", {0}},   {true, 3, "7", "0", {0}},   {true, 4, "", "", {0}},
      {true, 0, "7", "1", {0}},   {true, 5, "7", "1", {0}},   {true, 6, "7", "1", {0}},
      {true, 7, "7", "1", {0}},   {false, 0, "7", "1", {0}},  {true, 9, "7", "1", {}},
      {true, 10, "7", "1", {}},
   };
   for (const CancelRow& row : rows) {
      // Reset drops the entry and the recorded writes of the previous row. Without it the row that
      // has no entry would find the old one.
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      Sim::SetSetting("ulkctl.maxDiskVersionInCluster", row.maxDiskVersion);
      Sim::SetSetting("ulkctl.feature.18", row.switch18);
      if (row.hasEntry) {
         PutOwnEntry(NodeRecord(row.state, 1));
      }
      provider->CancelDecomOp(nullptr);
      EXPECT_EQ(OwnWriteStates(), row.written) << row.state << " " << row.maxDiskVersion << row.switch18;
      EXPECT_EQ(Persisted(), "false/0/0") << row.state;
   }
   // The last row leaves an entry in state 10, for which a cancel tries again after 10 seconds.
   // That retry runs here, while the fixture is still in place.
   pool->AdvanceClock(10 * kSecond);
}

TEST_F(DecomHeartbeatCancelTest, ACancelDuringCleanupTriesAgainEvery10SecondsUntilTheStateMoves) {
   PutOwnEntry(NodeRecord(10, 1));
   provider->CancelDecomOp(nullptr);
   EXPECT_TRUE(OwnWriteStates().empty());
   EXPECT_EQ(Persisted(), "false/0/0");
   pool->AdvanceClock(10 * kSecond);
   pool->AdvanceClock(10 * kSecond);
   // One line comes from the cancel itself and one from each of the two retries.
   EXPECT_EQ(Lines("Decom state: 10, waiting for cleanup state change to failed"), 3u);
   PutOwnEntry(NodeRecord(5, 1));
   pool->AdvanceClock(10 * kSecond);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{0}));
   // The retry that wrote 0 does not arm another one.
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

// The first cancel meets state 10 and leaves a retry armed. The move to state 5 then lets a new
// decommission start before that retry is due, so the two overlap.
TEST_F(DecomHeartbeatCancelTest, ACancelRetryLeavesALaterDecommissionAlone) {
   PutOwnEntry(NodeRecord(10, 1));
   provider->CancelDecomOp(nullptr);
   PutOwnEntry(NodeRecord(5, 1));
   AnswerWrite(1, {{0, Progress(2, 5)}});
   // The retry comes due while the later decommission waits for the object manager.
   Norvex::Test::SetCallHook([this](const std::string& call) {
      if (call == "NORVEX_Subscribe") {
         pool->AdvanceClock(10 * kSecond);
         PutOwnEntry(NodeRecord(6, 2, 1));
      }
   });
   EXPECT_EQ(FaultOf(Decommission()), nullptr);
   Norvex::Test::SetCallHook({});
   EXPECT_EQ(Lines("Cancel retry of an earlier decommission, nothing to cancel"), 1u);
   // A retry that acted on the new decommission would add a 0 here and clear the persisted state
   // checked below.
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
   EXPECT_EQ(Persisted(), "true/3/1");
}

// The time-out ends as a cancel does: the entry is reset to 0 and the persisted triple is cleared.
TEST_F(DecomHeartbeatCancelTest, TheTimeOutCancelsTheDecommission) {
   PutOwnEntry(NodeRecord(3, 1));
   provider->NodeDecomTimedOut();
   EXPECT_EQ(Lines("Node decommission operation timed-out"), 1u);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{0}));
   EXPECT_EQ(Persisted(), "false/0/0");
}

TEST_F(DecomHeartbeatCancelTest, WhileAnotherNodeCancelsTheRequestWaitsIn30SecondPasses) {
   PutNodeEntry(3, NodeRecord(9, 1));
   AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
   const std::int64_t start = Now();
   int cleaned = 0;
   // The other node's clean-up has ended when the third pass looks.
   Norvex::Test::SetCallHook([&](const std::string& call) {
      // The request looks at 0, 30, 60 and 90 seconds: the first three looks log a wait, the one
      // at 90 finds state 5. The counter is not touched before 90 seconds, because && stops
      // earlier, and it limits the change to one time.
      if (call == "NORVEX_FindFullEntryByQuery" && Now() - start >= 90 * kSecond && cleaned++ == 0) {
         PutNodeEntry(3, NodeRecord(5, 1));
      }
   });
   EXPECT_EQ(FaultOf(Decommission()), nullptr);
   Norvex::Test::SetCallHook({});
   EXPECT_EQ(Lines("Decommission cancel is ongoing, retry after 30 seconds"), 3u);
   EXPECT_EQ(Lines("Cluster state changed to Not Decommissioned."), 1u);
   // An exact match is possible because the request's own waits are what moves the simulated clock
   // here.
   EXPECT_EQ(Now() - start, 90 * kSecond);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
}

TEST_F(DecomHeartbeatCancelTest, AnotherNodesEndlessCancelTimesTheRequestOutAtTheLimit) {
   PutNodeEntry(3, NodeRecord(10, 1));
   const std::int64_t start = Now();
   Halvek::Ref<Brask::MethodFault> fault = FaultOf(Decommission());
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(fault.GetPtr()), nullptr);
   // 61 waits of 30 seconds give the 1830 seconds below: after 60 of them 1800 have passed, and
   // one more wait is still made before the request gives up.
   EXPECT_EQ(Lines("Decommission cancel is ongoing, retry after 30 seconds"), 61u);
   EXPECT_EQ(Now() - start, 1830 * kSecond);
   // The request writes state 1 after the waiting, so a time-out leaves the own entry untouched.
   EXPECT_TRUE(OwnWriteStates().empty());
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DecomHeartbeatCancelTest, OnlyOtherNodesCancelsAreWaitedFor) {
   // The own entry in clean-up, in the mode asked for: refused at once, without a pass.
   PutOwnEntry(NodeRecord(9, 2));
   Halvek::Ref<Brask::MethodFault> fault = FaultOf(Decommission());
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, "Bad parameter");
   EXPECT_EQ(Lines("Decommission cancel is ongoing"), 0u);
   EXPECT_TRUE(OwnWriteStates().empty());
   // The own entry decommissioning leaves another node's cancel in sight.
   PutOwnEntry(NodeRecord(3, 2));
   PutNodeEntry(3, NodeRecord(10, 1));
   EXPECT_NE(dynamic_cast<Ostra::Fault::Timedout*>(FaultOf(Decommission()).GetPtr()), nullptr);
   // The first request logged no wait, so all 61 lines belong to the second one.
   EXPECT_EQ(Lines("Decommission cancel is ongoing, retry after 30 seconds"), 61u);
   EXPECT_TRUE(OwnWriteStates().empty());
}

} // namespace

namespace {

class DecomTaskProgressTest : public QuarnTest::NodeDecomFixture {};

TEST_F(DecomTaskProgressTest, ProgressShowsMegabytesAndNeverAWrappedAmount) {
   Mosk::HostDaemon::Get().AddTask("emm-1", Mosk::kTaskRunning, "HostSystem.enterMaintenanceMode");
   Provider::Task emm = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask("emm-1");
   NorvexDecomStateEntry record = NodeRecord(3, 2);
   record.bytesToSyncRemaining = 5ull << 30;
   record.totalBytesToSync = 8ull << 30;
   PutOwnEntry(record);
   provider->UpdateDecomTaskProgress(emm);
   EXPECT_EQ(Lines("Data Evacuated: 3072 MB of 8192 MB"), 1u);
   // The description reaches the task through queued work, so the queue is drained before the task
   // is read.
   RunAll();
   const Mosk::TaskRecord shown = Mosk::HostDaemon::Get().GetTask("emm-1");
   ASSERT_TRUE(shown.description);
   EXPECT_EQ(shown.description->key, "ostra.mosk.quarnDecommissioning.progress");
   std::vector<std::string> keys;
   for (const auto& argument : shown.description->GetArg()->GetValues()) {
      keys.push_back(argument->key);
   }
   // Comparing the whole vector fixes the order of the arguments as well as their keys.
   EXPECT_EQ(keys, (std::vector<std::string>{"numObjectsEvacuated", "totalObjectsToEvacuate", "bytesEvacuated",
                                             "totalBytesToSync"}));
   // Caught between two writes, the entry reports more remaining than in total.
   record.bytesToSyncRemaining = 9ull << 30;
   // 1 GiB minus 9 GiB would wrap to a huge number in unsigned arithmetic, so the evacuated amount
   // is held at 0 while the total is still shown as 1024 MB.
   record.totalBytesToSync = 1ull << 30;
   PutOwnEntry(record);
   provider->UpdateDecomTaskProgress(emm);
   EXPECT_EQ(Lines("Data Evacuated: 0 MB of 1024 MB"), 1u);
   // Without a running decommission no task gets a percentage.
   EXPECT_FALSE(Mosk::HostDaemon::Get().GetTask(kTaskId).progress.IsSet());
   // Without an entry nothing is shown.
   Norvex::Test::Reset();
   provider->UpdateDecomTaskProgress(emm);
   EXPECT_EQ(Lines("Error occurred when finding node decom entry"), 1u);
}

} // namespace
