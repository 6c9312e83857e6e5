#include "PyAsyncCalls.h"

#include "PyQuarnCommonUtil.h"
#include "QuarnSystemUlkProvider.h"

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

void RunStandardWorkItem(const Task& heldTask, const TaskOperation& operation) {
   Task task = heldTask;
   Halvek::Ref<Brask::Any> result;
   try {
      operation(task, result);
      Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
      task->SetSuccess(result.GetPtr());
   } catch (const Brask::MethodFault::Exception& e) {
      Halvek::Ref<Brask::MethodFault> fault = e.GetFault();
      CompleteTaskOnFault(task, fault.GetPtr());
   }
}

void PostStandardWorkItem(const Task& task, const TaskOperation& operation) {
   PyQuarnCommonUtil::ScheduleWorkItemWrapper([task, operation] { RunStandardWorkItem(task, operation); });
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
