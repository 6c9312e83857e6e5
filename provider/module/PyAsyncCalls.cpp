/*
 * Runs a provider operation as a pool work item and settles the caller's task with its outcome.
 * Posting copies the task, operation and options into the closure, since the caller may have
 * returned before the pool runs it. A normal return leads to success with the operation's result,
 * while a management fault or a platform exception goes through the completion functions, which
 * turn it into the task's error.
 */
#include "PyAsyncCalls.h"

#include "ModuleState.h"
#include "PyFaultConversion.h"
#include "PyQuarnCommonUtil.h"
#include "QuarnSystemUlkProvider.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

void CompleteTaskOnFault(const Task& task, Brask::MethodFault* fault) {
   Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
   if (fault != nullptr) {
      task->SetError(fault);
   } else {
      task->SetSuccess(nullptr);
   }
}

void CompleteTaskOnException(const Task& task, const Halvek::Exception& e) {
   Halvek::Ref<Brask::MethodFault> fault = MakeRuntimeFault(e);
   CompleteTaskOnFault(task, fault.GetPtr());
}

void RunStandardWorkItem(const Task& heldTask, const TaskOperation& operation, const WorkItemOptions& options) {
   Task task = heldTask;
   Halvek::Ref<Brask::Any> result;
   auto logFault = [&options](const std::string& text) {
      if (options.faultLogFormat != nullptr) {
         quarnSystemLogger->Log(3, options.faultLogFormat, text);
      }
   };
   try {
      if (options.startsAtZeroProgress) {
         task->UpdateProgress(0);
      }
      operation(task, result);
      // The refresh is requested before the task is settled, so whoever waits on the task does not
      // see it finished ahead of that request. CompleteTaskOnFault keeps the same order.
      Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
      task->SetSuccess(result.GetPtr());
   } catch (const Brask::MethodFault::Exception& e) {
      logFault(e.GetMessage());
      Halvek::Ref<Brask::MethodFault> fault = e.GetFault();
      CompleteTaskOnFault(task, fault.GetPtr());
   } catch (const Halvek::Exception& e) {
      logFault(DescribeException(e));
      CompleteTaskOnException(task, e);
   }
}

void PostStandardWorkItem(const Task& task, const TaskOperation& operation, const WorkItemOptions& options) {
   PyQuarnCommonUtil::ScheduleWorkItemWrapper(
      [task, operation, options] { RunStandardWorkItem(task, operation, options); });
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
