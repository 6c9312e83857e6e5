// The standard work item's endings: a management-API exception that carries no fault object
// still ends the task, with success and no result, after the datastore refresh.
#include "ModuleFixture.h"

#include "PyAsyncCalls.h"
#include "mosk/HostDaemon.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

std::size_t Refreshes() { return Mosk::HostDaemon::Get().GetCalls("refreshQuarnDatastore").size(); }

TEST_F(ModuleFixture, AFaultExceptionWithoutItsFaultEndsTheTaskInSuccessWithoutResult) {
   Mosk::HostDaemon::Get().AddTask("task-1", Mosk::kTaskRunning);
   const std::size_t before = Refreshes();
   Task task = new QuarnAsyncTask("task-1");
   RunStandardWorkItem(task, TaskOperation([](const Task&, Halvek::Ref<Brask::Any>& result) {
                          result = new Brask::Primitive<int>(7);
                          throw Brask::MethodFault::Exception(nullptr);
                       }));
   RunAll();
   const Mosk::TaskRecord record = Mosk::HostDaemon::Get().GetTask("task-1");
   EXPECT_EQ(record.state, Mosk::kTaskSuccess);
   EXPECT_FALSE(record.result);
   EXPECT_FALSE(record.fault);
   EXPECT_EQ(Refreshes(), before + 1);
}

} // namespace
} // namespace QuarnTest
