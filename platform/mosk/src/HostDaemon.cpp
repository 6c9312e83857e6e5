#include "DaemonState.h"

#include <chrono>

#include "pynarwen/SoapConnection.h"

namespace Mosk {

const char* const HostDaemon::kServerGuid = "mosk-local-host";
const char* const HostDaemon::kNerraManagerId = "ha-internalsvc-nerramgr";

// The endpoint gets a pointer to an Impl still under construction. It is the last member declared,
// so the lock, the containers and nerraManager already exist when it is created; keep it last.
HostDaemon::Impl::Impl()
   : hostObjects{"ha-taskmgr", "ha-datastoresystem", "ha-crypto-manager", "ha-host", "networkSystem",
                 "storageSystem", "ha-adv-options"},
     nerraManager(CreateNerraManagerServer()), endpoint(CreateDaemonEndpoint(this)) {}

// Serving begins with construction, so the first Get() also puts the endpoint on the port.
HostDaemon::HostDaemon() : _impl(new Impl()) { StartServing(); }

HostDaemon& HostDaemon::Get() {
   static HostDaemon* daemon = new HostDaemon();  // lives as long as the process
   return *daemon;
}

// Leaves hostObjects, the served objects and the registration on the port alone: open connections
// stay usable, and a daemon taken off by StopServing stays off.
void HostDaemon::Reset() {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->calls.clear();
   _impl->tasks.clear();
   _impl->taskOrder.clear();
   _impl->failures.clear();
   _impl->answers.clear();
   _impl->scriptedAnswers.clear();
   _impl->datastores.clear();
}

void HostDaemon::StopServing() { PyNarwen::UnregisterLocalOstraService(kPort); }

void HostDaemon::StartServing() { PyNarwen::RegisterLocalOstraService(kPort, _impl->endpoint.GetPtr(), kServerGuid); }

Brask::StubAdapter* HostDaemon::GetEndpoint() const { return _impl->endpoint.GetPtr(); }

// An empty method name selects every call; otherwise the matches keep the order in which they were
// recorded.
std::vector<RecordedCall> HostDaemon::GetCalls(const std::string& method) const {
   std::lock_guard<std::mutex> guard(_impl->lock);
   if (method.empty()) {
      return _impl->calls;
   }
   std::vector<RecordedCall> selected;
   for (const RecordedCall& call : _impl->calls) {
      if (call.method == method) {
         selected.push_back(call);
      }
   }
   return selected;
}

void HostDaemon::ClearCalls() {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->calls.clear();
}

// Keyed by method name alone, not by object. Arming again replaces the fault and the count: 2 and
// then 1 leaves 1, not 3.
void HostDaemon::FailMethod(const std::string& method, Brask::MethodFault* fault, int times) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->failures[method] = ArmedFailure{fault, times};
}

// Adding an id that is still kept replaces the whole task, scripted states included, and leaves
// its place in taskOrder.
void HostDaemon::AddTask(const std::string& id, int state, const std::string& descriptionKey) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   KeptTask task;
   task.record.state = state;
   task.record.descriptionKey = descriptionKey;
   if (_impl->tasks.count(id) == 0) {
      _impl->taskOrder.push_back(id);
   }
   _impl->tasks[id] = task;
}

bool HostDaemon::HasTask(const std::string& id) const {
   std::lock_guard<std::mutex> guard(_impl->lock);
   return _impl->tasks.count(id) != 0;
}

namespace {
// The caller must hold the lock, and may use the reference only while holding it.
KeptTask& FindKept(HostDaemon::Impl& impl, const std::string& id) {
   auto it = impl.tasks.find(id);
   if (it == impl.tasks.end()) {
      throw Halvek::InvalidArgumentException("no task \"" + id + "\"");
   }
   return it->second;
}
} // namespace

TaskRecord HostDaemon::GetTask(const std::string& id) const {
   std::lock_guard<std::mutex> guard(_impl->lock);
   return FindKept(*_impl, id).record;
}

// States still scripted for the task win over this one at the next info read, which copies the
// script's front into the record.
void HostDaemon::SetTaskState(const std::string& id, int state) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   FindKept(*_impl, id).record.state = state;
   _impl->taskStateChanged.notify_all();
}

// Throws if the id is unknown at the start. Returns true once the task has succeeded, failed or
// been removed, and false if the bound passes first. The wait releases the lock, so other threads
// can change the task.
bool HostDaemon::WaitForTaskEnd(const std::string& id, int boundMs) const {
   std::unique_lock<std::mutex> lock(_impl->lock);
   FindKept(*_impl, id);
   // A bound on the wait for the module's threads, not a pause.
   return _impl->taskStateChanged.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
      // Looked up afresh on each check, because the task may have been erased while the lock was
      // released.
      auto it = _impl->tasks.find(id);
      return it == _impl->tasks.end() || it->second.record.state == kTaskSuccess ||
             it->second.record.state == kTaskError;
   });
}

void HostDaemon::SetTaskCancelled(const std::string& id, bool cancelled) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   FindKept(*_impl, id).record.cancelled = cancelled;
}

// Replaces any earlier script. Each info read takes one state and the last one stays, so {0, 1, 2}
// reads as 0, 1, 2, 2. An empty list ends the scripting and leaves the record's state as it is.
void HostDaemon::ScriptTaskStates(const std::string& id, const std::vector<int>& states) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   KeptTask& task = FindKept(*_impl, id);
   task.scriptedStates.assign(states.begin(), states.end());
}

void HostDaemon::RemoveTask(const std::string& id) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->tasks.erase(id);
   // The id stays in the order: the task manager still names it, and its calls then fail.
}

void HostDaemon::SetDatastores(const std::vector<DatastoreRecord>& datastores) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->datastores = datastores;
}

void HostDaemon::SetAnswer(const std::string& id, const std::string& method, Brask::Any* result) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->answers[{id, method}] = result;
}

// Replaces the answers still queued for this object and method instead of adding to them.
void HostDaemon::ScriptAnswers(const std::string& id, const std::string& method,
                               const std::vector<Halvek::Ref<Brask::Any>>& results) {
   std::lock_guard<std::mutex> guard(_impl->lock);
   _impl->scriptedAnswers[{id, method}].assign(results.begin(), results.end());
}

} // namespace Mosk
