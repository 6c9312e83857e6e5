#include "mosk/HostDaemon.h"

#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/LogSink.h"

#include "moskapi/MoskServices.h"
#include "ostra/host-storage.h"
#include "ostra/tasks.h"
#include "pynarwen/SoapConnection.h"
#include "sim/SimHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace {

using Mosk::HostDaemon;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives each test a clean daemon, a fresh connection and a request context whose realUser value
// the tests look for in the recorded calls.
class HostDaemonTest : public ::testing::Test {
protected:
   void SetUp() override {
      Sim::ClearSettings();
      // Comes before the connect: the first Get() in the process registers the endpoint that the
      // connection needs, and the reset drops what an earlier test left in the shared daemon.
      HostDaemon::Get().Reset();
      connection = PyNarwen::SoapConnection::ConnectToLocalOstraService(nullptr, HostDaemon::kPort);
      context = new Brask::RequestContext();
      context->SetValue("realUser", "quarnmgmtd");
   }

   // Addresses the manager by the same id that the daemon's own manager object is built with.
   Halvek::Ref<Mosk::NerraManager> NerraStub() {
      Brask::ManagedObjectType* type = Brask::GetMoType<Mosk::NerraManager>();
      Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef(type->GetName(), HostDaemon::kNerraManagerId);
      return Halvek::RefCast<Mosk::NerraManager>(
         type->CreateStub(ref.GetPtr(), connection->GetStubAdapter(), context.GetPtr()));
   }

   // A stub of the daemon object `id` of type T on the test's connection.
   template <typename T>
   Halvek::Ref<T> Stub(const std::string& id) {
      // The id is not checked here. A stub for an unknown object is made all the same, and the
      // not-found fault comes only with a call, as with "ds-9" below.
      Brask::ManagedObjectType* type = Brask::GetMoType<T>();
      Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef(type->GetName(), id);
      return Halvek::RefCast<T>(type->CreateStub(ref.GetPtr(), connection->GetStubAdapter(), context.GetPtr()));
   }

   // Narrowed to the stub class because the tests use its Start... methods, which take a
   // completion and hand back an item.
   Halvek::Ref<Ostra::TaskStub> TaskStub(const std::string& id) {
      return Halvek::RefCast<Ostra::TaskStub>(Stub<Ostra::Task>(id));
   }

   // An application whose pool runs only what the test lets run; the test shuts it down.
   static Halvek::System::ThreadPool* StartManualApp() {
      // Set before InitApp, so that the application comes up with a manual pool. SetUp clears the
      // setting again for the next test.
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      return Halvek::Service::GetApp()->GetThreadPool();
   }

   // Calls a task method by wire name, as a task stub does.
   Halvek::Ref<Brask::Any> CallTask(const std::string& id, const char* name, std::vector<Halvek::Ref<Brask::Any>> args) {
      // The task's info is a property while its other calls are methods, so the ManagedMethod
      // below gets either the property record or the method record, and null for the other.
      static const Brask::PropertyInfo kInfo = {&gOstraTaskInfoTypeInfo, 0, "info", nullptr, nullptr};
      Brask::MethodInfo record = {};
      // The record is handed on by pointer; as a local it lives until Invoke has returned.
      record.name = name;
      record.wsdlName = name;
      Brask::ManagedMethod method(Brask::GetMoType<Ostra::Task>(), 0, std::string(name) == "info" ? nullptr : &record,
                                  std::string(name) == "info" ? &kInfo : nullptr);
      Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef("ostra.Task", id);
      Halvek::Ref<Brask::Any> result;
      connection->GetStubAdapter()->Invoke(ref.GetPtr(), &method, args, result, context.GetPtr());
      return result;
   }

   // A completion that notes "<what> answered" or "<what> failed: <message>".
   static Brask::InvokeCompletion Outcome(std::vector<std::string>& outcomes, const char* what) {
      // Holds the list by reference, so the list must outlive every call that could still be
      // answered. It takes no lock, so it suits the manual pool, where answers come on the test's
      // own thread.
      return [&outcomes, what](Halvek::System::ScheduledItem* item, Halvek::Exception* e, Brask::Any*) {
         outcomes.push_back(std::string(what) + (e != nullptr    ? " failed: " + e->GetMessage()
                                                 : item != nullptr ? " answered"
                                                                   : " answered without its item"));
      };
   }

   // Each read uses up one scripted state, so calling this twice may give two different values.
   int ReadState(const std::string& id) {
      return Brask::Narrow<Ostra::TaskInfo>(CallTask(id, "info", {}).GetPtr())->state;
   }

   // Stubs are bound to the connection they were made from. Tests that close it and go on open a
   // new one here and make new stubs.
   Halvek::Ref<PyNarwen::SoapConnection> connection;
   Halvek::Ref<Brask::RequestContext> context;
};

// Calls are recorded in the order made, under their wire names, with the object's id, the
// arguments and the context's values.
TEST_F(HostDaemonTest, RecordsNerraManagerCallsWithArgumentsAndContext) {
   Halvek::Ref<Brask::Any> value = new Brask::Primitive<std::string>("v");
   NerraStub()->UpdateQuarnProperty("vm.objectMonitor.init", nullptr);
   NerraStub()->RefreshQuarnDatastore(value.GetPtr());
   auto calls = HostDaemon::Get().GetCalls();
   ASSERT_EQ(calls.size(), 2u);
   EXPECT_EQ(calls[0].method, "updateQuarnProperty");
   EXPECT_EQ(calls[0].id, "ha-internalsvc-nerramgr");
   ASSERT_EQ(calls[0].args.size(), 2u);
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<std::string>>(calls[0].args[0].GetPtr())->GetValue(),
             "vm.objectMonitor.init");
   // A null argument keeps its place in the record, so the count above is 2 and not 1.
   EXPECT_EQ(calls[0].args[1], nullptr);
   EXPECT_EQ(calls[0].context.at("realUser"), "quarnmgmtd");
   ASSERT_EQ(calls[1].args.size(), 1u);
   EXPECT_EQ(calls[1].args[0], value);
}

// With a count of 2, the first two calls raise the armed fault and the third goes through. Failed
// calls are recorded too, which makes 3 in all.
TEST_F(HostDaemonTest, FailsAMethodTheGivenNumberOfTimes) {
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   fault->invalidProperty = std::string("property");
   HostDaemon::Get().FailMethod("refreshQuarnDatastore", fault.GetPtr(), 2);
   for (int i = 0; i < 2; ++i) {
      try {
         NerraStub()->RefreshQuarnDatastore(nullptr);
         // FAIL() returns from the test, so a missing fault ends it here instead of letting the
         // loop go on.
         FAIL() << "no fault";
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         EXPECT_EQ(e.GetFault()->invalidProperty.GetValue(), "property");
      }
   }
   EXPECT_NO_THROW(NerraStub()->RefreshQuarnDatastore(nullptr));
   EXPECT_EQ(HostDaemon::Get().GetCalls("refreshQuarnDatastore").size(), 3u);
}

TEST_F(HostDaemonTest, SimulatedHostSwitchRaisesSystemError) {
   // The value "1" makes one call fail: the second call below goes through without the setting
   // being cleared. The companion setting supplies the fault's reason.
   Sim::SetSetting("mosk.updateQuarnProperty", "1");
   Sim::SetSetting("mosk.updateQuarnProperty.message", "daemon busy");
   try {
      NerraStub()->UpdateQuarnProperty("config", nullptr);
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(e.GetFault()->reason, "daemon busy");
   }
   EXPECT_NO_THROW(NerraStub()->UpdateQuarnProperty("config", nullptr));
}

TEST_F(HostDaemonTest, KeepsTasksThatTestsScriptAndRead) {
   HostDaemon::Get().AddTask("task-1");
   HostDaemon::Get().ScriptTaskStates("task-1", {Mosk::kTaskQueued, Mosk::kTaskRunning, Mosk::kTaskSuccess});
   EXPECT_EQ(ReadState("task-1"), 0);
   EXPECT_EQ(ReadState("task-1"), 1);
   EXPECT_EQ(ReadState("task-1"), 2);
   // The script is down to its last state, 2, which stays for any further read.
   EXPECT_EQ(ReadState("task-1"), 2);

   CallTask("task-1", "updateProgress", {new Brask::Primitive<int>(40)});
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   CallTask("task-1", "setTaskState", {new Brask::Primitive<int>(3), new Brask::Primitive<std::string>(""), fault});
   // Read through GetTask and not by an info call: the 2 left in the script would be copied over
   // the 3 just set.
   Mosk::TaskRecord record = HostDaemon::Get().GetTask("task-1");
   EXPECT_EQ(record.progress.GetValue(), 40);
   EXPECT_EQ(record.state, 3);
   EXPECT_EQ(record.fault, fault);
   CallTask("task-1", "cancelTask", {});
   EXPECT_TRUE(HostDaemon::Get().GetTask("task-1").cancelled);

   HostDaemon::Get().RemoveTask("task-1");
   // A call on a removed task gets the fault a client would see, unlike GetTask, which throws an
   // argument exception to the test.
   EXPECT_THROW(ReadState("task-1"), Brask::Fault::ManagedObjectNotFound::Exception);
}

// Separates sending from serving. With a manual pool each started call is in the call record at
// once, but the task changes and the completions run only in RunPending.
TEST_F(HostDaemonTest, StartedCallsAreRecordedWhenSentAndAnsweredInOrderOnThePool) {
   Halvek::System::ThreadPool* pool = StartManualApp();
   HostDaemon::Get().AddTask("task-1");
   Halvek::Ref<Ostra::TaskStub> task = TaskStub("task-1");
   std::vector<std::string> outcomes;
   Brask::InvokeCompletion done = [&](Halvek::System::ScheduledItem*, Halvek::Exception* e, Brask::Any*) {
      outcomes.push_back(e == nullptr ? "answered" : e->GetMessage());
   };
   Halvek::Ref<Halvek::System::ScheduledItem> item;
   task->StartUpdateProgress(40, done, item);
   ASSERT_TRUE(item);
   EXPECT_FALSE(item->HasRun());
   EXPECT_EQ(HostDaemon::Get().GetCalls("updateProgress").size(), 1u);
   // The call is recorded but not yet served, so the task has no progress.
   EXPECT_FALSE(HostDaemon::Get().GetTask("task-1").progress.IsSet());

   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   HostDaemon::Get().FailMethod("setTaskState", fault.GetPtr());
   Halvek::Ref<Halvek::System::ScheduledItem> refused;
   // The armed fault does not come out of the starting call; it waits and reaches the completion.
   EXPECT_NO_THROW(task->StartSetTaskState(2, nullptr, nullptr, done, refused));
   // No such task was added, and removing an unknown id does nothing; it states that task-2 must
   // be unknown for the next call.
   HostDaemon::Get().RemoveTask("task-2");
   Halvek::Ref<Halvek::System::ScheduledItem> unknown;
   // Has an empty completion, so its not-found outcome is told to nobody. That is why two
   // outcomes, not three, are expected from three calls.
   TaskStub("task-2")->StartSetTaskDescription(new Brask::LocalizableMessage(), Brask::InvokeCompletion(), unknown);
   EXPECT_TRUE(outcomes.empty());

   pool->RunPending();
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_TRUE(item->HasRun());
   EXPECT_EQ(HostDaemon::Get().GetTask("task-1").progress.GetValue(), 40);
   // The refused setTaskState changed nothing, so the state AddTask gave by default is still
   // there.
   EXPECT_EQ(HostDaemon::Get().GetTask("task-1").state, Mosk::kTaskRunning);
   EXPECT_EQ(HostDaemon::Get().GetCalls("updateProgress").at(0).context.at("realUser"), "quarnmgmtd");
   // The refused call counts as made, like the failed ones in the direct calls above.
   EXPECT_EQ(HostDaemon::Get().GetCalls("setTaskState").size(), 1u);
   std::vector<std::string> order;
   for (const Mosk::RecordedCall& call : HostDaemon::Get().GetCalls()) {
      order.push_back(call.method);
   }
   EXPECT_EQ(order, (std::vector<std::string>{"updateProgress", "setTaskState", "setTaskDescription"}));
   ASSERT_EQ(outcomes.size(), 2u);
   EXPECT_EQ(outcomes[0], "answered");
   EXPECT_NE(outcomes[1], "answered");
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
   Halvek::Service::ShutdownApp();
}

// Disconnect serves and answers the calls still waiting, in the order they were started, without
// the pool running. A call withdrawn before that is neither served nor answered.
TEST_F(HostDaemonTest, ClosingTheConnectionAnswersTheStartedCallsStillHeldInOrder) {
   Halvek::System::ThreadPool* pool = StartManualApp();
   HostDaemon::Get().AddTask("task-1");
   Halvek::Ref<Ostra::TaskStub> task = TaskStub("task-1");
   std::vector<std::string> outcomes;
   Halvek::Ref<Halvek::System::ScheduledItem> progress, cancelled, success;
   task->StartUpdateProgress(100, Outcome(outcomes, "progress"), progress);
   task->StartSetTaskDescription(new Brask::LocalizableMessage(), Outcome(outcomes, "description"), cancelled);
   // True means the call was withdrawn in time, so its completion must not run and the description
   // must stay unset.
   EXPECT_TRUE(cancelled->Cancel());
   task->StartSetTaskState(Mosk::kTaskSuccess, nullptr, nullptr, Outcome(outcomes, "state"), success);

   connection->Disconnect();
   // Read straight after Disconnect and before RunPending, so these answers can only have come
   // from the close.
   EXPECT_EQ(outcomes, (std::vector<std::string>{"progress answered", "state answered"}));
   EXPECT_EQ(HostDaemon::Get().GetTask("task-1").state, Mosk::kTaskSuccess);
   EXPECT_EQ(HostDaemon::Get().GetTask("task-1").progress.GetValue(), 100);
   EXPECT_FALSE(HostDaemon::Get().GetTask("task-1").description);
   // The pool's items, run or dropped later, answer nothing twice.
   pool->RunPending();
   EXPECT_EQ(outcomes.size(), 2u);
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
   Halvek::Service::ShutdownApp();
}

// Checks that no call is lost between a pool that stops and a connection that closes: whatever the
// pool did not answer before its shutdown, the close must, and nothing is answered twice or out of
// order.
TEST_F(HostDaemonTest, APoolShutDownBeforeTheCloseDropsOnlyTheCallsTheirCallersWithdrew) {
   // On real threads the pool fires some answers before its shutdown and cancels the timers of
   // the others; over the rounds the shutdown catches answers not fired yet.
   constexpr int kRounds = 30;
   for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      HostDaemon::Get().Reset();
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      Halvek::System::ThreadPool* pool = Halvek::Service::GetApp()->GetThreadPool();
      // A manual pool would answer nothing by itself, and the race this test is about would not
      // take place.
      ASSERT_FALSE(pool->IsManual());
      HostDaemon::Get().AddTask("task-1");
      Halvek::Ref<Ostra::TaskStub> task = TaskStub("task-1");
      // Completions may run on the pool's threads while the test thread starts further calls, so
      // the list of outcomes needs its own lock.
      std::mutex lock;
      std::vector<std::string> outcomes;
      auto outcome = [&](const char* what) {
         return Brask::InvokeCompletion([&, what](Halvek::System::ScheduledItem*, Halvek::Exception* e, Brask::Any*) {
            std::lock_guard<std::mutex> guard(lock);
            outcomes.push_back(std::string(what) + (e == nullptr ? "" : " failed"));
         });
      };
      // Built up in the order the calls are started, which is also the order their answers must
      // come in.
      std::vector<std::string> expected{"progress"};
      Halvek::Ref<Halvek::System::ScheduledItem> progress, withdrawn, success;
      task->StartUpdateProgress(100, outcome("progress"), progress);
      task->StartSetTaskDescription(new Brask::LocalizableMessage(), outcome("description"), withdrawn);
      // Cancel may win or lose against the pool, and both are right. Its return value decides
      // whether this round expects an answer for the description.
      if (!withdrawn->Cancel()) {
         expected.push_back("description");  // answered before it could be withdrawn
      }
      task->StartSetTaskState(Mosk::kTaskSuccess, nullptr, nullptr, outcome("success"), success);
      expected.push_back("success");
      // Must come before the Disconnect. From here on the pool fires no more answers, so those
      // left over fall to the close.
      pool->Shutdown();

      connection->Disconnect();
      {
         std::lock_guard<std::mutex> guard(lock);
         EXPECT_EQ(outcomes, expected);
      }
      EXPECT_EQ(HostDaemon::Get().GetTask("task-1").progress.GetValue(), 100);
      EXPECT_EQ(HostDaemon::Get().GetTask("task-1").state, Mosk::kTaskSuccess);
      Halvek::Service::ShutdownApp();
      // The old connection is closed, so the next round needs a new one; its stub is made from
      // this.
      connection = PyNarwen::SoapConnection::ConnectToLocalOstraService(nullptr, HostDaemon::kPort);
   }
}

// A waiting call must see the effect of the calls started before it on the same connection, so the
// daemon serves those first, even though the manual pool has run nothing yet.
TEST_F(HostDaemonTest, AWaitingCallIsAnsweredAfterTheStartedCallsMadeBeforeItOnTheConnection) {
   Halvek::System::ThreadPool* pool = StartManualApp();
   HostDaemon::Get().AddTask("task-1");
   Halvek::Ref<Ostra::TaskStub> task = TaskStub("task-1");
   std::vector<std::string> outcomes;
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = "refused";
   Halvek::Ref<Halvek::System::ScheduledItem> failed, withdrawn;
   task->StartSetTaskState(Mosk::kTaskError, new Brask::Primitive<std::string>(""), fault.GetPtr(),
                           Outcome(outcomes, "state"), failed);
   task->StartUpdateProgress(100, Outcome(outcomes, "progress"), withdrawn);
   EXPECT_TRUE(withdrawn->Cancel());

   Halvek::Ref<Ostra::TaskInfo> info;
   // No RunPending before this: the call itself brings about the answer to the setTaskState held
   // ahead of it, and the state and error read back below prove the order.
   task->GetInfo(info);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->state, Mosk::kTaskError);
   ASSERT_TRUE(info->error);
   EXPECT_EQ(Brask::Narrow<Brask::Fault::SystemError>(info->error.GetPtr())->reason, "refused");
   // The withdrawn update was skipped and not served on the way, so progress is unset and only one
   // outcome is listed.
   EXPECT_FALSE(info->progress.IsSet());
   EXPECT_EQ(outcomes, (std::vector<std::string>{"state answered"}));
   EXPECT_TRUE(failed->HasRun());

   pool->RunPending();
   // The pool's item for the state call is still run or dropped here, but must not answer it a
   // second time.
   EXPECT_EQ(outcomes.size(), 1u);
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
   Halvek::Service::ShutdownApp();
}

// An answer the daemon cannot copy: serving it fails with a plain std:: exception.
class UncopyableAnswer : public Brask::Primitive<std::string> {
public:
   // A scripted answer is copied when it is served, so the throw comes inside the daemon's serving
   // and not in the test's SetAnswer.
   Brask::Any* _Clone() const override { throw std::runtime_error("answer lost"); }
};

// Four calls are held: one whose serving throws, two whose completions throw (a std:: exception
// and a Halvek one), and a good one last. Each failure must stay with its own call, so the last is
// still answered. This is checked for both ways of answering, by the pool and by the close.
TEST_F(HostDaemonTest, EachHeldCallIsAnsweredOnItsOwnWhenServingOrItsCompletionFails) {
   enum class AnsweredBy { kPool, kClose };
   for (const AnsweredBy by : {AnsweredBy::kPool, AnsweredBy::kClose}) {
      SCOPED_TRACE(by == AnsweredBy::kPool ? "answered by the pool" : "answered by the close");
      HostDaemon::Get().Reset();
      // Each round has its own sink, taken off at the end, so the counts of 1 below hold for that
      // round alone.
      Halvek::Ref<Halvek::Service::CaptureLogSink> log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
      Halvek::System::ThreadPool* pool = StartManualApp();
      HostDaemon::Get().AddTask("task-1");
      // The id must be one of the daemon's host objects; an unknown one would give a not-found
      // fault and not the failed copy wanted here.
      HostDaemon::Get().SetAnswer("storageSystem", "info", new UncopyableAnswer());
      Halvek::Ref<Ostra::TaskStub> task = TaskStub("task-1");
      std::vector<std::string> outcomes;

      const Brask::PropertyInfo record = {&Brask::gStringTypeInfo, 0, "info", nullptr, nullptr};
      Brask::ManagedMethod info(Brask::GetMoType<Ostra::Host::StorageSystem>(), 0, nullptr, &record);
      Halvek::Ref<Brask::MoRef> storage = new Brask::MoRef("ostra.host.StorageSystem", "storageSystem");
      std::vector<Halvek::Ref<Brask::Any>> none;
      Halvek::Ref<Halvek::System::ScheduledItem> unserved, progress, description, success;
      connection->GetStubAdapter()->StartInvoke(storage.GetPtr(), &info, none, Outcome(outcomes, "info"), unserved,
                                                context.GetPtr());
      // The completion throws after the call has been served, so the progress of 50 is kept all
      // the same, as is the description of the next call.
      task->StartUpdateProgress(
         50, [](Halvek::System::ScheduledItem*, Halvek::Exception*, Brask::Any*) { throw std::runtime_error("boom"); },
         progress);
      task->StartSetTaskDescription(
         new Brask::LocalizableMessage(),
         [](Halvek::System::ScheduledItem*, Halvek::Exception*, Brask::Any*) { throw Halvek::Exception("bang"); },
         description);
      task->StartSetTaskState(Mosk::kTaskSuccess, nullptr, nullptr, Outcome(outcomes, "state"), success);

      if (by == AnsweredBy::kPool) {
         pool->RunPending();
      } else {
         EXPECT_NO_THROW(connection->Disconnect());
      }
      // What the daemon failed to serve is answered as its system error.
      EXPECT_THAT(outcomes, ElementsAre(AllOf(StartsWith("info failed: (trisk.fault.SystemError)"),
                                              HasSubstr("reason = \"answer lost\"")),
                                        "state answered"));
      const Mosk::TaskRecord kept = HostDaemon::Get().GetTask("task-1");
      EXPECT_EQ(kept.progress.GetValue(), 50);
      EXPECT_TRUE(kept.description);
      EXPECT_EQ(kept.state, Mosk::kTaskSuccess);
      EXPECT_EQ(log->Find("The host daemon failed to serve storageSystem info: answer lost").size(), 1u);
      EXPECT_EQ(log->Find("The completion of task-1 updateProgress failed: boom").size(), 1u);
      EXPECT_EQ(log->Find("The completion of task-1 setTaskDescription failed: bang").size(), 1u);
      // Needed for the round answered by the close, where the pool still holds its items. In the
      // other round nothing is left to run.
      pool->RunPending();
      EXPECT_EQ(outcomes.size(), 2u);
      EXPECT_TRUE(pool->GetEscapedExceptions().empty());
      Halvek::Service::ShutdownApp();
      Halvek::Service::RemoveLogSink(log.GetPtr());
      connection = PyNarwen::SoapConnection::ConnectToLocalOstraService(nullptr, HostDaemon::kPort);
   }
}

// No application is started here, so there is no pool to wait for: the item has already run and
// the task is cancelled when the starting call returns.
TEST_F(HostDaemonTest, StartedCallsWithoutAPoolAreAnsweredAtOnce) {
   HostDaemon::Get().AddTask("task-1");
   Halvek::Ref<Halvek::System::ScheduledItem> item;
   TaskStub("task-1")->StartCancelTask(Brask::InvokeCompletion(), item);
   EXPECT_TRUE(item->HasRun());
   EXPECT_TRUE(HostDaemon::Get().GetTask("task-1").cancelled);
}

// Known host objects such as "storageSystem" give the answer scripted for their id and method
// name. An id the daemon does not know raises the not-found fault, although the type and method
// are the same.
TEST_F(HostDaemonTest, HostObjectsAnswerWhatTestsScriptAndUnknownObjectsAreNotFound) {
   Halvek::Ref<Brask::Any> answer = new Brask::Primitive<std::string>("ok");
   HostDaemon::Get().SetAnswer("storageSystem", "info", answer.GetPtr());
   const Brask::PropertyInfo record = {&Brask::gStringTypeInfo, 0, "info", nullptr, nullptr};
   Brask::ManagedMethod method(Brask::GetMoType<Ostra::Host::StorageSystem>(), 0, nullptr, &record);
   std::vector<Halvek::Ref<Brask::Any>> args;
   Halvek::Ref<Brask::Any> result;
   Halvek::Ref<Brask::MoRef> storage = new Brask::MoRef("ostra.host.StorageSystem", "storageSystem");
   connection->GetStubAdapter()->Invoke(storage.GetPtr(), &method, args, result, context.GetPtr());
   // Compared by value, because the daemon hands out a copy of the scripted answer.
   EXPECT_TRUE(answer->_IsEqual(result.GetPtr(), false));
   Halvek::Ref<Brask::MoRef> other = new Brask::MoRef("ostra.host.StorageSystem", "elsewhere");
   EXPECT_THROW(connection->GetStubAdapter()->Invoke(other.GetPtr(), &method, args, result, context.GetPtr()),
                Brask::Fault::ManagedObjectNotFound::Exception);
}

TEST_F(HostDaemonTest, RefusesConnectionsWhileNotServing) {
   HostDaemon::Get().StopServing();
   EXPECT_THROW(PyNarwen::SoapConnection::ConnectToLocalOstraService(nullptr, HostDaemon::kPort),
                PyNarwen::ConnectionException);
   // The daemon is shared by all tests and Reset does not register it again, so without this line
   // the connect in the next SetUp would be refused.
   HostDaemon::Get().StartServing();
   EXPECT_NO_THROW(PyNarwen::SoapConnection::ConnectToLocalOstraService(nullptr, HostDaemon::kPort));
}

} // namespace

namespace {

// The ids are added as b, then a, so a list sorted by id, as the map of tasks is, would fail the
// checks below.
TEST_F(HostDaemonTest, TheTaskManagerNamesItsTasksInOrderAndTasksCarryTheirDescriptionKeys) {
   HostDaemon::Get().AddTask("task-b", Mosk::kTaskRunning, "HostSystem.enterMaintenanceMode");
   HostDaemon::Get().AddTask("task-a");
   Halvek::Ref<Ostra::TaskManager> manager = Stub<Ostra::TaskManager>("ha-taskmgr");
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> recent;
   manager->GetRecentTask(recent);
   ASSERT_TRUE(recent);
   ASSERT_EQ(recent->GetLength(), 2u);
   EXPECT_EQ((*recent)[0]->GetId(), "task-b");
   EXPECT_EQ((*recent)[1]->GetId(), "task-a");
   EXPECT_EQ(Brask::Narrow<Ostra::TaskInfo>(CallTask("task-b", "info", {}).GetPtr())->descriptionKey,
             "HostSystem.enterMaintenanceMode");
   EXPECT_EQ(Brask::Narrow<Ostra::TaskInfo>(CallTask("task-a", "info", {}).GetPtr())->descriptionKey, "");

   // A scripted answer wins.
   HostDaemon::Get().SetAnswer("ha-taskmgr", "recentTask", new Brask::DataArray<Brask::MoRef>());
   manager->GetRecentTask(recent);
   // Takes null as well as an empty array, so the test does not depend on which of the two the
   // stub returns for an empty list.
   EXPECT_TRUE(!recent || recent->GetLength() == 0u);
}

} // namespace

namespace {

// Follows the datastores from SetDatastores to the client: the list gives references only, and
// name and type come from a second call on each datastore. Notifications have no reply to check,
// so they are looked up in the call record.
TEST_F(HostDaemonTest, TheDatastoreSystemListsTheHostsDatastoresWithTheirTypesAndRecordsNotifications) {
   HostDaemon::Get().SetDatastores({{"ds-1", "quarnDatastore", "quarn"}, {"ds-2", "local", "lfs"}});
   Halvek::Ref<Ostra::Host::DatastoreSystem> system = Stub<Ostra::Host::DatastoreSystem>("ha-datastoresystem");
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> datastores;
   system->GetDatastore(datastores);
   ASSERT_TRUE(datastores);
   ASSERT_EQ(datastores->GetLength(), 2u);
   EXPECT_EQ((*datastores)[1]->GetId(), "ds-2");

   Halvek::Ref<Ostra::Datastore::Summary> summary;
   Stub<Ostra::Datastore>("ds-1")->GetSummary(summary);
   ASSERT_TRUE(summary);
   EXPECT_EQ(summary->type, "quarn");
   EXPECT_EQ(summary->name, "quarnDatastore");
   // An id outside the list gives a not-found fault, not an empty summary.
   EXPECT_THROW(Stub<Ostra::Datastore>("ds-9")->GetSummary(summary), Brask::Fault::ManagedObjectNotFound::Exception);

   system->NotifyDatastoreUnmount("PreUnmount", datastores.GetPtr());
   const auto calls = HostDaemon::Get().GetCalls("notifyDatastoreUnmount");
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(calls[0].id, "ha-datastoresystem");
   EXPECT_EQ(calls[0].context.at("realUser"), "quarnmgmtd");
   ASSERT_EQ(calls[0].args.size(), 2u);
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<std::string>>(calls[0].args[0].GetPtr())->GetValue(), "PreUnmount");
   // Compared by content, so the test does not rely on the record holding the very same array.
   EXPECT_TRUE(datastores->_IsEqual(calls[0].args[1].GetPtr(), false));

   // A reset forgets the datastores.
   HostDaemon::Get().Reset();
   // The stub made before the reset still works, since Reset drops the daemon's data but not its
   // registration or the connection.
   system->GetDatastore(datastores);
   EXPECT_TRUE(!datastores || datastores->GetLength() == 0u);
}

} // namespace
