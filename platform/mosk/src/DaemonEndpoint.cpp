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

// Records the call, raises an armed failure, then serves the call.
class DaemonEndpoint : public Brask::StubAdapter {
public:
   explicit DaemonEndpoint(HostDaemon::Impl* state) : _state(state) {}

   void Invoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext* context) override {
      if (ref == nullptr || method == nullptr) {
         Brask::ThrowInvalidArgument(ref == nullptr ? "ref" : "method");
      }
      const std::string name = method->GetName();
      Halvek::Ref<Brask::MethodFault> failure;
      Halvek::Ref<Brask::Any> answer;
      bool hostObject = false;
      {
         std::lock_guard<std::mutex> guard(_state->lock);
         _state->calls.push_back(RecordedCall{ref->GetTypeName(), ref->GetId(), name, args,
                                              context != nullptr ? context->GetValues()
                                                                 : std::map<std::string, std::string>()});
         auto armed = _state->failures.find(name);
         if (armed != _state->failures.end() && armed->second.remaining > 0) {
            failure = armed->second.fault;
            if (--armed->second.remaining == 0) {
               _state->failures.erase(armed);
            }
         }
         hostObject = _state->hostObjects.count(ref->GetId()) != 0;
         auto script = _state->scriptedAnswers.find({ref->GetId(), name});
         if (script != _state->scriptedAnswers.end() && !script->second.empty()) {
            _state->answers[{ref->GetId(), name}] = script->second.front();
            script->second.pop_front();
         }
         auto scripted = _state->answers.find({ref->GetId(), name});
         if (scripted != _state->answers.end()) {
            answer = scripted->second;
         }
      }
      if (failure) {
         failure->_Throw();
      }
      if (Sim::ConsumeFailure("mosk." + name)) {
         Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
         fault->reason = Sim::GetSetting("mosk." + name + ".message", "injected failure");
         throw Brask::Fault::SystemError::Exception(fault.GetPtr());
      }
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

   // A started call is answered on the application's pool, as the daemon answers it later, and
   // in the order started, as one connection carries them; it is recorded and may be refused
   // then. Without a running pool it is answered at once.
   void StartInvoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
                    const Brask::InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item,
                    Brask::RequestContext* context) override {
      Halvek::Ref<Halvek::System::WorkQueue> queue = AnswerQueue();
      if (!queue) {
         Brask::StubAdapter::StartInvoke(ref, method, args, done, item, context);
         return;
      }
      Halvek::Ref<DaemonEndpoint> self(this);
      Halvek::Ref<Brask::MoRef> heldRef(ref);
      Halvek::Ref<Brask::RequestContext> heldContext(context);
      item = queue->ScheduleTimer(0, [self, heldRef, method, args, done, heldContext](Halvek::System::ScheduledItem* fired) {
         std::vector<Halvek::Ref<Brask::Any>> callArgs = args;
         self->AnswerStarted(heldRef.GetPtr(), method, callArgs, done, fired, heldContext.GetPtr());
      });
   }

private:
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
