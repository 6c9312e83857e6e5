// The secure-wipe functions: WipeDisk starts the wipe under a task, QueryWipeDiskStatus reports.
#include "ApiWrappers.h"

#include "WrapperFrame.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Hands the wipe to the provider directly instead of posting a standard work item. None tells the
// caller only that IssueWipeDisk returned without an exception, not how the wipe ended.
PyObject* PyWipeDisk(PyObject*, PyObject* args) {
   PyObject* namesObject = nullptr;
   const char* taskId = nullptr;
   if (!PyArg_ParseTuple(args, "Os:WipeDisk", &namesObject, &taskId)) {
      return nullptr;
   }
   FrameOptions options;
   options.slot = 32;
   options.countedWhileQuarnDisabled = true;
   WrapperFrame frame("PyWipeDisk", options);
   Halvek::Ref<Brask::Array<std::string>> names;
   // The names are converted before the task handle is made, so a bad list raises a Python error
   // and leaves the task untouched.
   if (!frame.Convert([&] { names = NarrowArgument<Brask::Array<std::string>>(namesObject); })) {
      return nullptr;
   }
   const std::string taskMoId(taskId);
   const bool started = frame.Call([] {}, [&] {
      // Wraps the caller's task ID in a handle, which the provider receives together with the disk
      // names.
      Nerra::QuarnSystemProvider::Task task = new QuarnAsyncTask(taskMoId);
      quarnSystemProvider->IssueWipeDisk(names.GetPtr(), task);
   });
   if (!started) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

// Takes only disk names and no task, because the status comes back as the return value.
PyObject* PyQueryWipeDiskStatus(PyObject*, PyObject* args) {
   PyObject* namesObject = nullptr;
   if (!PyArg_ParseTuple(args, "O:QueryWipeDiskStatus", &namesObject)) {
      return nullptr;
   }
   FrameOptions options;
   options.slot = 33;
   options.countedWhileQuarnDisabled = true;
   options.mapsCtlExceptions = true;
   WrapperFrame frame("PyQueryWipeDiskStatus", options);
   Halvek::Ref<Brask::Array<std::string>> names;
   if (!frame.Convert([&] { names = NarrowArgument<Brask::Array<std::string>>(namesObject); })) {
      return nullptr;
   }
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::WipeDiskStatus>> statuses;
   // statuses is assigned only if the provider returns normally. After an exception it is still
   // null, and the function leaves before converting it.
   if (!frame.Call([] {}, [&] { statuses = quarnSystemProvider->QueryWipeDiskStatus(names.GetPtr()); })) {
      return nullptr;
   }
   return PyObject_FromBraskAny(statuses.GetPtr());
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
