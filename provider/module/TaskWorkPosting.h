// The common frame of the task-driven module functions: convert the arguments, account and
// log the call, post the provider operation as the standard work item for the task, return None.
#pragma once

#include "ApiWrappers.h"
#include "PyAsyncCalls.h"
#include "WrapperFrame.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// One row of the method table as its wrapper sees it.
struct TaskRow {
   const char* format;       // the parse format, ":<Python name>" included
   const char* wrapperName;
   int slot;
   const char* logFormat;    // the level-6 argument line
   WorkItemOptions workItem = WorkItemOptions();
};

// The frame of every row once its arguments are parsed: `post` gets the task handle and posts
// the row's work item. It runs without the interpreter lock.
template <typename Conversion, typename LogLine, typename Post>
PyObject* PostTaskCall(const TaskRow& row, const char* taskId, Conversion&& convert, LogLine&& logLine, Post&& post) {
   FrameOptions options;
   options.slot = row.slot;
   options.countedWhileQuarnDisabled = true;
   WrapperFrame frame(row.wrapperName, options);
   if (!frame.Convert(convert)) {
      return nullptr;
   }
   const std::string taskMoId(taskId);
   const bool posted = frame.Call([&] { logLine(taskMoId); },
                                  [&] {
                                     Task task = new QuarnAsyncTask(taskMoId);
                                     post(task);
                                  });
   if (!posted) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

// The rows whose work item is the standard one. `makeOperation` runs without the interpreter lock.
template <typename Conversion, typename LogLine, typename MakeOperation>
PyObject* PostTaskWork(const TaskRow& row, const char* taskId, Conversion&& convert, LogLine&& logLine,
                       MakeOperation&& makeOperation) {
   return PostTaskCall(row, taskId, convert, logLine,
                       [&](const Task& task) { PostStandardWorkItem(task, makeOperation(), row.workItem); });
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
