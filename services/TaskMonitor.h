// Watches host-daemon tasks and calls a function when a watched task reaches the awaited state.
// It polls on a pool timer whose period shrinks while tasks come and go (floor 4 s) and grows
// while nothing changes (ceiling 32 s).
#pragma once

#include "QuarnAsyncTask.h"

#include "halvek/Functor.h"
#include "halvek/Ref.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

enum TaskMonState {
   TASKMON_CANCELLED = 1,
   TASKMON_SUCCESS = 2,
   TASKMON_ERROR = 3,
};

using TaskMonCallback = Halvek::Functor<void, QuarnAsyncTask*>;

struct TaskMonItem {
   Halvek::Ref<QuarnAsyncTask> task;
   TaskMonState state;
   TaskMonCallback callback;
   int failCount = 0;
};

// Creates the logger "TaskMon"; queueing before it also works (the logger is then made on
// first use).
void TaskMonInit();

// Watches `task` until it reaches a final state, disappears, or its info fails to read three
// times; `callback` runs on the monitor's pool thread when the final state is `state`.
void TaskMonQueueItem(QuarnAsyncTask* task, TaskMonState state, const TaskMonCallback& callback);

// One pass over the queued tasks with the current period in seconds; run by the monitor's timers.
void TaskMonCheckTasks(int periodSeconds);

// The cancel callback registered for the task; empty when there is none.
TaskMonCallback GetTaskCancelCallback(const std::string& taskMoId);

// For tests that each start and shut down an application in one process: forgets the watched
// tasks and the check armed on a pool that is gone, so that the next queueing arms a first check.
void TaskMonResetForTest();

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
