/*
 * Calls CancelTaskInterceptor directly with hand-built arguments and reads the outcome from the
 * simulated host daemon and the log. Every test starts from a reset daemon that holds one task,
 * task-1. The refusal tests expect an exception and no recorded cancelTask call. The last test
 * goes through PyMoManager instead, to show that the interceptor is reached only once it is
 * registered.
 */
#include "ModuleFixture.h"

#include "CancelTaskInterceptor.h"
#include "halvek/Exception.h"
#include "mosk/HostDaemon.h"
#include "pynarwen/PyMoManager.h"
#include "quarnmgmt-types/host/host.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

class CancelTaskInterceptorTest : public ModuleFixture {
protected:
   void SetUp() override {
      ModuleFixture::SetUp();
      // The daemon is one object shared by all tests, so tasks and recorded calls from an earlier
      // test would upset the exact counts below.
      Mosk::HostDaemon::Get().Reset();
      Mosk::HostDaemon::Get().AddTask("task-1");
   }

   // The Ref in args holds the object during the call, so a caller may pass a bare new. A null
   // first still gives a list of one element, not an empty list. When the interceptor throws, the
   // check on result is skipped and the exception reaches the caller's EXPECT_THROW.
   bool Intercept(Brask::Any* first) {
      std::vector<Halvek::Ref<Brask::Any>> args{first};
      Halvek::Ref<Brask::Any> result;
      Halvek::Ref<Brask::MoRef> tracker = new Brask::MoRef("ostra.host.QuarnTaskTracker", kTaskTrackerMoId);
      bool handled = CancelTaskInterceptor(tracker.GetPtr(), Method(), args, result);
      EXPECT_FALSE(result);
      return handled;
   }

   static Brask::ManagedMethod* Method() {
      return Brask::GetMoType<Ostra::Host::QuarnTaskTracker>()->FindMethodByWsdlName("QuarnCancelTask");
   }

   static std::size_t CancelCalls() { return Mosk::HostDaemon::Get().GetCalls("cancelTask").size(); }
};

TEST_F(CancelTaskInterceptorTest, CancelsTheDaemonsTaskAsItsRealUserAndLogs) {
   EXPECT_TRUE(Intercept(new Brask::MoRef("ostra.Task", "task-1")));
   EXPECT_TRUE(Mosk::HostDaemon::Get().GetTask("task-1").cancelled);
   std::vector<Mosk::RecordedCall> calls = Mosk::HostDaemon::Get().GetCalls("cancelTask");
   // Fatal on purpose: the next checks index calls[0], which needs at least one entry.
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(calls[0].id, "task-1");
   EXPECT_EQ(calls[0].context["realUser"], "quarnmgmtd");
   EXPECT_EQ(ExactLines("task task-1 canceled."), 1u);
}

TEST_F(CancelTaskInterceptorTest, ATaskTheDaemonDoesNotKnowPassesItsFault) {
   // task-9 has the right type but was never added to the daemon, so this ends in a method fault,
   // not in the type mismatch of the refused arguments.
   EXPECT_THROW(Intercept(new Brask::MoRef("ostra.Task", "task-9")), Brask::MethodFault::Exception);
   EXPECT_EQ(Lines("canceled."), 0u);
}

// make is a plain function pointer, so the argument is built inside the test body, after the
// fixture's set-up, and not when the tests are registered.
struct RefusedArgument {
   const char* name;
   Halvek::Ref<Brask::Any> (*make)();
};

void PrintTo(const RefusedArgument& argument, std::ostream* out) { *out << argument.name; }

class RefusedArgumentTest : public CancelTaskInterceptorTest, public ::testing::WithParamInterface<RefusedArgument> {};

TEST_P(RefusedArgumentTest, ThrowsTheTypeMismatchAndCancelsNothing) {
   Halvek::Ref<Brask::Any> first = GetParam().make();
   EXPECT_THROW(Intercept(first.GetPtr()), Halvek::TypeMismatchException);
   EXPECT_EQ(CancelCalls(), 0u);
   EXPECT_FALSE(Mosk::HostDaemon::Get().GetTask("task-1").cancelled);
   EXPECT_EQ(Lines("canceled."), 0u);
}

// Each argument carries the id of the existing task, so only its type can be the reason for the
// refusal.
INSTANTIATE_TEST_SUITE_P(
   Arguments, RefusedArgumentTest,
   ::testing::Values(
      RefusedArgument{"Text", [] { return Halvek::Ref<Brask::Any>(new Brask::Primitive<std::string>("task-1")); }},
      RefusedArgument{"NotATask",
                      [] { return Halvek::Ref<Brask::Any>(new Brask::MoRef("ostra.host.QuarnTaskTracker", "task-1")); }},
      RefusedArgument{"UnknownType", [] { return Halvek::Ref<Brask::Any>(new Brask::MoRef("no.such.Type", "task-1")); }}),
   [](const ::testing::TestParamInfo<RefusedArgument>& info) { return std::string(info.param.name); });

TEST_F(CancelTaskInterceptorTest, AnAbsentTaskIsRefusedAsAnInvalidArgument) {
   // Null is reported as a method fault, unlike an object of the wrong type, which raises
   // TypeMismatchException.
   EXPECT_THROW(Intercept(nullptr), Brask::MethodFault::Exception);
   EXPECT_EQ(CancelCalls(), 0u);
}

TEST_F(CancelTaskInterceptorTest, OnceRegisteredTheBridgeRoutesTheTrackersCallToIt) {
   // Outside daemon mode start-up registers nothing.
   std::vector<Halvek::Ref<Brask::Any>> args{new Brask::MoRef("ostra.Task", "task-1")};
   Halvek::Ref<Brask::Any> result;
   Halvek::Ref<Brask::MoRef> tracker = new Brask::MoRef("ostra.host.QuarnTaskTracker", kTaskTrackerMoId);
   // False means that nobody handled the call. The same call is repeated after registration, so
   // the registration is the only difference between the two results.
   EXPECT_FALSE(PyNarwen::PyMoManager::Instance()->Invoke(tracker.GetPtr(), Method(), args, result));
   RegisterCancelTaskInterceptor();
   EXPECT_TRUE(PyNarwen::PyMoManager::Instance()->Invoke(tracker.GetPtr(), Method(), args, result));
   EXPECT_TRUE(Mosk::HostDaemon::Get().GetTask("task-1").cancelled);
}

} // namespace
} // namespace QuarnTest
