/*
 * Runs calls from a client stub to a server object within one process. A stub method packs its
 * arguments into a vector of boxed values, LocalStubAdapter records the call and delivers it to
 * the object registered under the same id, and the result returns through a reference. Some tests
 * skip the stub and call Dispatch with a method index, while others replace the adapter with one
 * that gives a bad answer. Together they settle which side rejects what, and how null is treated
 * on each path.
 */
#include "trisk-fixture/fixture.h"
#include "ostra/host-storage.h"

#include <gtest/gtest.h>

namespace {

using Trisk::Fixture::Sample;
using Trisk::Fixture::SampleSystem;

// Server side: records what arrived and answers what the test set.
class FakeSampleSystem : public SampleSystem, public Brask::ManagedObjectImpl {
public:
   // The id given here is the one a stub must use to reach this object once it is registered.
   explicit FakeSampleSystem(const std::string& id) : Brask::ManagedObjectImpl(new Brask::MoRef("trisk.fixture.SampleSystem", id)) {}

   void GetEntity(Halvek::Ref<Brask::DataArray<Brask::MoRef>>& result) override { result = entity; }
   void QuerySample(Brask::Array<std::string>* names, const Halvek::Optional<int>& start,
                    const Halvek::Optional<int>& limit, const Halvek::Optional<bool>& includeSummary,
                    Halvek::Ref<Sample>& result) override {
      // Stored in a Ref, so the array stays alive for the checks after the call has returned.
      seenNames = names;
      seenStart = start;
      seenLimit = limit;
      seenSummary = includeSummary;
      result = sample;
   }
   std::string GetName() override { return "fake"; }
   void Refresh() override { ++refreshed; }
   void QueryDisks(Brask::Array<std::string>*, Halvek::Ref<Brask::DataArray<Sample>>& result) override {
      result = disks;
   }
   Halvek::Optional<bool> GetFlag(const std::string& name) override {
      seenName = name;
      return flag;
   }
   int CountItems(bool f, long size, const Halvek::Optional<std::string>& label) override {
      // Folds the three arguments into one number so that a single result proves them all: (true,
      // 20, unset) gives 1020 and (false, 3, set) gives 4.
      return (f ? 1000 : 0) + static_cast<int>(size) + (label.IsSet() ? 1 : 0);
   }
   void StartWipe(Brask::MoRef* host, Halvek::Ref<Brask::MoRef>& result) override {
      seenHost = host;
      result = new Brask::MoRef("ostra.Task", "task-1");
   }
   // Answers with null on purpose, to show that a missing reference result reaches the caller as
   // null.
   void PlainTask(Halvek::Ref<Brask::MoRef>& result) override { result = nullptr; }
   Halvek::System::DateTime GetTime() override { return Halvek::System::DateTime::FromUtcSeconds(77); }
   // Carries the reason in the fault, so a test can check that the details survive the trip as
   // well as the class.
   void FailWith(const Halvek::Optional<std::string>& reason) override {
      Halvek::Ref<Trisk::Fixture::FixtureFault> fault = new Trisk::Fixture::FixtureFault();
      fault->detail = reason;
      fault->_Throw();
   }
   Halvek::Optional<std::string> GetLabel() override { return label; }
   // Answers with null on purpose; the stub is expected to turn this into an empty array.
   void GetNames(Halvek::Ref<Brask::Array<std::string>>& result) override { result = nullptr; }

   // The answers come first, null or unset until a test fills them in, then the record of what
   // arrived.
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> entity;
   Halvek::Ref<Sample> sample;
   Halvek::Ref<Brask::DataArray<Sample>> disks;
   Halvek::Optional<bool> flag;
   Halvek::Optional<std::string> label;
   Halvek::Ref<Brask::Array<std::string>> seenNames;
   Halvek::Optional<int> seenStart, seenLimit;
   Halvek::Optional<bool> seenSummary;
   std::string seenName;
   Halvek::Ref<Brask::MoRef> seenHost;
   int refreshed = 0;
};

// Implements a different interface, to serve as a wrong target for SampleSystem's dispatcher.
class OtherImpl : public Trisk::Fixture::OtherSystem, public Brask::ManagedObjectImpl {
public:
   OtherImpl() : Brask::ManagedObjectImpl(new Brask::MoRef("trisk.fixture.OtherSystem", "other")) {}
   void Ping() override {}
};

class ManagedObjectTest : public ::testing::Test {
protected:
   // Registers the server under "sample-1" and then makes a stub for a separate reference with the
   // same id, so the two are connected by id alone.
   void SetUp() override {
      server = new FakeSampleSystem("sample-1");
      adapter = new Brask::LocalStubAdapter();
      adapter->RegisterObject(server.GetPtr());
      context = new Brask::RequestContext();
      context->SetValue("opId", "op-7");
      Halvek::Ref<Brask::ManagedObject> made = Brask::GetMoType<SampleSystem>()->CreateStub(
         new Brask::MoRef("trisk.fixture.SampleSystem", "sample-1"), adapter.GetPtr(), context.GetPtr());
      // CreateStub returns the general ManagedObject type. Storing the cast pointer in its own Ref
      // keeps the stub alive after made goes out of scope; a failed cast would leave stub null.
      stub = dynamic_cast<SampleSystem*>(made.GetPtr());
   }

   // Copies the adapter's record into a member so that the returned reference outlives this
   // function. The next LastCall replaces the copy, so an earlier reference must not be used after
   // that. At least one call must have been made, because back() needs a non-empty vector.
   const Brask::LocalStubAdapter::Call& LastCall() {
      calls = adapter->GetCalls();
      return calls.back();
   }

   Halvek::Ref<FakeSampleSystem> server;
   Halvek::Ref<Brask::LocalStubAdapter> adapter;
   Halvek::Ref<Brask::RequestContext> context;
   Halvek::Ref<SampleSystem> stub;
   std::vector<Brask::LocalStubAdapter::Call> calls;
};

TEST_F(ManagedObjectTest, StubIsOfTheStubClassAndKnowsItsType) {
   ASSERT_NE(stub, nullptr);
   EXPECT_NE(dynamic_cast<Trisk::Fixture::SampleSystemStub*>(stub.GetPtr()), nullptr);
   EXPECT_EQ(stub->_GetType(), Brask::GetMoType<SampleSystem>());
   EXPECT_EQ(stub->_GetRef()->GetId(), "sample-1");
   // The constants hold the full name with its type, whereas a recorded call carries just the
   // short name, such as "querySample".
   EXPECT_STREQ(SampleSystem::METHOD_QUERYSAMPLE, "trisk.fixture.SampleSystem.querySample");
   EXPECT_STREQ(SampleSystem::METHOD_STARTWIPE, "trisk.fixture.SampleSystem.startWipe");
}

// An unset optional or a null array still takes up its slot, so the vector has four entries
// although one value was given. Dropping the empty ones would shift the 5 from limit to start.
TEST_F(ManagedObjectTest, OptionalArgumentsTravelAsNullSlots) {
   server->sample = new Sample();
   Halvek::Ref<Sample> result;
   stub->QuerySample(nullptr, Halvek::Optional<int>(), Halvek::Optional<int>(5), Halvek::Optional<bool>(), result);
   // The same object comes back, since nothing is serialised on the way.
   EXPECT_EQ(result.GetPtr(), server->sample.GetPtr());
   const auto& call = LastCall();
   EXPECT_EQ(call.method, "querySample");
   EXPECT_EQ(call.id, "sample-1");
   EXPECT_EQ(call.context->GetValue("opId"), "op-7");
   ASSERT_EQ(call.args.size(), 4u);
   EXPECT_EQ(call.args[0], nullptr);
   EXPECT_EQ(call.args[1], nullptr);
   ASSERT_NE(call.args[2], nullptr);
   EXPECT_EQ(dynamic_cast<Brask::Primitive<int>*>(call.args[2].GetPtr())->GetValue(), 5);
   EXPECT_EQ(call.args[3], nullptr);
   EXPECT_FALSE(server->seenStart.IsSet());
   EXPECT_EQ(server->seenLimit.GetValue(), 5);
   EXPECT_FALSE(server->seenSummary.IsSet());
}

TEST_F(ManagedObjectTest, BooleansUseTheSharedObjectsAndObjectsPassWithoutCopy) {
   Halvek::Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>();
   names->Append("x");
   Halvek::Ref<Sample> result;
   stub->QuerySample(names.GetPtr(), 1, 2, Halvek::Optional<bool>(true), result);
   const auto& call = LastCall();
   // Booleans are boxed as the two shared objects and not as new ones, which is why the pointers
   // can be compared.
   EXPECT_EQ(call.args[3].GetPtr(), Brask::Primitive<bool>::Factory::sTrue);
   EXPECT_EQ(call.args[0].GetPtr(), names.GetPtr());
   EXPECT_EQ(server->seenNames.GetPtr(), names.GetPtr());
   EXPECT_TRUE(server->seenSummary.GetValue());
   EXPECT_EQ(result, nullptr);   // a null data-object result stays null
   EXPECT_EQ(stub->CountItems(true, 20, Halvek::Optional<std::string>()), 1020);
   EXPECT_EQ(LastCall().args[0].GetPtr(), Brask::Primitive<bool>::Factory::sTrue);
   EXPECT_EQ(stub->CountItems(false, 3, std::string("l")), 4);
   EXPECT_EQ(LastCall().args[0].GetPtr(), Brask::Primitive<bool>::Factory::sFalse);
}

TEST_F(ManagedObjectTest, ScalarAndArrayResults) {
   EXPECT_EQ(stub->GetName(), "fake");
   EXPECT_EQ(stub->GetTime().GetUtcTime(), Halvek::System::DateTime::FromUtcSeconds(77).GetUtcTime());
   // For an optional result, null from the server becomes unset and not an error.
   EXPECT_FALSE(stub->GetFlag("n").IsSet());
   server->flag = true;
   EXPECT_TRUE(stub->GetFlag("n").GetValue());
   EXPECT_EQ(server->seenName, "n");
   EXPECT_FALSE(stub->GetLabel().IsSet());
   server->label = std::string("lbl");
   EXPECT_EQ(stub->GetLabel().GetValue(), "lbl");
   Halvek::Ref<Brask::DataArray<Sample>> disks;
   stub->QueryDisks(nullptr, disks);
   ASSERT_NE(disks, nullptr);   // a null array result becomes an empty array
   EXPECT_EQ(disks->GetLength(), 0u);
   Halvek::Ref<Brask::Array<std::string>> names;
   stub->GetNames(names);
   ASSERT_NE(names, nullptr);
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> entity;
   stub->GetEntity(entity);
   ASSERT_NE(entity, nullptr);
   // A property read is recorded under the property's name, not the getter's, and has no
   // arguments.
   EXPECT_EQ(LastCall().method, "entity");
   EXPECT_TRUE(LastCall().args.empty());
}

TEST_F(ManagedObjectTest, MethodWithoutResultSendsAnEmptyVector) {
   stub->Refresh();
   EXPECT_EQ(server->refreshed, 1);
   EXPECT_TRUE(LastCall().args.empty());
   std::vector<Halvek::Ref<Brask::Any>> args;
   // Starts with a leftover value to show that Dispatch clears the result of a method that returns
   // nothing.
   Halvek::Ref<Brask::Any> result = new Brask::Primitive<int>(1);
   // Index 2 is Refresh: methods are numbered from 0 in the order of the interface, after
   // QuerySample and GetName.
   Brask::GetMoType<SampleSystem>()->Dispatch(server.GetPtr(), 2, args, result);
   EXPECT_EQ(result, nullptr);
}

TEST_F(ManagedObjectTest, TaskAndReferenceResults) {
   Halvek::Ref<Brask::MoRef> host = new Brask::MoRef("ostra.HostSystem", "host-9");
   Halvek::Ref<Brask::MoRef> task;
   stub->StartWipe(host.GetPtr(), task);
   ASSERT_NE(task, nullptr);
   EXPECT_EQ(task->GetId(), "task-1");
   EXPECT_EQ(server->seenHost.GetPtr(), host.GetPtr());
   // task still holds the previous answer, so this shows that a null result overwrites it.
   stub->PlainTask(task);
   EXPECT_EQ(task, nullptr);
}

TEST_F(ManagedObjectTest, FaultsOfTheImplementationPassThrough) {
   try {
      stub->FailWith(std::string("disk gone"));
      FAIL() << "no fault";
   } catch (const Trisk::Fixture::FixtureFault::Exception& e) {
      // The exception keeps its exact class, so detail can be read without a cast.
      EXPECT_EQ(e.GetFault()->detail.GetValue(), "disk gone");
   }
}

TEST_F(ManagedObjectTest, UnknownObjectIsManagedObjectNotFound) {
   // Making a stub does not check that the object exists; an unknown id shows up at the first
   // call.
   Halvek::Ref<Brask::ManagedObject> made = Brask::GetMoType<SampleSystem>()->CreateStub(
      new Brask::MoRef("trisk.fixture.SampleSystem", "missing"), adapter.GetPtr(), context.GetPtr());
   Halvek::Ref<SampleSystem> lost = dynamic_cast<SampleSystem*>(made.GetPtr());
   try {
      lost->Refresh();
      FAIL() << "no fault";
   } catch (const Brask::Fault::ManagedObjectNotFound::Exception& e) {
      EXPECT_EQ(e.GetFault()->obj->GetId(), "missing");
   }
}

// A bad request: the method's index and the argument slots sent to it.
struct DispatchCase {
   const char* name;
   int index;
   std::vector<Halvek::Ref<Brask::Any>> args;
};

// A request is checked in full before the implementation is called, so the server's record must
// stay untouched. A wrong number of slots or a required null is an invalid argument, an unknown
// index is a system error, and a wrong class of argument or target is a type mismatch.
TEST_F(ManagedObjectTest, DispatcherRefusesBadRequestsWithoutCallingAnything) {
   Brask::ManagedObjectType* type = Brask::GetMoType<SampleSystem>();
   // Index 4 is GetFlag, with one required text. Index 5 is CountItems, whose third slot is
   // optional, so a null there is not what these cases fail on. Index 2 is Refresh, which takes no
   // slots.
   const DispatchCase invalid[] = {
      {"null required string", 4, {nullptr}},
      {"null required boolean", 5, {nullptr, new Brask::Primitive<long>(1), nullptr}},
      {"null required long", 5, {Brask::Primitive<bool>::Factory::sTrue, nullptr, nullptr}},
      {"too few slots", 5, {}},
      {"too many slots", 2, {nullptr}},
   };
   for (const DispatchCase& c : invalid) {
      SCOPED_TRACE(c.name);
      // Dispatch takes the vector by non-const reference, and the table is const.
      std::vector<Halvek::Ref<Brask::Any>> args = c.args;
      Halvek::Ref<Brask::Any> result;
      EXPECT_THROW(type->Dispatch(server.GetPtr(), c.index, args, result), Brask::Fault::InvalidArgument::Exception);
   }
   // Twelve methods and one property use indexes 0 to 12, so 13 is the first one out of range.
   for (int index : {13, 99, -1}) {
      std::vector<Halvek::Ref<Brask::Any>> args;
      Halvek::Ref<Brask::Any> result;
      EXPECT_THROW(type->Dispatch(server.GetPtr(), index, args, result), Brask::Fault::SystemError::Exception);
   }
   std::vector<Halvek::Ref<Brask::Any>> wrongClass = {new Brask::Primitive<int>(1)};
   Halvek::Ref<Brask::Any> result;
   EXPECT_THROW(type->Dispatch(server.GetPtr(), 4, wrongClass, result), Halvek::TypeMismatchException);
   // GetFlag would have stored its argument here, so an empty text shows it was not reached.
   EXPECT_EQ(server->seenName, "");
   Halvek::Ref<OtherImpl> other = new OtherImpl();
   std::vector<Halvek::Ref<Brask::Any>> none;
   EXPECT_THROW(type->Dispatch(other.GetPtr(), 2, none, result), Halvek::TypeMismatchException);
   EXPECT_EQ(server->refreshed, 0);
   EXPECT_THROW(type->Dispatch(nullptr, 2, none, result), Brask::Fault::InvalidArgument::Exception);
}

TEST_F(ManagedObjectTest, StubRefusesAMissingRequiredResult) {
   // A server that answers without a value for a required text.
   class Silent : public Brask::StubAdapter {
   public:
      // Ignores the request and leaves no result, as if the method had returned nothing.
      void Invoke(Brask::MoRef*, Brask::ManagedMethod*, std::vector<Halvek::Ref<Brask::Any>>&,
                  Halvek::Ref<Brask::Any>& result, Brask::RequestContext*) override {
         result = nullptr;
      }
   };
   Halvek::Ref<Brask::StubAdapter> silent = new Silent();
   Halvek::Ref<Brask::ManagedObject> made = Brask::GetMoType<SampleSystem>()->CreateStub(
      new Brask::MoRef("trisk.fixture.SampleSystem", "x"), silent.GetPtr(), nullptr);
   Halvek::Ref<SampleSystem> s = dynamic_cast<SampleSystem*>(made.GetPtr());
   // Text, numbers and times have no way to say "missing", so the stub throws and does not invent
   // a default. An optional result can say it, and comes back unset.
   EXPECT_THROW(s->GetName(), Brask::Fault::InvalidArgument::Exception);
   EXPECT_THROW(s->CountItems(true, 1, Halvek::Optional<std::string>()), Brask::Fault::InvalidArgument::Exception);
   EXPECT_THROW(s->GetTime(), Brask::Fault::InvalidArgument::Exception);
   EXPECT_FALSE(s->GetFlag("x").IsSet());
}

TEST_F(ManagedObjectTest, StubRefusesAResultOfTheWrongClass) {
   class Wrong : public Brask::StubAdapter {
   public:
      // Answers with an integer whatever was asked; CountItems is left out below because an
      // integer is its proper result.
      void Invoke(Brask::MoRef*, Brask::ManagedMethod*, std::vector<Halvek::Ref<Brask::Any>>&,
                  Halvek::Ref<Brask::Any>& result, Brask::RequestContext*) override {
         result = new Brask::Primitive<int>(3);
      }
   };
   Halvek::Ref<Brask::StubAdapter> wrong = new Wrong();
   Halvek::Ref<Brask::ManagedObject> made = Brask::GetMoType<SampleSystem>()->CreateStub(
      new Brask::MoRef("trisk.fixture.SampleSystem", "x"), wrong.GetPtr(), nullptr);
   Halvek::Ref<SampleSystem> s = dynamic_cast<SampleSystem*>(made.GetPtr());
   EXPECT_THROW(s->GetName(), Halvek::TypeMismatchException);
   Halvek::Ref<Sample> sample;
   // The class is checked for data objects as well, before the caller's reference is used as a
   // Sample.
   EXPECT_THROW(s->QuerySample(nullptr, 1, 1, true, sample), Halvek::TypeMismatchException);
}

// The lookup gets a pointer and a length, so both must match: "entit" with 5 is just a prefix and
// gives -1. Case counts too, and a null name gives -1 even with a length of 6.
TEST_F(ManagedObjectTest, PropertyLookupMatchesOnlyTheExactName) {
   Brask::GetPropertyIndexFn lookup = Brask::GetMoType<SampleSystem>()->GetDescriptor()->getPropertyIndex;
   ASSERT_NE(lookup, nullptr);
   EXPECT_EQ(lookup("entity", 6), 0);
   EXPECT_EQ(lookup("entit", 5), -1);
   EXPECT_EQ(lookup("Entity", 6), -1);
   EXPECT_EQ(lookup("entity2", 7), -1);
   EXPECT_EQ(lookup(nullptr, 6), -1);
   // A type can have no lookup function at all, so callers must test the pointer before using it.
   EXPECT_EQ(Brask::GetMoType<Trisk::Fixture::OtherSystem>()->GetDescriptor()->getPropertyIndex, nullptr);
}

TEST_F(ManagedObjectTest, DispatcherServesThePropertyAfterTheMethods) {
   std::vector<Halvek::Ref<Brask::Any>> args;
   Halvek::Ref<Brask::Any> result;
   // Index 12 follows the twelve methods, 0 to 11. The dispatcher passes a null array on as null;
   // replacing it with an empty one is done on the stub's side.
   Brask::GetMoType<SampleSystem>()->Dispatch(server.GetPtr(), 12, args, result);
   EXPECT_EQ(result, nullptr);   // no array, no value
   server->entity = new Brask::DataArray<Brask::MoRef>();
   Brask::GetMoType<SampleSystem>()->Dispatch(server.GetPtr(), 12, args, result);
   // The cast gives both sides the same pointer type, so this checks that the server's own array
   // is returned and not a copy.
   EXPECT_EQ(result.GetPtr(), static_cast<Brask::Any*>(server->entity.GetPtr()));
}

TEST_F(ManagedObjectTest, DispatcherMismatchNamesTheInterfaceClass) {
   Halvek::Ref<OtherImpl> other = new OtherImpl();
   std::vector<Halvek::Ref<Brask::Any>> none;
   Halvek::Ref<Brask::Any> result;
   try {
      Brask::GetMoType<SampleSystem>()->Dispatch(other.GetPtr(), 2, none, result);
      FAIL() << "no mismatch";
   } catch (const Halvek::TypeMismatchException& e) {
      // The message must give the full C++ name of the expected interface. The match stops at
      // "actual", so the text for the real class is left open.
      EXPECT_NE(std::string(e.what()).find("expected Trisk::Fixture::SampleSystem, actual"), std::string::npos)
         << e.what();
   }
   EXPECT_EQ(result, nullptr);
   EXPECT_EQ(server->refreshed, 0);
}

} // namespace
