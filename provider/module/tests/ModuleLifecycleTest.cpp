/*
 * Takes the module through start-up, calls, exit and a repeated start-up, and checks the
 * process-wide state that each step leaves. With the fixture, the module is already started when a
 * test body begins. Tests then call its functions by name through Call, run queued work with
 * RunAll, and trigger exit by calling ProviderModuleCleanup directly. Flags such as goingDown and
 * quarnEnabled are globals, so a test that sets one by hand puts it back.
 */
#include "ModuleFixture.h"

#include "MethodTable.h"
#include "MoskConnection.h"
#include "QuarnAsyncTask.h"
#include "halvek/LogContext.h"
#include "mosk/HostDaemon.h"
#include "pynarwen/PyNarwen.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

TEST_F(ModuleFixture, StartUpMakesTheApplicationTheSingletonsAndTheMainOpId) {
   EXPECT_TRUE(appInitializedHere);
   EXPECT_FALSE(isMgmtDaemon);
   EXPECT_TRUE(quarnSystemProvider);
   ASSERT_TRUE(quarnSystemExObject);
   EXPECT_EQ(quarnSystemExObject->GetLogger()->GetName(), "quarnSystemEx");
   EXPECT_EQ(quarnAccessUpdateTime, 60);
   EXPECT_FALSE(goingDown.load());
   EXPECT_EQ(Halvek::Service::GetAppInfo().name, "PyQuarnMOProvider");
   EXPECT_EQ(Halvek::Service::GetAppInfo().version, "0.1");
   // Outside daemon mode the provider's Init is not posted.
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_EQ(Halvek::Service::GetOpId(), "");
   std::vector<Halvek::Service::CaptureLogSink::Line> made = log->Find("CreateQuarnSystemUlkProvider instantiating");
   ASSERT_EQ(made.size(), 1u);
   EXPECT_EQ(made[0].opId, "Main");
}

TEST_F(ModuleFixture, ExitReleasesTheObjectSetsGoingDownDisconnectsAndShutsItsApplicationDown) {
   // This extra reference keeps the object alive through the cleanup so that its count can be
   // read. A count of 1 afterwards means that only this test still holds it.
   Halvek::Ref<QuarnSystemExImpl> object = quarnSystemExObject;
   QuarnMgmt::MoskConnection* connection = QuarnMgmt::MoskConnection::GetInstance();
   ASSERT_TRUE(connection->GetConnection()->IsConnected());
   ProviderModuleCleanup();
   EXPECT_FALSE(quarnSystemExObject);
   EXPECT_EQ(object->GetRefCount(), 1);
   EXPECT_TRUE(goingDown.load());
   EXPECT_FALSE(connection->GetConnection()->IsConnected());
   EXPECT_FALSE(Halvek::Service::IsAppInitialized());
   // The provider lives on.
   EXPECT_TRUE(quarnSystemProvider);
}

TEST_F(ModuleFixture, AReportStillQueuedAtExitReachesTheDaemon) {
   Mosk::HostDaemon::Get().AddTask("task-exit");
   {
      // The block drops the test's own reference to the task, so the queued report has to manage
      // without it.
      Halvek::Ref<QuarnAsyncTask> task = new QuarnAsyncTask("task-exit");
      task->SetSuccess(nullptr);
   }
   // SetSuccess has only queued the report: the daemon sees the task as running until the cleanup
   // delivers it.
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-exit").state, Mosk::kTaskRunning);
   ProviderModuleCleanup();
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-exit").state, Mosk::kTaskSuccess);
}

TEST_F(ModuleFixture, AfterGoingDownEveryFunctionIsRefusedAndNothingIsCounted) {
   ProviderModuleCleanup();
   // The table ends at the row with a null name, so a function added to it is covered without a
   // change here.
   for (PyMethodDef* row = gProviderMethods; row->ml_name != nullptr; ++row) {
      // Functions without arguments are called without any.
      PyObject* args = (row->ml_flags & METH_NOARGS) != 0 ? nullptr : Py_BuildValue("(Os)", Py_None, "task-1");
      // The same two arguments go to functions with different signatures. Each must still answer
      // with the going-down error, so the refusal has to come before argument parsing.
      PyObject* result = Call(row->ml_name, args);
      EXPECT_EQ(result, nullptr) << row->ml_name;
      EXPECT_EQ(TakeErrorText(), "TOLV is going down") << row->ml_name;
      EXPECT_EQ(Lines(std::string("Return error for API ") + row->ml_name + ", TOLV is going down!"), 1u);
   }
   // A refused call must leave before it touches a counter, otherwise these slots would be above
   // 0.
   for (int slot = 0; slot < kApiCallCounterCount; ++slot) {
      EXPECT_EQ(apiCallCounters[slot].load(), 0) << slot;
   }
   EXPECT_EQ(calledApisWithoutQuarn.load(), 0);
   EXPECT_EQ(inProgressOps.load(), 0);
}

TEST_F(ModuleFixture, TheRefusalIsTheSystemErrorFaultOfTheBridge) {
   // Setting the flag alone is enough for the refusal; the rest of the cleanup does not have to
   // run.
   goingDown.store(true);
   EXPECT_EQ(Call("QueryDisksForQuarn", Py_BuildValue("(O)", Py_None)), nullptr);
   Halvek::Ref<Brask::MethodFault> fault = PyNarwen_GetFault();
   auto* systemError = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(systemError, nullptr);
   EXPECT_EQ(systemError->reason, "TOLV is going down");
   goingDown.store(false);
}

TEST_F(ModuleFixture, CountedCallsLogEveryTenthAndCountWhileQuarnIsDisabled) {
   Mosk::HostDaemon::Get().AddTask("task-1", Mosk::kTaskRunning);
   // The line is logged with the count from before the call. Calls 1, 11 and 21 therefore log 0,
   // 10 and 20, while the counter itself ends at 21.
   for (int i = 0; i < 21; ++i) {
      PyObject* result = Call("AddDisks", AddDisksArgs("task-1"));
      // Call returns a new reference even for None, so each result is released.
      ASSERT_EQ(result, Py_None) << TakeErrorText();
      Py_DECREF(result);
   }
   EXPECT_EQ(apiCallCounters[7].load(), 21);
   EXPECT_EQ(calledApisWithoutQuarn.load(), 21);
   EXPECT_EQ(ExactLines("PyAddDisks is called 0 times"), 1u);
   EXPECT_EQ(ExactLines("PyAddDisks is called 10 times"), 1u);
   EXPECT_EQ(ExactLines("PyAddDisks is called 20 times"), 1u);
   EXPECT_EQ(ExactLines("PyAddDisks is called 1 times"), 0u);
   EXPECT_EQ(Lines("PyAddDisks is called 20 times without QUARN enabled"), 1u);

   // With the flag set, the 22nd call raises only its own slot from 21 to 22; the count of calls
   // without QUARN stays at 21.
   quarnEnabled.store(true);
   PyObject* result = Call("AddDisks", AddDisksArgs("task-1"));
   Py_XDECREF(result);
   quarnEnabled.store(false);
   EXPECT_EQ(apiCallCounters[7].load(), 22);
   EXPECT_EQ(calledApisWithoutQuarn.load(), 21);
   // This is 0 before RunAll has run the queued work, so the count covers the call itself and not
   // the work item it leaves behind.
   EXPECT_EQ(inProgressOps.load(), 0);
   RunAll();
}

TEST_F(ModuleFixture, AParseFailureCountsNothing) {
   // A single None is too few arguments for AddDisks, so parsing fails before the counters and the
   // work queue are reached.
   EXPECT_EQ(Call("AddDisks", Py_BuildValue("(O)", Py_None)), nullptr);
   EXPECT_NE(TakeErrorText(), "");
   EXPECT_EQ(apiCallCounters[7].load(), 0);
   EXPECT_EQ(calledApisWithoutQuarn.load(), 0);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(ModuleFixture, AWrongObjectModelTypeIsARuntimeFaultBeforeAnythingIsCounted) {
   // The N format below hands this reference to the argument tuple, so it is not released here.
   // The list has a valid shape but holds a string where an object-model value is needed, which
   // gives a RuntimeFault.
   PyObject* names = Py_BuildValue("[s]", "s0");
   EXPECT_EQ(Call("AddDisks", Py_BuildValue("(Ns)", names, "task-1")), nullptr);
   Halvek::Ref<Brask::MethodFault> fault = PyNarwen_GetFault();
   ASSERT_NE(dynamic_cast<Brask::Fault::RuntimeFault*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(apiCallCounters[7].load(), 0);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(ModuleFixture, TheRequestsOperationIdNamesTheWrappersLogLinesAndItsWorkItem) {
   Halvek::Ref<Brask::RequestContext> context = new Brask::RequestContext();
   context->SetValue("operationID", "op-42");
   PyNarwen_SetRequestContext(context.GetPtr());
   Mosk::HostDaemon::Get().AddTask("task-1", Mosk::kTaskRunning);
   PyObject* result = Call("AddDisks", AddDisksArgs("task-1"));
   Py_XDECREF(result);
   // The context stays set until it is cleared. The queued work runs after this point and must
   // finish without it.
   PyNarwen_SetRequestContext(nullptr);
   std::vector<Halvek::Service::CaptureLogSink::Line> lines = log->Find("[PyAddDisks] disks:");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].opId, "op-42");
   EXPECT_EQ(lines[0].level, 6);
   // The operation id lasts only for the call; the thread is back to none afterwards.
   EXPECT_EQ(Halvek::Service::GetOpId(), "");
   RunAll();
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask("task-1").state, Mosk::kTaskSuccess);
}

TEST_F(ModuleFixture, ASecondInitialisationReusesTheSingletons) {
   // Plain pointers are enough to compare identity, since the globals keep both objects alive
   // across the second start-up.
   Nerra::QuarnSystemProvider* provider = quarnSystemProvider.GetPtr();
   QuarnSystemExImpl* object = quarnSystemExObject.GetPtr();
   PyObject* again = StartProviderModule();
   ASSERT_NE(again, nullptr);
   EXPECT_EQ(quarnSystemProvider.GetPtr(), provider);
   EXPECT_EQ(quarnSystemExObject.GetPtr(), object);
   Py_DECREF(again);
}

// This test does without the fixture because the application has to exist before the module
// starts. With the fixture, the module makes the application itself and appInitializedHere is
// true.
TEST(ModuleWithApplication, AnApplicationThatExistsIsLeftAlone) {
   SimDiskHost host;
   Sim::SetSetting("halvek.threadPool.mode", "manual");
   Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
   Py_Initialize();
   PyObject* module = StartProviderModule();
   ASSERT_NE(module, nullptr);
   EXPECT_FALSE(appInitializedHere);
   ProviderModuleCleanup();
   // The cleanup shuts down only an application that the module made. This one belongs to the
   // test, which ends it below.
   EXPECT_TRUE(Halvek::Service::IsAppInitialized());
   // The module reference has to be released while the interpreter is still running, so this comes
   // before Py_FinalizeEx.
   Py_DECREF(module);
   Halvek::Service::ShutdownApp();
   Py_FinalizeEx();
   ResetModuleProcessState();
}

TEST_F(ModuleFixture, TheDiskQueryLeavesTheBlockingBracketAndHoldsTheInterpreterLockAgain) {
   PyObject* result = Call("QueryDisksForQuarn", Py_BuildValue("([s])", "h0"));
   ASSERT_NE(result, nullptr) << TakeErrorText();
   EXPECT_EQ(PyList_Check(result) || PySequence_Check(result), 1);
   // PyGILState_Check gives 1 only if this thread holds the lock. Returning without it would make
   // the Py_DECREF below invalid.
   EXPECT_EQ(PyGILState_Check(), 1);
   // A count of 0 shows that the blocking section was left as often as it was entered.
   EXPECT_EQ(pool->GetBlockingCount(), 0);
   EXPECT_EQ(Quarn::PyQuarnMOProviderUtil::apiCallCounters[6].load(), 1);
   EXPECT_EQ(Lines("[PyQueryDisksForQuarn] diskNames:"), 1u);
   Py_DECREF(result);
}

} // namespace
} // namespace QuarnTest
