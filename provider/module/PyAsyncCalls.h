// The work items of the task-driven module functions: each runs one provider operation on the
// application's thread pool, asks the host daemon to refresh the Quarn datastore and completes
// the caller's host-daemon task with the result or the fault.
#pragma once

#include "QuarnAsyncTask.h"
#include "QuarnSystemProvider.h"
#include "brask/Brask.h"
#include "halvek/Functor.h"
#include "halvek/Ref.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

using Task = Halvek::Ref<QuarnAsyncTask>;
// The provider operation of one work item; it holds its own references to what it needs.
using TaskOperation = Halvek::Functor<void, const Task&, Halvek::Ref<Brask::Any>&>;

// What sets one row's standard work item apart from the others.
struct WorkItemOptions {
   bool startsAtZeroProgress = false;
   const char* faultLogFormat = nullptr;  // level 3, "%1" the fault's text; null: no line
};

// Posts the standard work item; returns at once.
void PostStandardWorkItem(const Task& task, const TaskOperation& operation,
                          const WorkItemOptions& options = WorkItemOptions());

// What the standard work item runs; exposed for the tests of its sequence.
void RunStandardWorkItem(const Task& task, const TaskOperation& operation,
                         const WorkItemOptions& options = WorkItemOptions());

// The coalesced refresh: passes of the provider's RefreshQuarnSystem under its lock until no
// request is pending (RefreshWrappers.cpp).
void RunRefreshWorkItem(const Halvek::Ref<Nerra::QuarnSystemProvider>& provider);

// The completion after a management-API fault: refresh, then the task's error (or success
// without result when the exception carried no fault).
void CompleteTaskOnFault(const Task& task, Brask::MethodFault* fault);

// The completion after a platform exception (a host-daemon failure and the like), so that the
// task still ends: as after a fault, with the runtime fault Python would see for the exception.
void CompleteTaskOnException(const Task& task, const Halvek::Exception& e);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
