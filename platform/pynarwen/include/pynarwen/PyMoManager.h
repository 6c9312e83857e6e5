#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Functor.h"
#include "halvek/Ref.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace PyNarwen {

// Routes management-API calls that the Python daemon receives to native code: an interceptor
// registered for (object id, method) first, then a native object that overrides the method.
// Python reaches it through pynarwen.invoke_native(typeName, moId, wsdlName, args).
class PyMoManager {
public:
   // Returns true when it handled the call; `result` then holds what the call returns.
   using Interceptor = Halvek::Functor<bool, Brask::MoRef*, Brask::ManagedMethod*,
                                       std::vector<Halvek::Ref<Brask::Any>>&, Halvek::Ref<Brask::Any>&>;

   static PyMoManager* Instance();

   // `object` serves the method with this WSDL name of its own type, through the type's generated
   // dispatcher. Throws Brask::Fault::InvalidArgument when its type has no such method.
   void RegisterOverride(Brask::ManagedObject* object, const std::string& wsdlName);
   // A later registration for the same object and method replaces the earlier one.
   void RegisterInterceptor(const std::string& moId, Brask::ManagedMethod* method, const Interceptor& interceptor);

   // For tests that start and end the modules more than once in one process: forgets every
   // override and interceptor.
   void ResetForTest();

   // False when nothing native serves the call. Exceptions of the handler pass through.
   bool Invoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result);

private:
   using Key = std::pair<std::string, std::string>;  // object id, WSDL name
   std::mutex _lock;
   std::map<Key, Halvek::Ref<Brask::ManagedObject>> _overrides;
   std::map<Key, Interceptor> _interceptors;
};

} // namespace PyNarwen
