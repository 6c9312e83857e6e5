/*
 * Sends calls from a stub through a SOAP adapter and a local adapter to an object in the same
 * process, then checks what arrived and what came back. The fixture registers one implementation
 * as sample-1, and the stub reaches it by reference, so arguments, results and faults cross as XML
 * text. A test sets the answers on impl, calls stub, then reads the recorded arguments, the local
 * adapter's call list or the last request and response. The last test skips the stub and feeds
 * hand-written requests to the handler.
 */
#include "SoapTestSupport.h"

namespace {

using namespace SoapTest;
using Trisk::Fixture::SampleSystem;

// The server object: answers from what the test put in and records what it got.
class SampleSystemImpl : public Brask::ManagedObjectImpl, public SampleSystem {
public:
   explicit SampleSystemImpl(Brask::MoRef* ref) : Brask::ManagedObjectImpl(ref) {}

   void GetEntity(Ref<Brask::DataArray<Brask::MoRef>>& result) override {
      result = new Brask::DataArray<Brask::MoRef>();
      result->Append(new Brask::MoRef("ostra.HostSystem", "host-1"));
   }
   // Hands out `sample` itself, not a copy, so a test can tell by the pointer whether the caller's
   // result was rebuilt from text. Unset optionals are recorded as unset.
   void QuerySample(Brask::Array<std::string>* names, const Halvek::Optional<int>& start,
                    const Halvek::Optional<int>& limit, const Halvek::Optional<bool>& includeSummary,
                    Ref<Sample>& result) override {
      // Kept in a Ref because the test reads the array after the call has ended.
      gotNames = names;
      gotStart = start;
      gotLimit = limit;
      gotSummary = includeSummary;
      result = sample;
   }
   // The markup characters and quotes must be escaped on the way out and restored at the stub.
   std::string GetName() override { return "name <&> \"quoted\""; }
   void Refresh() override { ++refreshed; }
   // For a null or empty list the result is left untouched, which gives the tests a call that
   // returns no array.
   void QueryDisks(Brask::Array<std::string>* disks, Ref<Brask::DataArray<Sample>>& result) override {
      if (disks != nullptr && disks->GetLength() > 0) {
         result = new Brask::DataArray<Sample>();
         for (const std::string& d : disks->GetValues()) {
            Ref<Sample> s = new Sample();
            s->disk = d;
            result->Append(s.GetPtr());
         }
      }
   }
   // Gives three answers: "unset" yields no value, "true" yields true, and every other name yields
   // a set false.
   Halvek::Optional<bool> GetFlag(const std::string& name) override {
      if (name == "unset") {
         return Halvek::Optional<bool>();
      }
      return Halvek::Optional<bool>(name == "true");
   }
   // Every argument adds to the sum, so a lost one shows: (true, 40, "ab") gives 1 + 40 + 2 = 43.
   // An unset label adds 0, just as an empty one would.
   int CountItems(bool flag, long size, const Halvek::Optional<std::string>& label) override {
      return (flag ? 1 : 0) + static_cast<int>(size) + (label.IsSet() ? static_cast<int>(label.GetValue().size()) : 0);
   }
   // The host's id becomes part of the task's id, which proves that the reference arrived; a null
   // host gives "task-for-none".
   void StartWipe(Brask::MoRef* host, Ref<Brask::MoRef>& result) override {
      result = new Brask::MoRef("ostra.Task", "task-for-" + (host ? host->GetId() : std::string("none")));
   }
   // Assigns nothing, so the call ends without a reference to return.
   void PlainTask(Ref<Brask::MoRef>&) override {}
   Halvek::System::DateTime GetTime() override { return Halvek::System::DateTime::FromUtcTime(1234567); }
   // The reason "plain" raises an ordinary C++ exception. Any other reason, an unset one included,
   // raises the typed fault with the reason copied into its detail.
   void FailWith(const Halvek::Optional<std::string>& reason) override {
      if (reason.IsSet() && reason.GetValue() == "plain") {
         throw std::runtime_error("plain failure");
      }
      Ref<Trisk::Fixture::FixtureFault> fault = new Trisk::Fixture::FixtureFault();
      fault->detail = reason;
      fault->_Throw();
   }
   Halvek::Optional<std::string> GetLabel() override { return label; }
   void GetNames(Ref<Brask::Array<std::string>>&) override {}

   Ref<Sample> sample;
   Ref<Brask::Array<std::string>> gotNames;
   Halvek::Optional<int> gotStart;
   Halvek::Optional<int> gotLimit;
   Halvek::Optional<bool> gotSummary;
   // Unset until a test assigns it, so that unset and empty can be told apart.
   Halvek::Optional<std::string> label;
   int refreshed = 0;
};

class SoapStubTest : public ::testing::Test {
protected:
   // The order matters: impl needs ref, soap wraps local, and the stub is made last from ref, soap
   // and context. The opId value holds markup characters, so it survives only if the context is
   // escaped too.
   SoapStubTest() {
      ref = new Brask::MoRef("trisk.fixture.SampleSystem", "sample-1");
      impl = new SampleSystemImpl(ref.GetPtr());
      local = new Brask::LocalStubAdapter();
      local->RegisterObject(impl.GetPtr());
      soap = new Brask::SoapStubAdapter(local.GetPtr());
      context = new Brask::RequestContext();
      context->SetValue("opId", "op-7 <x>");
      stubObject = Brask::GetMoType<SampleSystem>()->CreateStub(ref.GetPtr(), soap.GetPtr(), context.GetPtr());
      // A typed view of the object that stubObject owns; it must not be used after stubObject lets
      // go. The cast gives null if the created stub does not implement SampleSystem.
      stub = dynamic_cast<SampleSystem*>(stubObject.GetPtr());
   }

   Ref<Brask::MoRef> ref;
   Ref<SampleSystemImpl> impl;
   Ref<Brask::LocalStubAdapter> local;
   Ref<Brask::SoapStubAdapter> soap;
   Ref<Brask::RequestContext> context;
   Ref<Brask::ManagedObject> stubObject;
   SampleSystem* stub = nullptr;
};

// Passes 0 and false as set values next to an unset limit, because an encoder that drops
// default-looking values would turn the first two into unset ones.
TEST_F(SoapStubTest, ADataObjectResultAndOptionalArgumentsCrossAsText) {
   impl->sample = MakeFullSample();
   Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>(std::vector<std::string>{"x", "y"});
   Ref<Sample> result;
   stub->QuerySample(names.GetPtr(), Halvek::Optional<int>(0), Halvek::Optional<int>(), Halvek::Optional<bool>(false),
                     result);
   EXPECT_TRUE(StrictlyEqual(impl->sample.GetPtr(), result.GetPtr()));
   // Equal content in a different object shows that the result was rebuilt and not passed through
   // as a pointer.
   EXPECT_NE(result.GetPtr(), impl->sample.GetPtr());
   EXPECT_EQ(impl->gotNames->GetValues(), names->GetValues());
   EXPECT_EQ(impl->gotStart.GetValue(), 0);
   EXPECT_TRUE(impl->gotStart.IsSet());
   EXPECT_FALSE(impl->gotLimit.IsSet());
   ASSERT_TRUE(impl->gotSummary.IsSet());
   EXPECT_FALSE(impl->gotSummary.GetValue());
   // On the wire the method is FixtureQuerySample, not the C++ name QuerySample.
   EXPECT_NE(soap->GetLastRequest().find("<FixtureQuerySample>"), std::string::npos);
   EXPECT_NE(soap->GetLastResponse().find("<FixtureQuerySampleResponse><returnval>"), std::string::npos);
}

TEST_F(SoapStubTest, TheRequestContextTravelsWithTheCall) {
   stub->Refresh();
   EXPECT_EQ(impl->refreshed, 1);
   // The call list belongs to the local adapter, behind the SOAP layer, so it shows the method, id
   // and context as decoded from the request.
   std::vector<Brask::LocalStubAdapter::Call> calls = local->GetCalls();
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(calls[0].method, "refresh");
   EXPECT_EQ(calls[0].id, "sample-1");
   EXPECT_TRUE(calls[0].args.empty());
   EXPECT_EQ(calls[0].context->GetValue("opId"), "op-7 <x>");
}

TEST_F(SoapStubTest, ScalarResultsAndArguments) {
   EXPECT_EQ(stub->GetName(), "name <&> \"quoted\"");
   // 1 + 40 + 2 for the label's two characters; the next call gives 0 + 2 + 0.
   EXPECT_EQ(stub->CountItems(true, 40, Halvek::Optional<std::string>("ab")), 43);
   EXPECT_EQ(stub->CountItems(false, 2, Halvek::Optional<std::string>()), 2);
   EXPECT_EQ(stub->GetTime().GetUtcTime(), 1234567);
   Halvek::Optional<bool> flag = stub->GetFlag("true");
   EXPECT_TRUE(flag.IsSet() && flag.GetValue());
   EXPECT_FALSE(stub->GetFlag("unset").IsSet());
   EXPECT_FALSE(stub->GetLabel().IsSet());
   // An empty string is a value: it must come back as set and empty, not as missing.
   impl->label = std::string("");
   ASSERT_TRUE(stub->GetLabel().IsSet());
   EXPECT_EQ(stub->GetLabel().GetValue(), "");
}

TEST_F(SoapStubTest, ArraysReferencesAndProperties) {
   Ref<Brask::DataArray<Sample>> samples;
   Ref<Brask::Array<std::string>> disks = new Brask::Array<std::string>(std::vector<std::string>{"d1", "d2"});
   stub->QueryDisks(disks.GetPtr(), samples);
   ASSERT_TRUE(samples);
   ASSERT_EQ(samples->GetLength(), 2u);
   EXPECT_EQ(samples->GetValues()[1]->disk, "d2");

   // `samples` still holds the two disks of the call before, so a length of 0 also shows that the
   // stub replaced the old result.
   Ref<Brask::Array<std::string>> none = new Brask::Array<std::string>();
   stub->QueryDisks(none.GetPtr(), samples);
   ASSERT_TRUE(samples);  // a missing array result is an empty array at the stub
   EXPECT_EQ(samples->GetLength(), 0u);

   Ref<Brask::MoRef> task;
   Ref<Brask::MoRef> host = new Brask::MoRef("ostra.HostSystem", "host-5");
   stub->StartWipe(host.GetPtr(), task);
   ASSERT_TRUE(task);
   EXPECT_EQ(task->GetTypeName(), "ostra.Task");
   EXPECT_EQ(task->GetId(), "task-for-host-5");

   // `task` still refers to the wipe task here; the stub must clear it when the response carries
   // no reference.
   stub->PlainTask(task);
   EXPECT_FALSE(task);

   Ref<Brask::DataArray<Brask::MoRef>> entity;
   stub->GetEntity(entity);
   ASSERT_TRUE(entity);
   ASSERT_EQ(entity->GetLength(), 1u);
   EXPECT_EQ(entity->GetValues()[0]->GetId(), "host-1");
}

// The typed catch is part of the check: a fault that lost its type would miss it and fail the test
// as an uncaught exception.
TEST_F(SoapStubTest, AFaultOfTheImplementationComesBackAsItself) {
   try {
      stub->FailWith(Halvek::Optional<std::string>("disk busy"));
      // Reached only when the call returns normally; FAIL leaves the test at once.
      FAIL() << "no fault";
   } catch (const Trisk::Fixture::FixtureFault::Exception& e) {
      ASSERT_TRUE(e.GetFault()->detail.IsSet());
      EXPECT_EQ(e.GetFault()->detail.GetValue(), "disk busy");
   }
   EXPECT_NE(soap->GetLastResponse().find("<soapenv:Fault>"), std::string::npos);
}

// A std::runtime_error has no fault type of its own, so the caller gets a SystemError whose reason
// is the exception's text.
TEST_F(SoapStubTest, OtherFailuresComeBackAsSystemErrors) {
   try {
      stub->FailWith(Halvek::Optional<std::string>("plain"));
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(e.GetFault()->reason, "plain failure");
   }
}

TEST_F(SoapStubTest, AnUnknownObjectIsNotFound) {
   // Removed after the stub was made: the stub stays usable, and the lookup fails during the call.
   local->UnregisterObject("sample-1");
   try {
      stub->Refresh();
      FAIL() << "no fault";
   } catch (const Brask::Fault::ManagedObjectNotFound::Exception& e) {
      ASSERT_TRUE(e.GetFault()->obj);
      EXPECT_EQ(e.GetFault()->obj->GetId(), "sample-1");
   }
}

TEST_F(SoapStubTest, AnOlderVersionLeavesOutNewerParameters) {
   // Shares the local adapter with the fixture, so the same implementation answers; only the
   // version spoken differs. Without the label the sum is 1 + 40 + 0 = 41 instead of 43.
   Ref<Brask::SoapStubAdapter> older = new Brask::SoapStubAdapter(local.GetPtr(), "quarn.version.version12");
   Ref<Brask::ManagedObject> olderStub =
      Brask::GetMoType<SampleSystem>()->CreateStub(ref.GetPtr(), older.GetPtr(), context.GetPtr());
   // `label` came with version 13: a version-12 request does not carry it.
   EXPECT_EQ(dynamic_cast<SampleSystem*>(olderStub.GetPtr())->CountItems(true, 40, Halvek::Optional<std::string>("ab")),
             41);
   EXPECT_EQ(older->GetLastRequest().find("<label>"), std::string::npos);
}

// Requests that no stub would send; each is answered with a fault, never a crash.
TEST_F(SoapStubTest, ABadRequestIsAnsweredWithAFault) {
   // In order: no text, a wrong root, an empty body, a call without its target, an unknown type,
   // an unknown method, a missing `size`, and an element that is no parameter.
   const std::vector<std::string> requests = {
      "",
      "<notAnEnvelope/>",
      "<Envelope><Body/></Envelope>",
      "<Envelope><Body><FixtureRefresh/></Body></Envelope>",
      "<Envelope><Body><FixtureRefresh><_this type=\"no.such.Type\">x</_this></FixtureRefresh></Body></Envelope>",
      "<Envelope><Body><NoSuchMethod><_this type=\"trisk.fixture.SampleSystem\">sample-1</_this></NoSuchMethod>"
      "</Body></Envelope>",
      "<Envelope><Body><FixtureCountItems><_this type=\"trisk.fixture.SampleSystem\">sample-1</_this>"
      "<flag>true</flag></FixtureCountItems></Body></Envelope>",
      "<Envelope><Body><FixtureCountItems><_this type=\"trisk.fixture.SampleSystem\">sample-1</_this>"
      "<flag>true</flag><size>1</size><bogus/></FixtureCountItems></Body></Envelope>",
   };
   for (const std::string& request : requests) {
      std::string response = Brask::HandleSoapRequest(request, local.GetPtr());
      EXPECT_NE(response.find("<soapenv:Fault>"), std::string::npos) << request;
   }
   // Two of the requests name FixtureRefresh; neither may reach the object before its fault is
   // raised.
   EXPECT_EQ(impl->refreshed, 0);
}

} // namespace
