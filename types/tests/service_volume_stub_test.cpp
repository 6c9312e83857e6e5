// Stubs and dispatchers of the service and volume managed types, on the library's own classes.
#include "quarnmgmt-types/ostra/ostra.h"
#include "quarnmgmt-types/wexo/wexo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Records every invocation a stub sends and answers with `reply`.
class RecordingAdapter : public Brask::StubAdapter {
public:
   // The argument vector is held by value, so a test can still inspect the arguments after the
   // stub call has returned and its own vector is gone.
   struct Sent {
      Brask::ManagedMethod* method;
      std::vector<Halvek::Ref<Brask::Any>> args;
   };

   // Stands in for the transport: nothing is sent anywhere, and the stub gets its result straight
   // from `reply`. The object reference and the request context are ignored, so no test here can
   // check them.
   void Invoke(Brask::MoRef*, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext*) override {
      sent.push_back({method, args});
      // The reply is read at the moment of the call, so a test must set it before calling the
      // stub. It is not used up: later calls get the same object until it is changed.
      result = reply;
   }

   std::vector<Sent> sent;
   // Left unset, it makes the stub see an empty result, which comes back as an unset Optional or a
   // null task reference.
   Halvek::Ref<Brask::Any> reply;
};

// The adapter comes in as a raw pointer, so each test keeps its own Ref to it and reads `sent`
// from there afterwards. The wire name is not derived from Stub; the caller has to pass the one
// that belongs to it.
template <typename Stub>
Halvek::Ref<Stub> MakeStub(const char* wire, RecordingAdapter* adapter) {
   return new Stub(new Brask::MoRef(wire, "obj-1"), adapter, new Brask::RequestContext());
}

// Expects exactly one recorded invocation, so call it after the first stub call and before any
// second one. A failing ASSERT returns from this helper only; the calling test goes on.
void ExpectSent(const RecordingAdapter& adapter, Brask::ManagedMethod* const* methodObjects, int number,
                const char* name, std::size_t argCount) {
   ASSERT_EQ(adapter.sent.size(), 1u);
   const RecordingAdapter::Sent& s = adapter.sent[0];
   ASSERT_NE(s.method, nullptr);
   // Compares addresses: the stub must send the very object in the method table, not an equal one.
   // The index and name checks then tie that table slot to the expected operation, for example
   // slot 28 to "quarnNimbrelRunDaemon".
   EXPECT_EQ(s.method, methodObjects[number]);
   EXPECT_EQ(s.method->GetIndex(), number);
   EXPECT_STREQ(s.method->GetName(), name);
   EXPECT_EQ(s.args.size(), argCount);
}

TEST(ServiceVolumeStubTest, PhoneHomeRunDaemonSendsEntry28) {
   Halvek::Ref<RecordingAdapter> adapter = new RecordingAdapter();
   Halvek::Ref<Ostra::QuarnPhoneHomeSystemStub> stub =
      MakeStub<Ostra::QuarnPhoneHomeSystemStub>("ostra.QuarnPhoneHomeSystem", adapter.GetPtr());
   // No reply is set yet, so this covers the empty result, which must arrive as an unset Optional.
   EXPECT_FALSE(stub->QuarnNimbrelRunDaemon().IsSet());
   ExpectSent(*adapter, gOstraQuarnPhoneHomeSystemMethodObjects, 28, "quarnNimbrelRunDaemon", 0);
   // The second call goes through the same stub with a boxed string as reply. It comes after
   // ExpectSent because it brings the recorded invocations to two.
   adapter->reply = new Brask::Primitive<std::string>("started");
   Halvek::Optional<std::string> answer = stub->QuarnNimbrelRunDaemon();
   ASSERT_TRUE(answer.IsSet());
   EXPECT_EQ(answer.GetValue(), "started");
}

TEST(ServiceVolumeStubTest, UpgradePreflightAsyncCheckSendsEntry4WithItsThreeArguments) {
   Halvek::Ref<RecordingAdapter> adapter = new RecordingAdapter();
   adapter->reply = new Brask::MoRef("ostra.Task", "task-9");
   Halvek::Ref<Ostra::QuarnUpgradeSystemExStub> stub =
      MakeStub<Ostra::QuarnUpgradeSystemExStub>("ostra.QuarnUpgradeSystemEx", adapter.GetPtr());
   Halvek::Ref<Brask::MoRef> cluster = new Brask::MoRef("ostra.ClusterComputeResource", "c-1");
   Halvek::Ref<Brask::MoRef> task;
   // The unset Optional and the null pointer must keep their places in the argument list. Three
   // arguments are therefore sent: the cluster, then two empty references.
   stub->PerformUpgradePreflightAsyncCheck(cluster.GetPtr(), Halvek::Optional<bool>(), nullptr, task);
   ExpectSent(*adapter, gOstraQuarnUpgradeSystemExMethodObjects, 4, "performUpgradePreflightAsyncCheck", 3);
   EXPECT_EQ(adapter->sent[0].args[0].GetPtr(), cluster.GetPtr());
   EXPECT_FALSE(adapter->sent[0].args[1]);
   EXPECT_FALSE(adapter->sent[0].args[2]);
   ASSERT_TRUE(task);
   EXPECT_EQ(task->GetId(), "task-9");
   EXPECT_EQ(adapter->sent[0].method->GetMethodInfo()->isTask, 1);
}

// Serves the two operations under test; anything else would go out through the stub and be seen.
class PhoneHomeServer : public Ostra::QuarnPhoneHomeSystemStub {
public:
   // The stub base needs an adapter, but the overridden operations never use it. If the dispatcher
   // picked an operation not overridden here, the call would be recorded there, which is why the
   // test ends by checking that `sent` is empty.
   explicit PhoneHomeServer(RecordingAdapter* unused)
      : Ostra::QuarnPhoneHomeSystemStub(new Brask::MoRef("ostra.QuarnPhoneHomeSystem", "server"), unused,
                                        new Brask::RequestContext()) {}
   std::string QueryQRXServiceDomainType() override {
      called.push_back("QueryQRXServiceDomainType");
      return "domain-a";
   }
   // Records its arguments in the call text, so one string comparison checks the operation, the
   // argument order and the unboxing.
   Halvek::Optional<std::string> QueryQuarnHostZephData(Brask::MoRef* cluster, const std::string& pathSpec) override {
      called.push_back("QueryQuarnHostZephData " + cluster->GetId() + " " + pathSpec);
      // An unset Optional is returned on purpose, to see the dispatcher turn it into an empty
      // result.
      return Halvek::Optional<std::string>();
   }
   std::vector<std::string> called;
};

TEST(ServiceVolumeStubTest, PhoneHomeDispatcherCallsTheOperationOfTheNumber) {
   Halvek::Ref<RecordingAdapter> unused = new RecordingAdapter();
   Halvek::Ref<PhoneHomeServer> server = new PhoneHomeServer(unused.GetPtr());
   Brask::ManagedObjectType* type = Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>();
   std::vector<Halvek::Ref<Brask::Any>> none;
   Halvek::Ref<Brask::Any> result;
   type->Dispatch(server.GetPtr(), 12, none, result);
   ASSERT_EQ(server->called, std::vector<std::string>{"QueryQRXServiceDomainType"});
   ASSERT_TRUE(result);
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<std::string>>(result.GetPtr())->GetValue(), "domain-a");

   // The order follows the parameters of QueryQuarnHostZephData: the reference becomes `cluster`
   // and the boxed string becomes `pathSpec`.
   std::vector<Halvek::Ref<Brask::Any>> args = {new Brask::MoRef("ostra.ClusterComputeResource", "c-2"),
                                                new Brask::Primitive<std::string>("/zeph/a")};
   // `result` still holds the boxed "domain-a" from the first dispatch, so the check for an empty
   // result also proves that the dispatcher overwrites the old value.
   type->Dispatch(server.GetPtr(), 25, args, result);
   ASSERT_EQ(server->called.size(), 2u);
   EXPECT_EQ(server->called[1], "QueryQuarnHostZephData c-2 /zeph/a");
   EXPECT_FALSE(result);
   EXPECT_TRUE(unused->sent.empty());
}

TEST(ServiceVolumeStubTest, PhoneHomeMethodsWithoutAResultHaveAnEmptyResultRecord) {
   Brask::ManagedObjectType* type = Brask::GetMoType<Ostra::QuarnPhoneHomeSystem>();
   // The lookup takes the capitalised WSDL names, while GetName gives the same names with a small
   // first letter, as in "quarnSetPhoneHomeResourceId" below.
   for (const char* wsdl : {"QuarnTriggerDiagnosticCollection", "QuarnSetPhoneHomeResourceId",
                            "QuarnResetLastHostBundleCollectionTime"}) {
      SCOPED_TRACE(wsdl);
      const Brask::ManagedMethod* m = type->FindMethodByWsdlName(wsdl);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->GetMethodInfo()->result.type, nullptr);
   }
   Halvek::Ref<RecordingAdapter> adapter = new RecordingAdapter();
   Halvek::Ref<Ostra::QuarnPhoneHomeSystemStub> stub =
      MakeStub<Ostra::QuarnPhoneHomeSystemStub>("ostra.QuarnPhoneHomeSystem", adapter.GetPtr());
   stub->QuarnSetPhoneHomeResourceId("res-1");
   ExpectSent(*adapter, gOstraQuarnPhoneHomeSystemMethodObjects, 21, "quarnSetPhoneHomeResourceId", 1);
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<std::string>>(adapter->sent[0].args[0].GetPtr())->GetValue(), "res-1");
}

TEST(ServiceVolumeStubTest, VolumeManagerDeleteSendsEntry13WithTheIdsAndTheSharedFlag) {
   Halvek::Ref<RecordingAdapter> adapter = new RecordingAdapter();
   Halvek::Ref<Ostra::Wexo::VolumeManagerStub> stub =
      MakeStub<Ostra::Wexo::VolumeManagerStub>("ostra.wexo.VolumeManager", adapter.GetPtr());
   // The array has no elements but still counts as one argument, so two are expected in all.
   Halvek::Ref<Brask::DataArray<Ostra::Wexo::VolumeId>> ids = new Brask::DataArray<Ostra::Wexo::VolumeId>();
   Halvek::Ref<Brask::MoRef> task;
   stub->Delete(ids.GetPtr(), true, task);
   ExpectSent(*adapter, gOstraWexoVolumeManagerMethodObjects, 13, "delete", 2);
   EXPECT_EQ(adapter->sent[0].args[0].GetPtr(), ids.GetPtr());
   // Compares with the shared true object by address, so a stub that boxed the flag in a new
   // Primitive would fail even with the right value.
   EXPECT_EQ(adapter->sent[0].args[1].GetPtr(), Brask::Primitive<bool>::Factory::sTrue);
   EXPECT_FALSE(task);
}

TEST(ServiceVolumeStubTest, VolumeManagerTriggerFullSyncSendsEntry8WithoutArguments) {
   Halvek::Ref<RecordingAdapter> adapter = new RecordingAdapter();
   Halvek::Ref<Ostra::Wexo::VolumeManagerStub> stub =
      MakeStub<Ostra::Wexo::VolumeManagerStub>("ostra.wexo.VolumeManager", adapter.GetPtr());
   stub->TriggerFullSync();
   ExpectSent(*adapter, gOstraWexoVolumeManagerMethodObjects, 8, "triggerFullSync", 0);
   EXPECT_EQ(adapter->sent[0].method->GetMethodInfo()->result.type, nullptr);
}

// Serves QueryAll and GetLastFullSyncTime.
class VolumeServer : public Ostra::Wexo::VolumeManagerStub {
public:
   explicit VolumeServer(RecordingAdapter* unused)
      : Ostra::Wexo::VolumeManagerStub(new Brask::MoRef("ostra.wexo.VolumeManager", "server"), unused,
                                       new Brask::RequestContext()) {}
   void QueryAll(Ostra::Wexo::QueryFilter* filter, Ostra::Wexo::QuerySelection* selection,
                 Halvek::Ref<Ostra::Wexo::QueryResult>& _result) override {
      // Keeps the pointers exactly as received, so the test can tell that the dispatcher passed on
      // the caller's own objects and not copies.
      seenFilter = filter;
      seenSelection = selection;
      _result = answer;
   }
   Halvek::System::DateTime GetLastFullSyncTime() override {
      ++syncTimeCalls;
      return Halvek::System::DateTime::FromUtcSeconds(1700000000);
   }
   Halvek::Ref<Ostra::Wexo::QueryFilter> seenFilter;
   Halvek::Ref<Ostra::Wexo::QuerySelection> seenSelection;
   Halvek::Ref<Ostra::Wexo::QueryResult> answer;
   int syncTimeCalls = 0;
};

TEST(ServiceVolumeStubTest, VolumeManagerDispatcherCallsQueryAllAndBoxesTheSyncTime) {
   Halvek::Ref<RecordingAdapter> unused = new RecordingAdapter();
   Halvek::Ref<VolumeServer> server = new VolumeServer(unused.GetPtr());
   server->answer = new Ostra::Wexo::QueryResult();
   Brask::ManagedObjectType* type = Brask::GetMoType<Ostra::Wexo::VolumeManager>();
   Halvek::Ref<Ostra::Wexo::QueryFilter> filter = new Ostra::Wexo::QueryFilter();
   Halvek::Ref<Ostra::Wexo::QuerySelection> selection = new Ostra::Wexo::QuerySelection();
   std::vector<Halvek::Ref<Brask::Any>> args = {filter.GetPtr(), selection.GetPtr()};
   Halvek::Ref<Brask::Any> result;
   type->Dispatch(server.GetPtr(), 12, args, result);
   EXPECT_EQ(server->seenFilter.GetPtr(), filter.GetPtr());
   EXPECT_EQ(server->seenSelection.GetPtr(), selection.GetPtr());
   // A data object comes back as the same pointer, with no wrapper around it. The time in the
   // second dispatch is a plain value and has to be boxed in a Primitive.
   EXPECT_EQ(result.GetPtr(), server->answer.GetPtr());

   std::vector<Halvek::Ref<Brask::Any>> none;
   // `result` is reused and holds the QueryResult until this call replaces it with the boxed time.
   type->Dispatch(server.GetPtr(), 5, none, result);
   EXPECT_EQ(server->syncTimeCalls, 1);
   ASSERT_TRUE(result);
   EXPECT_EQ(Brask::Narrow<Brask::Primitive<Halvek::System::DateTime>>(result.GetPtr())->GetValue().GetUtcTime(),
             Halvek::System::DateTime::FromUtcSeconds(1700000000).GetUtcTime());
   EXPECT_TRUE(unused->sent.empty());
}

TEST(ServiceVolumeStubTest, VolumeManagerSecondFlagIsClearOnSixMethods) {
   // Spelled as in MethodInfo::name, with a small first letter, because the loop compares the
   // strings exactly.
   const std::vector<std::string> clear = {"create", "attach", "updateVolumeMetadata", "query", "detach", "delete"};
   Brask::ManagedObjectType* type = Brask::GetMoType<Ostra::Wexo::VolumeManager>();
   // Fourteen methods mean numbers 0 to 13, so "delete" at 13 is the last. Adding a method to the
   // type breaks this check first, a reminder to decide whether its name belongs in `clear`.
   ASSERT_EQ(type->GetMethodCount(), 14);
   for (int i = 0; i < type->GetMethodCount(); ++i) {
      const Brask::MethodInfo* m = type->GetMethod(i)->GetMethodInfo();
      bool cleared = std::find(clear.begin(), clear.end(), m->name) != clear.end();
      // A listed method such as "delete" must have 0 here, and one that is not listed, such as
      // "triggerFullSync", must have 1.
      EXPECT_EQ(m->second, cleared ? 0 : 1) << m->name;
      // Holds for "delete" too, although its stub method hands back a task reference;
      // performUpgradePreflightAsyncCheck, by contrast, has isTask set to 1.
      EXPECT_EQ(m->isTask, 0) << m->name;
   }
}

} // namespace
