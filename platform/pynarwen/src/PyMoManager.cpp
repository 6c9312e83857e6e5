/*
 * Answers management calls natively where an interceptor or override is registered. Both live in
 * maps guarded by one mutex and keyed by object id and WSDL method name. InvokeNativePy, which
 * Python calls as invoke_native, resolves the type and method, converts the arguments, gives up
 * the interpreter lock and calls Invoke, which tries the interceptor first and then the override.
 * A handled value of False tells the Python caller that neither took the call.
 */
#include "pynarwen/PyMoManager.h"

#include "BridgeState.h"

#include "brask/Brask.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/ModuleCall.h"
#include "pynarwen/PyNarwen.h"

#include <exception>

namespace PyNarwen {

PyMoManager* PyMoManager::Instance() {
   static PyMoManager* manager = new PyMoManager();  // lives as long as the process
   return manager;
}

// The object needs a reference, for the key, and a type that has the named method. Invoke relies
// on this check when it uses its own method lookup without testing for null.
void PyMoManager::RegisterOverride(Brask::ManagedObject* object, const std::string& wsdlName) {
   if (object == nullptr || object->_GetRef() == nullptr || object->_GetType() == nullptr ||
       object->_GetType()->FindMethodByWsdlName(wsdlName) == nullptr) {
      Brask::ThrowInvalidArgument(object == nullptr ? "object" : "wsdlName");
   }
   std::lock_guard<std::mutex> guard(_lock);
   _overrides[Key(object->_GetRef()->GetId(), wsdlName)] = object;
}

// The id is not checked against any object, so an interceptor can be registered before its object
// exists.
void PyMoManager::RegisterInterceptor(const std::string& moId, Brask::ManagedMethod* method,
                                      const Interceptor& interceptor) {
   if (method == nullptr) {
      Brask::ThrowInvalidArgument("method");
   }
   std::lock_guard<std::mutex> guard(_lock);
   _interceptors[Key(moId, method->GetWsdlName())] = interceptor;
}

void PyMoManager::ResetForTest() {
   std::map<Key, Halvek::Ref<Brask::ManagedObject>> overrides;
   std::map<Key, Interceptor> interceptors;
   {
      std::lock_guard<std::mutex> guard(_lock);
      overrides.swap(_overrides);
      interceptors.swap(_interceptors);
   }
   // Released unlocked: an object going away may reach the manager.
}

bool PyMoManager::Invoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
                         Halvek::Ref<Brask::Any>& result) {
   if (ref == nullptr || method == nullptr) {
      return false;
   }
   Key key(ref->GetId(), method->GetWsdlName());
   Interceptor interceptor;
   Halvek::Ref<Brask::ManagedObject> target;
   {
      // Both entries are copied under the lock and called after it is released, because the called
      // code may use the manager again and std::mutex is not recursive. The copied reference also
      // keeps the target alive if the maps are emptied meanwhile.
      std::lock_guard<std::mutex> guard(_lock);
      auto i = _interceptors.find(key);
      if (i != _interceptors.end()) {
         interceptor = i->second;
      }
      auto o = _overrides.find(key);
      if (o != _overrides.end()) {
         target = o->second;
      }
   }
   // An interceptor that returns false declines, and the override then receives the same args and
   // result, with any change the interceptor made.
   if (!interceptor.IsEmpty() && interceptor(ref, method, args, result)) {
      return true;
   }
   if (!target) {
      return false;
   }
   // The method is looked up again by name because Dispatch takes an index in the target's own
   // type, which may differ from the type that method came from.
   Brask::ManagedMethod* own = target->_GetType()->FindMethodByWsdlName(method->GetWsdlName());
   target->_GetType()->Dispatch(target.GetPtr(), own->GetIndex(), args, result);
   return true;
}

namespace {

// invoke_native(typeName, moId, wsdlName, args, /) -> (handled, result)
PyObject* InvokeNativePy(PyObject*, PyObject* pyArgs) {
   const char* typeName = nullptr;
   const char* moId = nullptr;
   const char* wsdlName = nullptr;
   PyObject* callArgs = nullptr;
   if (!PyArg_ParseTuple(pyArgs, "sssO!:invoke_native", &typeName, &moId, &wsdlName, &PyList_Type, &callArgs)) {
      return nullptr;
   }
   Brask::Type* type = Brask::FindType(typeName);
   if (type == nullptr || type->GetKind() != Brask::KIND_MANAGED_OBJECT) {
      PyErr_Format(PyExc_ValueError, "no managed-object type \"%s\" is registered", typeName);
      return nullptr;
   }
   Brask::ManagedMethod* method = static_cast<Brask::ManagedObjectType*>(type)->FindMethodByWsdlName(wsdlName);
   if (method == nullptr) {
      PyErr_Format(PyExc_ValueError, "type \"%s\" has no method \"%s\"", typeName, wsdlName);
      return nullptr;
   }
   const Brask::MethodInfo* info = method->GetMethodInfo();
   Py_ssize_t count = 0;
   // The parameter table ends with an entry whose name is null.
   while (info->params[count].name != nullptr) {
      ++count;
   }
   // A copy: an argument's conversion runs Python code that may change the caller's list.
   PyObject* given = PyList_AsTuple(callArgs);
   if (given == nullptr) {
      return nullptr;
   }
   if (PyTuple_GET_SIZE(given) != count) {
      PyErr_Format(PyExc_TypeError, "%s takes %zd arguments, %zd given", wsdlName, count, PyTuple_GET_SIZE(given));
      Py_DECREF(given);
      return nullptr;
   }
   std::vector<Halvek::Ref<Brask::Any>> args;
   Halvek::Ref<Brask::Any> result;
   bool handled = false;
   try {
      for (Py_ssize_t i = 0; i < count; ++i) {
         args.push_back(PyObject_AsBraskValue(PyTuple_GET_ITEM(given, i), info->params[i]));
      }
      // Released while the interpreter lock is still held, since dropping a reference needs it.
      // Py_CLEAR also sets the pointer to null, so the handlers below do not release it a second
      // time.
      Py_CLEAR(given);
      Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef(typeName, moId);
      const std::exception_ptr failure = RunWithoutInterpreterLock(
         [&] { handled = PyMoManager::Instance()->Invoke(ref.GetPtr(), method, args, result); });
      // The failure comes back as a value and is rethrown only after the unlocked section, because
      // the handlers below call the Python API.
      if (failure) {
         std::rethrow_exception(failure);
      }
   } catch (const Brask::MethodFault::Exception& e) {
      Py_XDECREF(given);
      PyNarwen_SetFault(e.GetFault(), e.GetBacktrace(), e.GetMessage());
      return nullptr;
   } catch (const std::exception& e) {
      Py_XDECREF(given);
      // A failed argument conversion has often set a more exact error, such as a TypeError, which
      // must not be replaced.
      if (!PyErr_Occurred()) {
         PyErr_SetString(PyExc_RuntimeError, e.what());
      }
      return nullptr;
   }
   PyObject* converted = PyObject_FromBraskAny(result.GetPtr());
   if (converted == nullptr) {
      return nullptr;
   }
   // N hands over the reference to converted, while O takes a new one to True or False.
   return Py_BuildValue("(ON)", handled ? Py_True : Py_False, converted);
}

} // namespace

PyMethodDef gMoManagerMethods[] = {
   {"invoke_native", Counted<&InvokeNativePy>::Call, METH_VARARGS,
    "invoke_native(typeName, moId, wsdlName, args, /)\n--\n\nServes a management-API call natively when an "
    "interceptor or an override is registered for it; returns (handled, result)."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace PyNarwen
