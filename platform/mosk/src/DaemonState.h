#pragma once

#include "mosk/HostDaemon.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace Mosk {

struct KeptTask {
   TaskRecord record;
   std::deque<int> scriptedStates;
};

struct ArmedFailure {
   Halvek::Ref<Brask::MethodFault> fault;
   int remaining = 0;
};

// Everything the daemon keeps, under one lock.
class HostDaemon::Impl {
public:
   Impl();

   mutable std::mutex lock;
   // Told of every change of a task's state.
   mutable std::condition_variable taskStateChanged;
   std::vector<RecordedCall> calls;
   std::map<std::string, KeptTask> tasks;
   std::vector<std::string> taskOrder;  // ids in the order added
   std::map<std::string, ArmedFailure> failures;
   std::map<std::pair<std::string, std::string>, Halvek::Ref<Brask::Any>> answers;
   // Answers taken one per call before `answers`; the last one then stays there.
   std::map<std::pair<std::string, std::string>, std::deque<Halvek::Ref<Brask::Any>>> scriptedAnswers;
   std::set<std::string> hostObjects;
   std::vector<DatastoreRecord> datastores;
   Halvek::Ref<Brask::ManagedObject> nerraManager;
   Halvek::Ref<Brask::StubAdapter> endpoint;
};

// The served objects.
Brask::ManagedObject* CreateNerraManagerServer();
Brask::StubAdapter* CreateDaemonEndpoint(HostDaemon::Impl* state);
void ServeTaskCall(HostDaemon::Impl* state, Brask::MoRef* ref, Brask::ManagedMethod* method,
                   std::vector<Halvek::Ref<Brask::Any>>& args, Halvek::Ref<Brask::Any>& result);

// The datastore list of "ha-datastoresystem", and a datastore's own properties.
Halvek::Ref<Brask::Any> ListDatastores(HostDaemon::Impl* state);
void ServeDatastoreCall(HostDaemon::Impl* state, Brask::MoRef* ref, Brask::ManagedMethod* method,
                        Halvek::Ref<Brask::Any>& result);

[[noreturn]] void ThrowNotFound(Brask::MoRef* ref);

} // namespace Mosk
