/*
 * Checks how entering maintenance mode shares the provider with other decommissions, and whose
 * work a cancel stops. EnterMaintenanceMode queues its work, so a test can act between the call
 * and RunAll, which lets the work run. Two tasks are in play: the fixture's task for a
 * decommission or evacuation, and a separate one for entering maintenance mode. A cancel of one
 * must not touch the work of the other. Longer decommissions run in a BackgroundCall while the
 * test thread moves the virtual clock.
 */
#include "NodeDecomFixture.h"

#include "TaskMonitor.h"
#include "ulkctl/QuarnPluginSim.h"

#include <memory>
#include <string>

namespace {

using QuarnTest::BackgroundCall;
using QuarnTest::LineHook;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;
using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;

constexpr const char* kEnterTask = "task-emm";

class MaintenanceModeTest : public QuarnTest::NodeDecomFixture {
protected:
   // The base fixture comes first because it sets up the provider and its surroundings. The
   // cluster record with three members and the enter task are added on top.
   void SetUp() override {
      NodeDecomFixture::SetUp();
      UlkCtl::Quarn::SimHost::ClusterRecord own;
      own.members = {{"n1", "host-1"}, {"n2", "host-2"}, {"n3", "host-3"}};
      UlkCtl::Quarn::SimHost::SetClusterRecord(own);
      Mosk::HostDaemon::Get().AddTask(kEnterTask, Mosk::kTaskRunning, "host.QuarnSystem.EnterMaintenanceMode");
      enterTask = new QuarnAsyncTask(kEnterTask);
   }
   void TearDown() override {
      // Both tasks are ended before the monitor checks them, so that it keeps no item for either
      // of them into the next test.
      for (const char* id : {kEnterTask, kTaskId}) {
         Mosk::HostDaemon::Get().SetTaskState(id, Mosk::kTaskSuccess);
      }
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
      NodeDecomFixture::TearDown();
   }

   // Returns a copy, so a test has to ask again after more work has run.
   static Mosk::TaskRecord Record(const char* id) { return Mosk::HostDaemon::Get().GetTask(id); }

   // The host daemon cancels the task and the task monitor sees it.
   static void Cancel(const char* id) {
      Mosk::HostDaemon::Get().SetTaskCancelled(id, true);
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
   }

   static bool EndedCancelled(const char* id) {
      // Both conditions are needed: a task may also end in error for another reason, such as a
      // concurrent decommission.
      const Mosk::TaskRecord record = Record(id);
      return record.state == Mosk::kTaskError &&
             dynamic_cast<Brask::Fault::RequestCanceled*>(record.fault.GetPtr()) != nullptr;
   }

   // An evacuation that waits while another node's cancel is cleaned up for `seconds`.
   std::unique_ptr<BackgroundCall> EvacuateWhileAnotherNodeCancels(std::int64_t seconds) {
      // Scripted before the call starts, so that the decommission can finish as soon as the other
      // node's cancel is out of the way.
      AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
      AnotherNodeCancelsFor(seconds);
      // Held by pointer because a BackgroundCall owns a thread and can be neither copied nor
      // moved.
      auto call = std::make_unique<BackgroundCall>([this] { provider->EvacuateNode(Provider::EvacuateAllData, 0, task); });
      // A fatal assertion would not compile here, as it returns without a value.
      EXPECT_TRUE(WaitForLine("Decommission cancel is ongoing"));
      return call;
   }

   Provider::Task enterTask;
};

TEST_F(MaintenanceModeTest, ASecondEnterWhileADecommissionRunsFailsAloneAndCancelsNothing) {
   // State 3 is not an end state, so the first decommission stays blocked until it is cancelled
   // below.
   AnswerWrite(1, {{0, NodeRecord(3, 2)}});
   BackgroundCall first([this] { provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task); });
   ASSERT_TRUE(Norvex::Test::WaitUntil([&] { return OwnWriteStates().size() == 1; }));
   provider->EnterMaintenanceMode(nullptr, enterTask);
   RunAll();
   const Mosk::TaskRecord refused = Record(kEnterTask);
   EXPECT_EQ(refused.state, Mosk::kTaskError);
   EXPECT_EQ(FirstKey(refused.fault.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   // The refused task must not take the path that cancels a decommission, since the one that runs
   // belongs to another caller.
   EXPECT_EQ(Lines("Cancel or fail QUARN EnterMaintenanceMode task."), 0u);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
   // Still waiting, with its request as the only write: the refusal left it alone.
   EXPECT_FALSE(first.Done());
   // Ends the first call, so that its thread can be joined and is not left behind.
   provider->CancelDecomOp(nullptr);
   ASSERT_TRUE(first.WaitDone());
}

TEST_F(MaintenanceModeTest, AModeTheHostCannotTakeFailsTheTask) {
   Halvek::Ref<Ostra::Host::MaintenanceSpec> spec = new Ostra::Host::MaintenanceSpec();
   spec->quarnMode = new Ostra::Quarn::Host::DecommissionMode();
   // Matches no decommission mode, so the work fails before a decommission can be requested.
   spec->quarnMode->objectAction = "somethingElse";
   provider->EnterMaintenanceMode(spec.GetPtr(), enterTask);
   RunAll();
   const auto described = Mosk::HostDaemon::Get().GetCalls("setTaskDescription");
   // The description is set although the mode turns out to be unusable. The check also guards the
   // access to the first call below.
   ASSERT_FALSE(described.empty());
   EXPECT_EQ(described.front().id, kEnterTask);
   EXPECT_EQ(Brask::Narrow<Brask::LocalizableMessage>(described.front().args.at(0).GetPtr())->key,
             "ostra.mosk.quarnDecommissioning.enteringMM");
   EXPECT_EQ(Record(kEnterTask).state, Mosk::kTaskError);
   EXPECT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(Record(kEnterTask).fault.GetPtr()), nullptr);
   EXPECT_EQ(Lines("Failed to marshal decommission mode 0: "), 1u);
   EXPECT_TRUE(OwnWriteStates().empty());
}

TEST_F(MaintenanceModeTest, ACancelAfterTheEndOnlyLogs) {
   // No maintenance mode work was started, so the callback has nothing to stop. It must neither
   // end the task nor write a reset.
   provider->CancelEMMTaskCallback(enterTask.GetPtr());
   EXPECT_EQ(Lines("EMM Task isn't in progress. Maybe finished?"), 1u);
   EXPECT_EQ(Record(kEnterTask).state, Mosk::kTaskRunning);
   EXPECT_TRUE(OwnWriteStates().empty());
}

TEST_F(MaintenanceModeTest, CancellingTheEnterTaskWhileTheObjectManagerWorksUndoesTheDecommission) {
   // The object manager takes the request and does not finish it, which leaves the cancel as the
   // way out.
   AnswerWrite(1, {{0, NodeRecord(3, 2)}});
   BackgroundCall enter([this] {
      Nerra::QuarnSystemUlkProvider::MaintenanceCall call;
      call.refused = false;
      // The work function is called directly with its own decommission step. That step runs under
      // enterTask, so the fault of the cancelled decommission ends up on the task that was
      // cancelled.
      provider->EnterMaintenanceModeWork(
         [this](Provider::HostDecommissionMode mode) {
            provider->SetDecommissionState(Provider::Decommissioned, mode, enterTask);
         },
         nullptr, enterTask, call);
   });
   // A subscription to the own entry shows that the call has reached the wait for the object
   // manager. An earlier cancel would test a different path.
   ASSERT_TRUE(Norvex::Test::WaitUntil([] { return OwnEntrySubscribed(); }));
   provider->CancelEMMTaskCallback(enterTask.GetPtr());
   // Steps of 10 virtual seconds, up to 600.
   DriveUntilDone(enter, 10000000, 600000000);
   EXPECT_GE(Lines("Cancel or fail QUARN EnterMaintenanceMode task."), 1u);
   const std::vector<std::uint32_t> states = OwnWriteStates();
   ASSERT_GE(states.size(), 2u);
   // The second write takes the request back, and the persisted copy agrees with it.
   EXPECT_EQ(states[1], 0u);
   EXPECT_EQ(Persisted(), "false/0/0");
   EXPECT_EQ(Record(kEnterTask).state, Mosk::kTaskError);
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(Record(kEnterTask).fault.GetPtr()), nullptr);
}

TEST_F(MaintenanceModeTest, ACancelBeforeTheDecommissionStartsEndsTheTaskWithItAndWritesNothing) {
   // The moment the task is cancelled: before the work item runs, or while it chooses the mode.
   const char* const moments[] = {nullptr, "Decommission mode derived"};
   int row = 0;
   for (const char* moment : moments) {
      SCOPED_TRACE(moment != nullptr ? moment : "before the work item");
      // Each round needs a task of its own, because the one before has already ended in error.
      const std::string id = "task-emm-" + std::to_string(++row);
      Mosk::HostDaemon::Get().AddTask(id, Mosk::kTaskRunning, "host.QuarnSystem.EnterMaintenanceMode");
      Provider::Task enter = new QuarnAsyncTask(id);
      // Were the cancel lost, the object manager would finish the decommission.
      AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
      // Compared with itself later, so the test shows that nothing changed whatever the copy held
      // before.
      const std::string persisted = Persisted();
      Halvek::Ref<LineHook> hook;
      if (moment != nullptr) {
         // Cancels from inside the logging of the matching line, which places the cancel at that
         // exact step of the work.
         hook = new LineHook(moment, [&id] { Cancel(id.c_str()); });
         Halvek::Service::AddLogSink(hook.GetPtr());
      }
      provider->EnterMaintenanceMode(nullptr, enter);
      if (moment == nullptr) {
         // The work item is queued but has not run yet, as RunAll comes only afterwards.
         Cancel(id.c_str());
      }
      RunAll();
      if (hook) {
         // The hook refers to the task id of this round, so it must be gone before that string is.
         Halvek::Service::RemoveLogSink(hook.GetPtr());
      }
      EXPECT_TRUE(EndedCancelled(id.c_str()));
      EXPECT_TRUE(OwnWriteStates().empty());
      EXPECT_EQ(Persisted(), persisted);
      // No decommission was started, so there is none to cancel or to reset.
      EXPECT_EQ(Lines("Cancel or fail QUARN EnterMaintenanceMode task."), 0u);
      EXPECT_FALSE(provider->IsDecomInProgress());
   }
   // One line for each of the two moments.
   EXPECT_EQ(Lines("The task was cancelled before the decommission started"), 2u);
}

TEST_F(MaintenanceModeTest, ACancelOfAnEnterTaskLeavesARunningEvacuationAlone) {
   // 90 virtual seconds keep the evacuation waiting while the enter task comes and goes.
   std::unique_ptr<BackgroundCall> evacuation = EvacuateWhileAnotherNodeCancels(90);
   provider->EnterMaintenanceMode(nullptr, enterTask);
   // Cancelled before its queued work runs, so the enter task never takes part in a decommission.
   Cancel(kEnterTask);
   RunAll();
   EXPECT_TRUE(EndedCancelled(kEnterTask));
   DriveWhileRunning(*evacuation);
   Norvex::Test::SetCallHook({});
   EXPECT_EQ(evacuation->Fault(), nullptr);
   // Just the evacuation's own request. A reset would mean that the cancel had reached the wrong
   // work.
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
   EXPECT_EQ(Persisted(), "true/3/1");
}

TEST_F(MaintenanceModeTest, AnEnterDuringAnEvacuationKeepsTheEvacuationsCancel) {
   std::unique_ptr<BackgroundCall> evacuation = EvacuateWhileAnotherNodeCancels(60);
   // The evacuation is cancelled first and the enter comes second. The refused enter must not wipe
   // out the cancel, which the waiting evacuation has yet to act on.
   Cancel(kTaskId);
   provider->EnterMaintenanceMode(nullptr, enterTask);
   RunAll();
   // The cancelled evacuation still counts as running until it has ended, so the enter is refused
   // as concurrent.
   EXPECT_EQ(FirstKey(Record(kEnterTask).fault.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   DriveWhileRunning(*evacuation);
   Norvex::Test::SetCallHook({});
   // Had the cancel been lost, the scripted answer would have let the evacuation succeed without a
   // fault.
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(evacuation->Fault()), nullptr);
   // Only the cancel's reset: the decommission never started.
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{0}));
   EXPECT_EQ(Persisted(), "false/0/0");
}

} // namespace
