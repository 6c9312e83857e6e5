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

// Posts the standard work item; returns at once.
void PostStandardWorkItem(const Task& task, const TaskOperation& operation);

// What the standard work item runs; exposed for the tests of its sequence.
void RunStandardWorkItem(const Task& task, const TaskOperation& operation);

// The coalesced refresh: passes of the provider's RefreshQuarnSystem under its lock until no
// request is pending (RefreshWrappers.cpp).
void RunRefreshWorkItem(const Halvek::Ref<Nerra::QuarnSystemProvider>& provider);

// The completion after a management-API fault: refresh, then the task's error (or success
// without result when the exception carried no fault).
void CompleteTaskOnFault(const Task& task, Brask::MethodFault* fault);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
