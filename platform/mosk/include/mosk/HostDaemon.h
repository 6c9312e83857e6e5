#pragma once

#include "brask/Brask.h"
#include "halvek/Optional.h"
#include "halvek/Ref.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Mosk {

// One call that reached the daemon: target, method (or property) name, arguments, context values.
struct RecordedCall {
   std::string typeName;
   std::string id;
   std::string method;
   std::vector<Halvek::Ref<Brask::Any>> args;
   std::map<std::string, std::string> context;
};

// Task states as the daemon keeps them.
enum TaskState { kTaskQueued = 0, kTaskRunning = 1, kTaskSuccess = 2, kTaskError = 3 };

// What the daemon holds for one task; tests read it back.
struct TaskRecord {
   std::string descriptionKey;
   int state = kTaskRunning;
   bool cancelled = false;
   bool canBeCancelled = true;
   Halvek::Optional<int> progress;
   Halvek::Ref<Brask::LocalizableMessage> description;
   Halvek::Ref<Brask::Any> result;
   Halvek::Ref<Brask::MethodFault> fault;
};

// One datastore of the host as "ha-datastoresystem" lists it; its object ("ostra.Datastore"
// with that id) answers its summary with the name and the type text.
struct DatastoreRecord {
   std::string id;
   std::string name;
   std::string type;  // "quarn" for the storage system's own
};

// The host management daemon stand-in. It serves the host's local management service on port
// 80 of this process: the internal service manager "ha-internalsvc-nerramgr" through its
// generated dispatcher, tasks ("ostra.Task" objects) it keeps, and the host objects
// "ha-taskmgr", "ha-datastoresystem", "ha-crypto-manager", "ha-host", "networkSystem",
// "storageSystem" and "ha-adv-options", whose answers tests script, and the host's datastores.
//
// Every call is recorded before anything else. An armed failure of a method (FailMethod, or the
// simulated host's switch "mosk.<method>", which raises SystemError with reason
// "mosk.<method>.message" or "injected failure") makes the call raise instead.
class HostDaemon {
public:
   static constexpr int kPort = 80;
   static const char* const kServerGuid;
   static const char* const kNerraManagerId;

   // The process's daemon, serving from its first use on.
   static HostDaemon& Get();

   // Forgets calls, tasks, armed failures and scripted answers.
   void Reset();
   // Stops or resumes serving the port (connections made meanwhile are refused).
   void StopServing();
   void StartServing();

   Brask::StubAdapter* GetEndpoint() const;

   std::vector<RecordedCall> GetCalls(const std::string& method = std::string()) const;
   void ClearCalls();

   // The next `times` calls of the method (wire or property name) raise a copy of the fault.
   void FailMethod(const std::string& method, Brask::MethodFault* fault, int times = 1);

   // "ha-taskmgr" answers its recent tasks in the order they were added, unless an answer of
   // "recentTask" is scripted.
   void AddTask(const std::string& id, int state = kTaskRunning, const std::string& descriptionKey = std::string());
   bool HasTask(const std::string& id) const;
   // Throws Halvek::InvalidArgumentException for an unknown id.
   TaskRecord GetTask(const std::string& id) const;
   void SetTaskState(const std::string& id, int state);
   // Whether the task reached success or error (or was removed) within `boundMs` of real time.
   // Throws Halvek::InvalidArgumentException for an unknown id.
   bool WaitForTaskEnd(const std::string& id, int boundMs) const;
   void SetTaskCancelled(const std::string& id, bool cancelled);
   // Each later read of the task's info takes the next state; the last one then stays.
   void ScriptTaskStates(const std::string& id, const std::vector<int>& states);
   // Later calls on the task raise ManagedObjectNotFound.
   void RemoveTask(const std::string& id);

   // The host's datastores, in the order "ha-datastoresystem" lists them (its property
   // "datastore", unless an answer is scripted); "notifyDatastoreUnmount" is only recorded.
   // A datastore id not listed here is not found.
   void SetDatastores(const std::vector<DatastoreRecord>& datastores);

   // What the method of a host object answers (null: no result).
   void SetAnswer(const std::string& id, const std::string& method, Brask::Any* result);
   // Each later call takes the next answer; the last one then stays as the method's answer.
   void ScriptAnswers(const std::string& id, const std::string& method,
                      const std::vector<Halvek::Ref<Brask::Any>>& results);

   class Impl;

private:
   HostDaemon();
   std::unique_ptr<Impl> _impl;
};

} // namespace Mosk
