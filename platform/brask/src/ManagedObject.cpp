/*
 * Carries calls from a stub through an adapter to the object that answers them. StubImpl checks
 * the method and adapter, then passes on its reference and request context; LocalStubAdapter finds
 * the target by the reference's id and has the method's owning type dispatch the call. An object
 * must be registered first, or the call ends in a ManagedObjectNotFound fault. StubAdapter's own
 * StartInvoke is synchronous: it runs Invoke and reports the outcome before it returns. One mutex
 * guards the adapter's object table and call log, and it is released before a method is
 * dispatched.
 */
#include "brask/BraskTypes.h"
#include "brask/Generated.h"

namespace Brask {

Any* ManagedObject::_Clone() const {
   ThrowSystemError("a managed object is shared, not copied");
}

bool ManagedObject::_IsEqual(const Any* other, bool) const {
   if (other == this) {
      return true;
   }
   const ManagedObject* o = dynamic_cast<const ManagedObject*>(other);
   if (o == nullptr) {
      return false;
   }
   // Two distinct instances are equal when their references are. An object without a reference
   // equals nothing but itself.
   const MoRef* a = _GetRef();
   const MoRef* b = o->_GetRef();
   return a != nullptr && b != nullptr && a->_IsEqual(b, false);
}

void RequestContext::SetValue(const std::string& key, const std::string& value) {
   std::lock_guard<std::mutex> guard(_lock);
   _values[key] = value;
}

std::string RequestContext::GetValue(const std::string& key) const {
   std::lock_guard<std::mutex> guard(_lock);
   auto it = _values.find(key);
   return it == _values.end() ? std::string() : it->second;
}

// Returns a copy made under the lock, so the caller can iterate over it while other threads keep
// setting values.
std::map<std::string, std::string> RequestContext::GetValues() const {
   std::lock_guard<std::mutex> guard(_lock);
   return _values;
}

namespace {

// The item of a call answered at once: it has run and can no longer be cancelled.
class AnsweredCall : public Halvek::System::ScheduledItem {
public:
   bool Cancel() override { return false; }
   bool IsCancelled() const override { return false; }
   bool HasRun() const override { return true; }
};

} // namespace

void StubAdapter::StartInvoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                              const InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item,
                              RequestContext* context) {
   // Assigned before the call runs, because the completion receives this item and fires before
   // StartInvoke returns.
   item = new AnsweredCall();
   Complete(done, item.GetPtr(), [&](Halvek::Ref<Any>& result) { Invoke(ref, method, args, result, context); });
}

void StubAdapter::Complete(const InvokeCompletion& done, Halvek::System::ScheduledItem* item,
                           const Halvek::Functor<void, Halvek::Ref<Any>&>& call) {
   Halvek::Ref<Any> result;
   try {
      call(result);
   } catch (Halvek::Exception& e) {
      // The exception is passed by address and lives just until this handler ends, so a completion
      // that needs it later must copy what it wants.
      if (!done.IsEmpty()) {
         done(item, &e, nullptr);
      }
      return;
   }
   // Success is reported outside the try block. If the completion itself throws, that exception
   // goes to the caller and does not trigger a second, failing completion.
   if (!done.IsEmpty()) {
      done(item, nullptr, result.GetPtr());
   }
}

void LocalStubAdapter::RegisterObject(ManagedObject* object) {
   if (object == nullptr || object->_GetRef() == nullptr) {
      ThrowInvalidArgument("object");
   }
   std::lock_guard<std::mutex> guard(_lock);
   // Registering another object under an id already in use replaces the earlier entry, without
   // calling _Unregistered on it.
   _objects[object->_GetRef()->GetId()] = object;
}

void LocalStubAdapter::UnregisterObject(const std::string& id) {
   // Declared outside the locked block so that the object outlives its table entry. The
   // _Unregistered call, and a possible last release, then happen without the non-recursive mutex
   // held.
   Halvek::Ref<ManagedObject> dropped;
   {
      std::lock_guard<std::mutex> guard(_lock);
      auto it = _objects.find(id);
      if (it == _objects.end()) {
         return;
      }
      dropped = it->second;
      _objects.erase(it);
   }
   dropped->_Unregistered();
}

ManagedObject* LocalStubAdapter::FindObject(const std::string& id) const {
   std::lock_guard<std::mutex> guard(_lock);
   auto it = _objects.find(id);
   return it == _objects.end() ? nullptr : it->second.GetPtr();
}

void LocalStubAdapter::Invoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                              Halvek::Ref<Any>& result, RequestContext* context) {
   if (ref == nullptr) {
      ThrowInvalidArgument("ref");
   }
   if (method == nullptr || method->GetOwner() == nullptr) {
      ThrowInvalidArgument("method");
   }
   // Holds a reference for the length of the call, so that an UnregisterObject on another thread
   // cannot destroy the target during dispatch.
   Halvek::Ref<ManagedObject> target;
   {
      std::lock_guard<std::mutex> guard(_lock);
      // Recorded before the lookup, so calls to unknown ids are logged too.
      if (_recording) {
         _calls.push_back(Call{ref->GetTypeName(), ref->GetId(), method->GetName(), args, context});
      }
      auto it = _objects.find(ref->GetId());
      if (it != _objects.end()) {
         target = it->second;
      }
   }
   if (!target) {
      Halvek::Ref<Fault::ManagedObjectNotFound> fault = new Fault::ManagedObjectNotFound();
      fault->obj = static_cast<MoRef*>(ref->_Clone());
      throw Fault::ManagedObjectNotFound::Exception(fault.GetPtr());
   }
   method->GetOwner()->Dispatch(target.GetPtr(), method->GetIndex(), args, result);
}

std::vector<LocalStubAdapter::Call> LocalStubAdapter::GetCalls() const {
   std::lock_guard<std::mutex> guard(_lock);
   return _calls;
}

void LocalStubAdapter::ClearCalls() {
   std::lock_guard<std::mutex> guard(_lock);
   _calls.clear();
}

void LocalStubAdapter::SetRecording(bool on) {
   std::lock_guard<std::mutex> guard(_lock);
   _recording = on;
}

StubImpl::StubImpl(MoRef* ref, StubAdapter* adapter, RequestContext* context)
   : _ref(ref), _adapter(adapter), _context(context) {}

StubImpl::~StubImpl() = default;

void StubImpl::CheckCallable(ManagedMethod* method) const {
   if (method == nullptr) {
      Halvek::Ref<Fault::NotSupported> fault = new Fault::NotSupported();
      throw Fault::NotSupported::Exception(fault.GetPtr());
   }
   if (!_adapter) {
      ThrowSystemError("stub without an adapter");
   }
}

void StubImpl::_Invoke_Task(ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args, Halvek::Ref<Any>& result) {
   CheckCallable(method);
   _adapter->Invoke(_ref.GetPtr(), method, args, result, _context.GetPtr());
}

void StubImpl::_StartInvoke_Task(ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                                 const InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item) {
   CheckCallable(method);
   _adapter->StartInvoke(_ref.GetPtr(), method, args, done, item, _context.GetPtr());
}

// For calls whose result is not wanted: it goes into a local reference and is dropped on return.
void StubImpl::_Invoke_Task(ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args) {
   Halvek::Ref<Any> ignored;
   _Invoke_Task(method, args, ignored);
}

} // namespace Brask
