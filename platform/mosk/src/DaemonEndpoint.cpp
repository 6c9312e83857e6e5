#include "DaemonState.h"

#include "halvek/Application.h"
#include "halvek/Logger.h"
#include "sim/SimHost.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>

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

   // One connection carries its calls in the order they were made: the started calls sent
   // before this one are answered first.
   void Invoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext* context) override {
      Received received = Receive(ref, method, args, context);
      AnswerThrough(LastNumber());
      Answer(received, ref, method, args, result);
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
      Halvek::Ref<StartedCall> started = new StartedCall();
      HeldCall call{0, Receive(ref, method, args, context), ref, method, args, done, started};
      std::uint64_t number = 0;
      {
         std::lock_guard<std::mutex> guard(_heldLock);
         number = call.number = ++_lastNumber;
         _held.push_back(std::move(call));
      }
      Halvek::Ref<DaemonEndpoint> self(this);
      started->SetTimer(queue->ScheduleTimer(0, [self, number](Halvek::System::ScheduledItem*) {
         self->AnswerThrough(number);
      }));
      item = started;
   }

   // A closed connection or a pool about to go: what is still held is answered now.
   void AnswerStartedCalls() override { AnswerThrough(std::numeric_limits<std::uint64_t>::max()); }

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

   // What the caller of a started call holds. Cancelling it withdraws the call; the pool's timer
   // behind it only says when the daemon answers, so a pool that shuts down and drops its timers
   // withdraws nothing.
   class StartedCall : public Halvek::System::ScheduledItem {
   public:
      bool Cancel() override {
         int expected = kHeld;
         if (!_state.compare_exchange_strong(expected, kWithdrawn)) {
            return false;
         }
         std::lock_guard<std::mutex> guard(_timerLock);
         if (_timer) {
            _timer->Cancel();
         }
         return true;
      }
      bool IsCancelled() const override { return _state.load() == kWithdrawn; }
      bool HasRun() const override { return _state.load() == kAnswered; }

      // True once, for the answer of a call its caller has not withdrawn.
      bool TakeForAnswer() {
         int expected = kHeld;
         return _state.compare_exchange_strong(expected, kAnswered);
      }
      void SetTimer(const Halvek::Ref<Halvek::System::ScheduledItem>& timer) {
         std::lock_guard<std::mutex> guard(_timerLock);
         _timer = timer;
      }

   private:
      enum State { kHeld, kAnswered, kWithdrawn };
      std::atomic<int> _state{kHeld};
      std::mutex _timerLock;
      Halvek::Ref<Halvek::System::ScheduledItem> _timer;
   };

   // A started call the daemon has received and not yet answered.
   struct HeldCall {
      std::uint64_t number = 0;  // in the order sent
      Received received;
      Halvek::Ref<Brask::MoRef> ref;
      Brask::ManagedMethod* method = nullptr;
      std::vector<Halvek::Ref<Brask::Any>> args;
      Brask::InvokeCompletion done;
      Halvek::Ref<StartedCall> item;
   };

   std::uint64_t LastNumber() {
      std::lock_guard<std::mutex> guard(_heldLock);
      return _lastNumber;
   }

   // Answers the held calls up to `number` in the order sent; one its caller withdrew is dropped.
   // Answers run one at a time, whichever thread gives them.
   void AnswerThrough(std::uint64_t number) {
      std::lock_guard<std::recursive_mutex> answering(_answerLock);
      for (;;) {
         HeldCall call;
         {
            std::lock_guard<std::mutex> guard(_heldLock);
            if (_held.empty() || _held.front().number > number) {
               return;
            }
            call = std::move(_held.front());
            _held.pop_front();
         }
         if (call.item->TakeForAnswer()) {
            AnswerHeld(call);
         }
      }
   }

   // Each held call is answered on its own: a failure of its serving goes to its completion, and
   // a failing completion is logged, so neither keeps the later calls from their answers.
   void AnswerHeld(HeldCall& call) {
      const std::string what = call.ref->GetId() + " " + call.method->GetName();
      try {
         Complete(call.done, call.item.GetPtr(), [&](Halvek::Ref<Brask::Any>& result) {
            try {
               Answer(call.received, call.ref.GetPtr(), call.method, call.args, result);
            } catch (const Halvek::Exception&) {
               throw;
            } catch (const std::exception& e) {
               Log("The host daemon failed to serve %1: %2", what, e.what());
               Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
               fault->reason = e.what();
               fault->_Throw();
            }
         });
      } catch (const std::exception& e) {
         Log("The completion of %1 failed: %2", what, e.what());
      } catch (...) {
         Log("The completion of %1 failed: %2", what, "unknown exception");
      }
   }

   static void Log(const char* format, const std::string& what, const char* reason) {
      Halvek::Service::Logger::sDefaultLogger->Log(Halvek::Service::kLogError, format, what, std::string(reason));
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
   std::recursive_mutex _answerLock;  // a completion may close the connection, which answers again
   std::mutex _heldLock;
   std::deque<HeldCall> _held;
   std::uint64_t _lastNumber = 0;
   std::mutex _queueLock;
   Halvek::Ref<Halvek::System::ThreadPool> _queuePool;
   Halvek::Ref<Halvek::System::WorkQueue> _queue;
};

} // namespace

Brask::StubAdapter* CreateDaemonEndpoint(HostDaemon::Impl* state) { return new DaemonEndpoint(state); }

} // namespace Mosk
