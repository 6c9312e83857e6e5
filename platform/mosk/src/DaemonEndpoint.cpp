#include "DaemonState.h"

#include "halvek/Application.h"
#include "sim/SimHost.h"

namespace Mosk {

void ThrowNotFound(Brask::MoRef* ref) {
   Halvek::Ref<Brask::Fault::ManagedObjectNotFound> fault = new Brask::Fault::ManagedObjectNotFound();
   fault->obj = static_cast<Brask::MoRef*>(ref->_Clone());
   throw Brask::Fault::ManagedObjectNotFound::Exception(fault.GetPtr());
}

namespace {

// The references of the tasks the daemon was given, in the order they were added.
Halvek::Ref<Brask::Any> RecentTasks(HostDaemon::Impl* state) {
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> refs = new Brask::DataArray<Brask::MoRef>();
   std::lock_guard<std::mutex> guard(state->lock);
   for (const std::string& id : state->taskOrder) {
      refs->Append(new Brask::MoRef("ostra.Task", id));
   }
   return refs.GetPtr();
}

// What the daemon took from a call when it received it.
struct Received {
   Halvek::Ref<Brask::MethodFault> failure;  // an armed failure it raises instead of serving
   Halvek::Ref<Brask::Any> answer;           // a scripted answer of a host object
   bool hostObject = false;
};

// Records the call, raises an armed failure, then serves the call.
class DaemonEndpoint : public Brask::StubAdapter {
public:
   explicit DaemonEndpoint(HostDaemon::Impl* state) : _state(state) {}

   void Invoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext* context) override {
      Answer(Receive(ref, method, args, context), ref, method, args, result);
   }

   // A started call is recorded when it is sent, and answered on the application's pool, as the
   // daemon answers it later, in the order sent, as one connection carries them; an armed
   // failure refuses it then. Without a running pool it is answered at once.
   void StartInvoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
                    const Brask::InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item,
                    Brask::RequestContext* context) override {
      Halvek::Ref<Halvek::System::WorkQueue> queue = AnswerQueue();
      if (!queue) {
         Brask::StubAdapter::StartInvoke(ref, method, args, done, item, context);
         return;
      }
      const Received received = Receive(ref, method, args, context);
      Halvek::Ref<DaemonEndpoint> self(this);
      Halvek::Ref<Brask::MoRef> heldRef(ref);
      item = queue->ScheduleTimer(0, [self, received, heldRef, method, args, done](Halvek::System::ScheduledItem* fired) {
         Complete(done, fired, [&](Halvek::Ref<Brask::Any>& result) {
            std::vector<Halvek::Ref<Brask::Any>> callArgs = args;
            self->Answer(received, heldRef.GetPtr(), method, callArgs, result);
         });
      });
   }

private:
   Received Receive(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
                    Brask::RequestContext* context) {
      if (ref == nullptr || method == nullptr) {
         Brask::ThrowInvalidArgument(ref == nullptr ? "ref" : "method");
      }
      const std::string name = method->GetName();
      Received received;
      {
         std::lock_guard<std::mutex> guard(_state->lock);
         _state->calls.push_back(RecordedCall{ref->GetTypeName(), ref->GetId(), name, args,
                                              context != nullptr ? context->GetValues()
                                                                 : std::map<std::string, std::string>()});
         auto armed = _state->failures.find(name);
         if (armed != _state->failures.end() && armed->second.remaining > 0) {
            received.failure = armed->second.fault;
            if (--armed->second.remaining == 0) {
               _state->failures.erase(armed);
            }
         }
         received.hostObject = _state->hostObjects.count(ref->GetId()) != 0;
         auto script = _state->scriptedAnswers.find({ref->GetId(), name});
         if (script != _state->scriptedAnswers.end() && !script->second.empty()) {
            _state->answers[{ref->GetId(), name}] = script->second.front();
            script->second.pop_front();
         }
         auto scripted = _state->answers.find({ref->GetId(), name});
         if (scripted != _state->answers.end()) {
            received.answer = scripted->second;
         }
      }
      if (!received.failure && Sim::ConsumeFailure("mosk." + name)) {
         Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
         fault->reason = Sim::GetSetting("mosk." + name + ".message", "injected failure");
         received.failure = fault.GetPtr();
      }
      return received;
   }

   void Answer(const Received& received, Brask::MoRef* ref, Brask::ManagedMethod* method,
               std::vector<Halvek::Ref<Brask::Any>>& args, Halvek::Ref<Brask::Any>& result) {
      if (received.failure) {
         received.failure->_Throw();
      }
      const std::string name = method->GetName();
      const Halvek::Ref<Brask::Any>& answer = received.answer;
      const bool hostObject = received.hostObject;
      if (ref->GetTypeName() == "ostra.Task") {
         ServeTaskCall(_state, ref, method, args, result);
      } else if (ref->GetTypeName() == "ostra.Datastore") {
         ServeDatastoreCall(_state, ref, method, result);
      } else if (ref->GetId() == HostDaemon::kNerraManagerId) {
         method->GetOwner()->Dispatch(_state->nerraManager.GetPtr(), method->GetIndex(), args, result);
      } else if (hostObject && !answer && ref->GetId() == "ha-taskmgr" && name == "recentTask") {
         result = RecentTasks(_state);
      } else if (hostObject && !answer && ref->GetId() == "ha-datastoresystem" && name == "datastore") {
         result = ListDatastores(_state);
      } else if (hostObject) {
         result = answer ? Halvek::Ref<Brask::Any>(answer->_Clone()) : Halvek::Ref<Brask::Any>();
      } else {
         ThrowNotFound(ref);
      }
   }

   // The serial queue of started calls on the running application's pool; null without one.
   Halvek::Ref<Halvek::System::WorkQueue> AnswerQueue() {
      Halvek::Service::Application* app = Halvek::Service::GetApp();
      Halvek::System::ThreadPool* pool = app != nullptr ? app->GetThreadPool() : nullptr;
      if (pool == nullptr || pool->IsShutdown()) {
         return nullptr;
      }
      std::lock_guard<std::mutex> guard(_queueLock);
      // The pool is held, so a later application's pool never takes its address.
      if (_queuePool.GetPtr() != pool) {
         _queuePool = pool;
         _queue = pool->CreateWorkQueue("mosk-answers", 16, 1, "answers of started host-daemon calls");
      }
      return _queue;
   }

   HostDaemon::Impl* _state;  // owned by the daemon, which lives for the process
   std::mutex _queueLock;
   Halvek::Ref<Halvek::System::ThreadPool> _queuePool;
   Halvek::Ref<Halvek::System::WorkQueue> _queue;
};

} // namespace

Brask::StubAdapter* CreateDaemonEndpoint(HostDaemon::Impl* state) { return new DaemonEndpoint(state); }

} // namespace Mosk
