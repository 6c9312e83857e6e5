// QuarnAsyncTaskCancelledCB: the management daemon's report that a task was cancelled.
#include "ModuleFixture.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

class TaskCancelledCallbackTest : public ModuleFixture {};

TEST_F(TaskCancelledCallbackTest, AReportForATaskWithoutACallbackIsCountedAndLogged) {
   // A task without a callback is no error for the daemon: the call returns None and only a log
   // line tells of it.
   PyObject* result = Call("QuarnAsyncTaskCancelledCB", Py_BuildValue("(s)", "task-7"));
   ASSERT_EQ(result, Py_None) << TakeErrorText();
   Py_DECREF(result);
   EXPECT_EQ(apiCallCounters[8].load(), 1);
   // QUARN is not enabled in this test, so the call raises this count along with its own slot.
   EXPECT_EQ(calledApisWithoutQuarn.load(), 1);
   std::vector<Halvek::Service::CaptureLogSink::Line> lines = log->Find("[PyQuarnAsyncTaskCancelledCB] taskMOId: task-7");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 6);
   EXPECT_EQ(log->Find("No cancel callback registered for task task-7").size(), 1u);
   // The report is dealt with inside the call, and no work item is posted for it.
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

} // namespace
} // namespace QuarnTest
