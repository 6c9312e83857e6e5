#include "NodeDecomFixture.h"

#include "TaskMonitor.h"
#include "ulkctl/QuarnPluginSim.h"

namespace {

using QuarnTest::BackgroundCall;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;
using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;

constexpr const char* kEnterTask = "task-emm";

class MaintenanceModeTest : public QuarnTest::NodeDecomFixture {
protected:
   void SetUp() override {
      NodeDecomFixture::SetUp();
      UlkCtl::Quarn::SimHost::ClusterRecord own;
      own.members = {{"n1", "host-1"}, {"n2", "host-2"}, {"n3", "host-3"}};
      UlkCtl::Quarn::SimHost::SetClusterRecord(own);
      Mosk::HostDaemon::Get().AddTask(kEnterTask, Mosk::kTaskRunning, "host.QuarnSystem.EnterMaintenanceMode");
      enterTask = new QuarnAsyncTask(kEnterTask);
   }
   void TearDown() override {
      for (const char* id : {kEnterTask, kTaskId}) {
         Mosk::HostDaemon::Get().SetTaskState(id, Mosk::kTaskSuccess);
      }
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
      NodeDecomFixture::TearDown();
   }

   static Mosk::TaskRecord Record(const char* id) { return Mosk::HostDaemon::Get().GetTask(id); }

   Provider::Task enterTask;
};

TEST_F(MaintenanceModeTest, ASecondEnterWhileADecommissionRunsFailsAloneAndCancelsNothing) {
   AnswerWrite(1, {{0, NodeRecord(3, 2)}});
   BackgroundCall first([this] { provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task); });
   ASSERT_TRUE(Norvex::Test::WaitUntil([&] { return OwnWriteStates().size() == 1; }));
   provider->EnterMaintenanceMode(nullptr, enterTask);
   RunAll();
   const Mosk::TaskRecord refused = Record(kEnterTask);
   EXPECT_EQ(refused.state, Mosk::kTaskError);
   EXPECT_EQ(FirstKey(refused.fault.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   EXPECT_EQ(Lines("Cancel or fail QUARN EnterMaintenanceMode task."), 0u);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
   EXPECT_FALSE(first.Done());
   provider->CancelDecomOp(nullptr);
   ASSERT_TRUE(first.WaitDone());
}

TEST_F(MaintenanceModeTest, AModeTheHostCannotTakeFailsTheTask) {
   Halvek::Ref<Ostra::Host::MaintenanceSpec> spec = new Ostra::Host::MaintenanceSpec();
   spec->quarnMode = new Ostra::Quarn::Host::DecommissionMode();
   spec->quarnMode->objectAction = "somethingElse";
   provider->EnterMaintenanceMode(spec.GetPtr(), enterTask);
   RunAll();
   const auto described = Mosk::HostDaemon::Get().GetCalls("setTaskDescription");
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
   provider->CancelEMMTaskCallback(enterTask.GetPtr());
   EXPECT_EQ(Lines("EMM Task isn't in progress. Maybe finished?"), 1u);
   EXPECT_EQ(Record(kEnterTask).state, Mosk::kTaskRunning);
   EXPECT_TRUE(OwnWriteStates().empty());
}

TEST_F(MaintenanceModeTest, CancellingTheEnterTaskWhileTheObjectManagerWorksUndoesTheDecommission) {
   AnswerWrite(1, {{0, NodeRecord(3, 2)}});
   BackgroundCall enter([this] {
      bool refused = false;
      provider->EnterMaintenanceModeWork(
         [this](Provider::HostDecommissionMode mode) {
            provider->SetDecommissionState(Provider::Decommissioned, mode, enterTask);
         },
         nullptr, enterTask, refused);
   });
   ASSERT_TRUE(Norvex::Test::WaitUntil([] { return OwnEntrySubscribed(); }));
   provider->CancelEMMTaskCallback(enterTask.GetPtr());
   DriveUntilDone(enter, 10000000, 600000000);
   EXPECT_GE(Lines("Cancel or fail QUARN EnterMaintenanceMode task."), 1u);
   const std::vector<std::uint32_t> states = OwnWriteStates();
   ASSERT_GE(states.size(), 2u);
   EXPECT_EQ(states[1], 0u);
   EXPECT_EQ(Persisted(), "false/0/0");
   EXPECT_EQ(Record(kEnterTask).state, Mosk::kTaskError);
   EXPECT_NE(dynamic_cast<Brask::Fault::RequestCanceled*>(Record(kEnterTask).fault.GetPtr()), nullptr);
}

} // namespace
