#pragma once

#include "brask/Type.h"
#include "brask/Values.h"
#include "halvek/Exception.h"
#include "halvek/Functor.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brask {

// Root of every managed-object interface; derived from virtually.
class ManagedObject : public Any {
public:
   ManagedObjectType* _GetType() const override = 0;
   virtual MoRef* _GetRef() const = 0;
   // Called when the runtime drops the object from its adapter.
   virtual void _Unregistered() = 0;

   Any* _Clone() const override;
   bool _IsEqual(const Any* other, bool lenient) const override;
};

// Base of a server-side implementation: holds the object's reference.
class ManagedObjectImpl : public virtual ManagedObject {
public:
   explicit ManagedObjectImpl(MoRef* ref) : _ref(ref) {}
   MoRef* _GetRef() const override { return _ref.GetPtr(); }
   void _Unregistered() override {}

private:
   Halvek::Ref<MoRef> _ref;
};

// Values that travel beside a call (op id, session, locale ...).
class RequestContext : public Halvek::ObjectImpl {
public:
   void SetValue(const std::string& key, const std::string& value);
   // Empty when unset.
   std::string GetValue(const std::string& key) const;
   std::map<std::string, std::string> GetValues() const;

private:
   mutable std::mutex _lock;
   std::map<std::string, std::string> _values;
};

// What a started call hands back once it is answered: its scheduled item, the exception it
// raised (null when it succeeded) and its result (null without one).
using InvokeCompletion = Halvek::Functor<void, Halvek::System::ScheduledItem*, Halvek::Exception*, Any*>;

// Carries a stub's invocation to an implementation.
class StubAdapter : public Halvek::ObjectImpl {
public:
   virtual void Invoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                       Halvek::Ref<Any>& result, RequestContext* context) = 0;
   // Starts the call; `item` receives the scheduled call and `done` (may be empty) its outcome.
   // Exceptions of the call reach only `done`. This default answers at once on the caller's
   // thread through Invoke; an adapter that answers later overrides it.
   virtual void StartInvoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                            const InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item,
                            RequestContext* context);
   // Hands out, in the order started, the outcome of every started call not yet answered, on the
   // caller's thread; what closing a connection waits for. The default answers at once, so it
   // holds none.
   virtual void AnswerStartedCalls() {}

protected:
   // Runs `call`, which fills the result or raises, and hands its outcome to `done` with `item`;
   // what a started call runs when its turn comes.
   static void Complete(const InvokeCompletion& done, Halvek::System::ScheduledItem* item,
                        const Halvek::Functor<void, Halvek::Ref<Any>&>& call);
};

// In-process adapter: routes a call to the dispatcher of the server object
// registered under the reference's id, and records every call.
class LocalStubAdapter : public StubAdapter {
public:
   struct Call {
      std::string typeName;
      std::string id;
      std::string method;
      std::vector<Halvek::Ref<Any>> args;
      Halvek::Ref<RequestContext> context;
   };

   // A second object under the same id replaces the first.
   void RegisterObject(ManagedObject* object);
   void UnregisterObject(const std::string& id);
   ManagedObject* FindObject(const std::string& id) const;

   // Unknown id: Brask::Fault::ManagedObjectNotFound; a null or foreign method object:
   // Brask::Fault::InvalidArgument.
   void Invoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args, Halvek::Ref<Any>& result,
               RequestContext* context) override;

   std::vector<Call> GetCalls() const;
   void ClearCalls();
   void SetRecording(bool on);

private:
   mutable std::mutex _lock;
   std::map<std::string, Halvek::Ref<ManagedObject>> _objects;
   std::vector<Call> _calls;
   bool _recording = true;
};

// Client side of a managed object; generated stubs derive from it.
class StubImpl : public virtual ManagedObject {
public:
   StubImpl(MoRef* ref, StubAdapter* adapter, RequestContext* context);
   ~StubImpl() override;

   MoRef* _GetRef() const override { return _ref.GetPtr(); }
   void _Unregistered() override {}
   StubAdapter* GetAdapter() const noexcept { return _adapter.GetPtr(); }
   RequestContext* GetContext() const noexcept { return _context.GetPtr(); }

   // A null method object (the type is not registered) raises Brask::Fault::NotSupported.
   virtual void _Invoke_Task(ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args, Halvek::Ref<Any>& result);
   void _Invoke_Task(ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args);
   // Starts the call and returns without waiting for its answer, which goes to `done` (may be
   // empty); `item` receives the scheduled call. Raises like _Invoke_Task only when the call
   // cannot be started at all.
   virtual void _StartInvoke_Task(ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                                  const InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item);

private:
   void CheckCallable(ManagedMethod* method) const;

   Halvek::Ref<MoRef> _ref;
   Halvek::Ref<StubAdapter> _adapter;
   Halvek::Ref<RequestContext> _context;
};

} // namespace Brask
