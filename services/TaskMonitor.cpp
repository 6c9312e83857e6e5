/*
 * Polls daemon tasks from a pool timer and runs an item's callback when its task ends in the way
 * the item was queued for. Queueing an item arms the first check if none is pending; each check
 * takes the whole list, reads the tasks unlocked, puts the unfinished ones back and arms the next
 * check. The chain stops when nothing is left, and the next queueing starts it again. The period
 * shrinks while tasks come or go and grows while nothing changes.
 */
#include "TaskMonitor.h"

#include "PyQuarnCommonUtil.h"

#include "brask/Brask.h"
#include "halvek/LogContext.h"
#include "halvek/Logger.h"

#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <typeinfo>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

constexpr int kFirstPeriod = 4;
// An item survives two failed reads and is dropped at the third.
constexpr int kMaxFailures = 2;

// The containers are never destroyed: pool threads and the host daemon's callbacks may reach
// them while the process's exit handlers run.
std::mutex taskMonLock;
std::list<TaskMonItem>& taskMonItems = *new std::list<TaskMonItem>();  // guarded by taskMonLock
// True while a check is armed or running. Queueing arms a timer only when this is false, which
// keeps the monitor to one chain of checks.
bool taskMonScheduled = false;                                        // guarded by taskMonLock
Halvek::Ref<Halvek::System::ScheduledItem>& taskMonTimer =
   *new Halvek::Ref<Halvek::System::ScheduledItem>();  // guarded by taskMonLock

std::mutex taskCancelLock;
std::map<std::string, TaskMonCallback>& taskCancelCallbacks =
   *new std::map<std::string, TaskMonCallback>();  // guarded by taskCancelLock

Halvek::Service::Logger* taskMonLogger() {
   static Halvek::Service::Logger* logger = Halvek::Service::Logger::CreateLogger(nullptr, "TaskMon").Detach();
   return logger;
}

// The caller holds taskMonLock, as the handle is stored in taskMonTimer; a check that fires early
// waits for that lock until the handle is in place. The period is in seconds: 4 becomes 4000000
// microseconds.
void ArmCheckLocked(int period, bool first) {
   Halvek::Functor<void> check = [period, first]() {
      if (first) {
         // The timer wrapper runs the check under the id of the thread that armed it, here the one
         // that queued a task. Blanking the log context keeps the monitor's lines from being tied
         // to that operation.
         Halvek::Service::SetLogContext("opId", "");
      }
      TaskMonCheckTasks(period);
   };
   PyQuarnCommonUtil::ScheduleTimerWrapper(check, static_cast<std::int64_t>(period) * 1000000, taskMonTimer);
}

// Reads one task and decides whether its item stays.
bool CheckItem(TaskMonItem& item) {
   const std::string& id = item.task->GetTaskMoId();
   try {
      taskMonLogger()->Log(Halvek::Service::kLogTrivia, "Get task info for %1", id);
      Halvek::Ref<Ostra::TaskInfo> info;
      // Not suppressed, so that a failed read arrives here as an exception and is counted.
      item.task->GetInfo(info, false);
      if (!info) {
         throw Halvek::Exception("no task info");
      }
      // Tested before the state, so a cancelled task that also shows an error counts as cancelled.
      // In each of the three endings the item goes, and its callback runs only if it was queued
      // for that ending.
      if (info->cancelled) {
         if (item.state == TASKMON_CANCELLED) {
            taskMonLogger()->Log(Halvek::Service::kLogVerbose, "Call task cancel callback for %1", id);
            // A callback that throws lands in the handlers below like a failed read, so the item
            // can stay and the callback can be called again at the next check.
            item.callback(item.task.GetPtr());
         }
         return false;
      }
      if (info->state == QuarnAsyncTask::kSuccess) {
         if (item.state == TASKMON_SUCCESS) {
            taskMonLogger()->Log(Halvek::Service::kLogVerbose, "Call task success callback for %1", id);
            item.callback(item.task.GetPtr());
         }
         return false;
      }
      if (info->state == QuarnAsyncTask::kError) {
         if (item.state == TASKMON_ERROR) {
            taskMonLogger()->Log(Halvek::Service::kLogVerbose, "Call task error callback for %1", id);
            item.callback(item.task.GetPtr());
         }
         return false;
      }
      return true;
   } catch (const Brask::Fault::ManagedObjectNotFound::Exception&) {
      taskMonLogger()->Log(Halvek::Service::kLogWarning, "Task %1 not found, assuming it has gone", id);
      return false;
   } catch (const Halvek::Exception& e) {
      ++item.failCount;
      taskMonLogger()->Log(Halvek::Service::kLogWarning, "Can't get task info for %1, failCount %2, exception: %3",
                           id, item.failCount, e);
   } catch (const std::exception& e) {
      // Any other failure counts like a read failure, so one bad item cannot stop the monitor.
      ++item.failCount;
      taskMonLogger()->Log(Halvek::Service::kLogWarning, "Can't get task info for %1, failCount %2, exception: %3",
                           id, item.failCount, std::string(typeid(e).name()) + ": " + e.what());
   } catch (...) {
      ++item.failCount;
      taskMonLogger()->Log(Halvek::Service::kLogWarning, "Can't get task info for %1, failCount %2, exception: %3",
                           id, item.failCount, "unknown exception");
   }
   // A good read does not reset failCount, so the failures need not be consecutive.
   return item.failCount <= kMaxFailures;
}

// Without changes the period goes 4, 8, 16, 32 and stays there, since only periods up to 31 are
// doubled; with changes it goes back 32, 16, 8, 4.
int NextPeriod(int period, bool changed) {
   if (changed) {
      return period > kFirstPeriod ? period / 2 : period;
   }
   return period <= 31 ? period * 2 : period;
}

} // namespace

void TaskMonInit() { taskMonLogger()->Log(Halvek::Service::kLogVerbose, "Task Monitor initialized."); }

void TaskMonQueueItem(QuarnAsyncTask* task, TaskMonState state, const TaskMonCallback& callback) {
   taskMonLogger()->Log(Halvek::Service::kLogVerbose, "Queue item for task %1, state %2", task->GetTaskMoId(),
                        static_cast<int>(state));
   std::lock_guard<std::mutex> guard(taskMonLock);
   taskMonItems.push_back(TaskMonItem{task, state, callback, 0});
   // While a check runs the item is only added; that check finds it at its end and arms the next
   // timer.
   if (!taskMonScheduled) {
      taskMonScheduled = true;
      try {
         ArmCheckLocked(kFirstPeriod, true);
      } catch (...) {
         taskMonScheduled = false;  // the next queueing tries again
         throw;
      }
   }
}

void TaskMonCheckTasks(int period) {
   std::list<TaskMonItem> local;
   {
      std::lock_guard<std::mutex> guard(taskMonLock);
      // Moved out so that daemon calls and callbacks run without the lock; a callback that calls
      // TaskMonQueueItem would otherwise deadlock.
      local.splice(local.end(), taskMonItems);
      taskMonLogger()->Log(Halvek::Service::kLogTrivia, "Grab the exiting items: %1, after grab: %2", local.size(),
                           taskMonItems.size());
   }
   bool removedAny = false;
   for (auto it = local.begin(); it != local.end();) {
      if (CheckItem(*it)) {
         ++it;
         continue;
      }
      taskMonLogger()->Log(Halvek::Service::kLogTrivia, "Remove monitoring for task %1", it->task->GetTaskMoId());
      it = local.erase(it);
      removedAny = true;
   }
   // Testing for emptiness and clearing the flag share one lock; an item queued between them would
   // otherwise see the flag set and get no timer.
   std::lock_guard<std::mutex> guard(taskMonLock);
   std::size_t existing = local.size();
   std::size_t incoming = taskMonItems.size();
   if (existing == 0 && incoming == 0) {
      taskMonLogger()->Log(Halvek::Service::kLogVerbose, "Done all existing items");
      taskMonScheduled = false;
      return;
   }
   if (existing > 0) {
      taskMonLogger()->Log(Halvek::Service::kLogTrivia, "Insert back unhandled items. Existing: %1 Incoming: %2",
                           existing, incoming);
      // Older items go back in front of those queued meanwhile.
      taskMonItems.splice(taskMonItems.begin(), local);
   }
   // At period 16, an item removed or newly queued gives 8; no change gives 32.
   int next = NextPeriod(period, removedAny || incoming > 0);
   taskMonLogger()->Log(Halvek::Service::kLogTrivia, "Next checking period: %1 Existing: %2 Incoming: %3", next,
                        existing, incoming);
   try {
      ArmCheckLocked(next, false);
   } catch (...) {
      taskMonScheduled = false;  // the next queueing arms a new first check
      throw;
   }
}

// Returns a copy, so the caller can run it without holding taskCancelLock. An unknown id gives an
// empty function, to be tested before calling.
TaskMonCallback GetTaskCancelCallback(const std::string& taskMoId) {
   std::lock_guard<std::mutex> guard(taskCancelLock);
   auto it = taskCancelCallbacks.find(taskMoId);
   return it == taskCancelCallbacks.end() ? TaskMonCallback() : it->second;
}

void TaskMonResetForTest() {
   // Declared outside the locked block so that they are destroyed after the unlock. Items that a
   // running check has moved to its own list are not reached.
   std::list<TaskMonItem> dropped;
   Halvek::Ref<Halvek::System::ScheduledItem> timer;
   {
      std::lock_guard<std::mutex> guard(taskMonLock);
      dropped.swap(taskMonItems);
      timer.Swap(taskMonTimer);
      taskMonScheduled = false;
   }
   // The items' callbacks may hold the last reference to what they act on: released unlocked.
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
