/*
 * Drives a task handle against the simulated host daemon and reads back what the daemon recorded.
 * The handle makes no daemon call until it is used; a report is then sent at once, while its
 * answer waits on the manual thread pool until the test runs the pending work. A refusal by the
 * daemon therefore never reaches the caller, whereas a failure to connect is thrown from the
 * report itself. Reads of the task info, unlike reports, give their result or their fault directly
 * to the caller.
 */
#include "MoskConnection.h"
#include "QuarnAsyncTask.h"
#include "ServicesTestFixture.h"

namespace {

using Mosk::HostDaemon;
using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;

class QuarnAsyncTaskTest : public ServicesTest {
protected:
   void SetUp() override {
      ServicesTest::SetUp();
      // The base SetUp resets the daemon, so the task can only be added after it.
      HostDaemon::Get().AddTask("task-7");
      task = new QuarnAsyncTask("task-7");
   }
   Halvek::Ref<QuarnAsyncTask> task;
};

TEST_F(QuarnAsyncTaskTest, CountsLiveHandlesAndMakesNoCallUntilUsed) {
   // The fixture's own handle is already alive, so the test compares with this starting count and
   // not with zero.
   int before = QuarnAsyncTask::GetRunningTaskCount();
   {
      Halvek::Ref<QuarnAsyncTask> other = new QuarnAsyncTask("task-8");
      EXPECT_EQ(QuarnAsyncTask::GetRunningTaskCount(), before + 1);
   }
   EXPECT_EQ(QuarnAsyncTask::GetRunningTaskCount(), before);
   EXPECT_TRUE(HostDaemon::Get().GetCalls().empty());
}

TEST_F(QuarnAsyncTaskTest, ReferenceAndStubAreMadeOnceAndCarryTheRealUser) {
   Brask::MoRef* ref = task->GetMoRef();
   // The same pointer on the second call shows that the reference is kept and not rebuilt.
   EXPECT_EQ(ref, task->GetMoRef());
   EXPECT_EQ(ref->GetTypeName(), "ostra.Task");
   EXPECT_EQ(ref->GetId(), "task-7");
   Ostra::TaskStub* stub = task->GetStub();
   EXPECT_EQ(stub, task->GetStub());
   EXPECT_EQ(stub->GetContext()->GetValue("realUser"), "quarnmgmtd");
   EXPECT_EQ(stub->_GetRef()->GetServerGuid().GetValue(), HostDaemon::kServerGuid);
}

TEST_F(QuarnAsyncTaskTest, ReportsReachTheDaemonTask) {
   task->UpdateProgress(40);
   Halvek::Ref<Brask::LocalizableMessage> desc = new Brask::LocalizableMessage();
   desc->key = "com.quarn.disk.add";
   task->UpdateDescription(desc.GetPtr());
   pool->RunPending();
   Mosk::TaskRecord record = HostDaemon::Get().GetTask("task-7");
   EXPECT_EQ(record.progress.GetValue(), 40);
   EXPECT_EQ(record.description->key, "com.quarn.disk.add");
   EXPECT_EQ(Lines("Set task task-7 progress to 40"), 1u);
   // The user travels in the context of the call, so it is checked on the daemon's side as well as
   // on the stub.
   EXPECT_EQ(HostDaemon::Get().GetCalls("updateProgress")[0].context.at("realUser"), "quarnmgmtd");
}

TEST_F(QuarnAsyncTaskTest, SetResultWithResultAndFaultSetsErrorAndPassesBoth) {
   Halvek::Ref<Brask::Any> result = new Brask::Primitive<std::string>("partial");
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   task->SetResult(result.GetPtr(), fault.GetPtr());
   pool->RunPending();
   Mosk::TaskRecord record = HostDaemon::Get().GetTask("task-7");
   // A fault decides the state even when a result comes with it: the task ends in 3, the error
   // state, and not in 2, and the partial result is still delivered.
   EXPECT_EQ(record.state, 3);
   EXPECT_EQ(record.result, result);
   EXPECT_EQ(record.fault, fault);
   EXPECT_EQ(Lines("Set task task-7 state to 3"), 1u);
}

TEST_F(QuarnAsyncTaskTest, SetErrorPassesAnEmptyTextAndSetSuccessNoFault) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   task->SetError(fault.GetPtr());
   pool->RunPending();
   Mosk::TaskRecord record = HostDaemon::Get().GetTask("task-7");
   EXPECT_EQ(record.state, 3);
   ASSERT_TRUE(record.result);
   // An error without a result still carries a string primitive, which is empty, and not a null
   // result.
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<std::string>>(record.result.GetPtr())->GetValue(), "");
   // The second report overwrites the first: the state goes from 3 to 2 and the earlier fault is
   // gone from the record.
   task->SetSuccess(nullptr);
   pool->RunPending();
   record = HostDaemon::Get().GetTask("task-7");
   EXPECT_EQ(record.state, 2);
   EXPECT_FALSE(record.fault);
}

TEST_F(QuarnAsyncTaskTest, ReportsReturnOnceQueuedAndTheDaemonsRefusalsAreNotSeen) {
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   HostDaemon::Get().FailMethod("setTaskState", fault.GetPtr());
   HostDaemon::Get().FailMethod("setTaskDescription", fault.GetPtr());
   Halvek::Ref<Brask::LocalizableMessage> desc = new Brask::LocalizableMessage();
   EXPECT_NO_THROW(task->UpdateDescription(desc.GetPtr()));
   EXPECT_NO_THROW(task->SetSuccess(nullptr));
   // The daemon has no such task, so these two reports are refused for another reason than the two
   // above. Two reports on each handle make the four calls counted below.
   Halvek::Ref<QuarnAsyncTask> gone = new QuarnAsyncTask("task-gone");
   EXPECT_NO_THROW(gone->UpdateProgress(10));
   EXPECT_NO_THROW(gone->SetError(fault.GetPtr()));
   // Sent, but not answered yet: the answers wait on the pool.
   EXPECT_EQ(HostDaemon::Get().GetCalls().size(), 4u);
   EXPECT_GT(pool->GetPendingCount(), 0u);
   pool->RunPending();
   // Running the answers changes nothing: the refused reports left the task running, and no
   // exception escaped into the pool.
   EXPECT_EQ(HostDaemon::Get().GetTask("task-7").state, Mosk::kTaskRunning);
   EXPECT_FALSE(HostDaemon::Get().GetTask("task-7").description);
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

// The host daemon could not be reached when the work reported its end; the exit reports it.
TEST_F(QuarnAsyncTaskTest, AnEndWhoseSendThrewIsStillReportedWhenTheReportsEnd) {
   // Dropping the connection makes the next report connect again, and the setting makes that one
   // attempt fail. The later attempt succeeds.
   QuarnMgmt::MoskConnection::ResetForTest();
   Sim::SetSetting("pynarwen.connect", "1");
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   EXPECT_THROW(task->SetSuccess(nullptr), PyNarwen::ConnectionException);
   task->EndReportsWithError(fault.GetPtr());
   pool->RunPending();
   const Mosk::TaskRecord record = HostDaemon::Get().GetTask("task-7");
   EXPECT_EQ(record.state, Mosk::kTaskError);
   EXPECT_EQ(record.fault, fault);
   // One call in total: the report that threw never reached the daemon, so only the one made at
   // the end is counted.
   EXPECT_EQ(HostDaemon::Get().GetCalls("setTaskState").size(), 1u);
}

TEST_F(QuarnAsyncTaskTest, IsCompletedFollowsTheStateAndAssumesCompletedForAnUnknownTask) {
   // Each query takes the next scripted state: 0 and 1 count as unfinished, 2 and 3 as completed.
   HostDaemon::Get().ScriptTaskStates("task-7", {0, 1, 2, 3});
   EXPECT_FALSE(task->IsCompleted());
   EXPECT_FALSE(task->IsCompleted());
   EXPECT_TRUE(task->IsCompleted());
   EXPECT_TRUE(task->IsCompleted());
   Halvek::Ref<QuarnAsyncTask> unknown = new QuarnAsyncTask("task-unknown");
   // The read fails for a task the daemon does not know. The handle answers true, so a caller
   // waiting for the end does not wait forever.
   EXPECT_TRUE(unknown->IsCompleted());
   EXPECT_EQ(Lines("QuarnAsyncTask::IsCompleted failed to retrieve TaskInfo for task-unknown, assuming completed"), 1u);
   EXPECT_EQ(Lines("[GetInfo] Suppress exception for GetInfo"), 1u);
}

TEST_F(QuarnAsyncTaskTest, GetInfoWithoutSuppressionThrowsAndWithItLeavesTheHolder) {
   Halvek::Ref<QuarnAsyncTask> unknown = new QuarnAsyncTask("task-gone");
   Halvek::Ref<Ostra::TaskInfo> info;
   EXPECT_THROW(unknown->GetInfo(info, false), Brask::Fault::ManagedObjectNotFound::Exception);
   unknown->GetInfo(info, true);
   // The suppressed failure leaves the holder as it was, here empty, so a caller has to test it
   // before use.
   EXPECT_FALSE(info);
   task->GetInfo(info, false);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->key, "task-7");
}

} // namespace
