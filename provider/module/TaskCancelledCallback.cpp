// QuarnAsyncTaskCancelledCB: the management daemon tells us a task of an asynchronous call was
// cancelled; the cancel callback registered for the task gets a handle to it.
#include "ApiWrappers.h"

#include "TaskMonitor.h"
#include "WrapperFrame.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

PyObject* PyQuarnAsyncTaskCancelledCB(PyObject*, PyObject* args) {
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, "s:QuarnAsyncTaskCancelledCB", &taskId)) {
      return nullptr;
   }
   FrameOptions options;
   options.slot = 8;
   options.countedWhileQuarnDisabled = true;
   WrapperFrame frame("PyQuarnAsyncTaskCancelledCB", options);
   const std::string taskMoId(taskId);
   const bool called = frame.Call(
      [&] { quarnSystemLogger->Log(6, "[%1] taskMOId: %2", frame.GetName(), taskMoId); },
      [&] {
         TaskMonCallback callback = GetTaskCancelCallback(taskMoId);
         // Nothing registers for most tasks; calling an empty callback would abort the process.
         if (!callback) {
            quarnSystemLogger->Log(5, "No cancel callback registered for task %1", taskMoId);
            return;
         }
         Halvek::Ref<QuarnAsyncTask> task = new QuarnAsyncTask(taskMoId);
         callback(task.GetPtr());
      });
   if (!called) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
