/*
 * Serves calls on a kept task: finds it by the reference's id, then reads or changes its record
 * according to the method's wire name, all under the state's lock. An info read builds a new
 * object from the record, and setTaskState wakes the threads waiting for a task to end.
 */
#include "DaemonState.h"

#include "ostra/tasks.h"

namespace Mosk {

namespace {

// An argument left off the end reads as null.
Halvek::Ref<Brask::Any> Arg(std::vector<Halvek::Ref<Brask::Any>>& args, std::size_t i) {
   return i < args.size() ? args[i] : Halvek::Ref<Brask::Any>();
}

Halvek::Ref<Brask::Any> MakeInfo(const std::string& id, const TaskRecord& r) {
   Halvek::Ref<Ostra::TaskInfo> info = new Ostra::TaskInfo();
   info->key = id;
   info->descriptionKey = r.descriptionKey;
   info->task = new Brask::MoRef("ostra.Task", id);
   info->state = r.state;
   info->cancelled = r.cancelled;
   info->canBeCancelled = r.canBeCancelled;
   info->progress = r.progress;
   // Cloned so that a caller who changes its info does not change the kept record.
   info->description = r.description ? static_cast<Brask::LocalizableMessage*>(r.description->_Clone()) : nullptr;
   info->result = r.result ? r.result->_Clone() : nullptr;
   info->error = r.fault ? static_cast<Brask::MethodFault*>(r.fault->_Clone()) : nullptr;
   return info;
}

} // namespace

// The task's methods, by wire name.
void ServeTaskCall(HostDaemon::Impl* state, Brask::MoRef* ref, Brask::ManagedMethod* method,
                   std::vector<Halvek::Ref<Brask::Any>>& args, Halvek::Ref<Brask::Any>& result) {
   std::lock_guard<std::mutex> guard(state->lock);
   auto it = state->tasks.find(ref->GetId());
   if (it == state->tasks.end()) {
      ThrowNotFound(ref);
   }
   KeptTask& task = it->second;
   const std::string name = method->GetName();
   result = nullptr;
   if (name == "info") {
      // Reading has a side effect: the front state moves into the record. The last one is never
      // popped, so it also overrides a state set later by setTaskState.
      if (!task.scriptedStates.empty()) {
         task.record.state = task.scriptedStates.front();
         if (task.scriptedStates.size() > 1) {
            task.scriptedStates.pop_front();
         }
      }
      result = MakeInfo(ref->GetId(), task.record);
   } else if (name == "setTaskState") {
      task.record.state = Brask::Gen::UnboxRequired<int>(Arg(args, 0), "state");
      // Overwritten even when left out, so a result from an earlier call does not linger.
      task.record.result = Arg(args, 1);
      task.record.fault = Brask::Narrow<Brask::MethodFault>(Arg(args, 2).GetPtr());
      state->taskStateChanged.notify_all();
   } else if (name == "updateProgress") {
      task.record.progress = Brask::Gen::UnboxOptional<int>(Arg(args, 0));
   } else if (name == "setTaskDescription") {
      task.record.description = Brask::Narrow<Brask::LocalizableMessage>(Arg(args, 0).GetPtr());
   } else if (name == "cancelTask") {
      // Only marks the task; its state stays as it was, so nobody waiting for its end is woken.
      task.record.cancelled = true;
   } else {
      Brask::ThrowInvalidArgument("method");
   }
}

} // namespace Mosk
