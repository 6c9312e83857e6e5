/*
 * Sends a method call through its SOAP text form and back within one process.
 * SoapStubAdapter::Invoke writes the request, HandleSoapRequest parses it, calls the target and
 * answers with response text, and Invoke reads the result from that. The last two texts are kept
 * under a lock.
 */
#include "brask/Soap.h"

#include "SoapFault.h"
#include "SoapMethodFault.h"

#include "brask/Brask.h"

namespace Brask {

std::string HandleSoapRequest(const std::string& requestText, StubAdapter* target) {
   // Declared outside the try so that the handler can use it; it is still null if parsing the
   // request failed.
   ManagedMethod* method = nullptr;
   try {
      if (target == nullptr) {
         Soap::ThrowSoapFault("no server takes the request");
      }
      SoapRequest request = DeserializeSoapRequest(requestText);
      method = request.method;
      Halvek::Ref<Any> result;
      target->Invoke(request.ref.GetPtr(), request.method, request.args, result, request.context.GetPtr());
      // Inside the try, so a result that cannot be written also becomes a fault response.
      return SerializeSoapResponse(request.method, result.GetPtr());
   } catch (...) {
      Halvek::Ref<MethodFault> fault;
      std::string text;
      Soap::FaultOfException(std::current_exception(), fault, text);
      return SerializeSoapFaultResponse(method, fault.GetPtr(), text);
   }
}

SoapStubAdapter::SoapStubAdapter(StubAdapter* target, const char* version) : _target(target), _version(version) {}

void SoapStubAdapter::Invoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args,
                             Halvek::Ref<Any>& result, RequestContext* context) {
   std::string request = SerializeSoapRequest(ref, method, args, context, _version);
   std::string response = HandleSoapRequest(request, _target.GetPtr());
   {
      // The lock covers only the copies, not the call. They are stored before parsing, so the
      // texts remain readable if that throws.
      std::lock_guard<std::mutex> hold(_lock);
      _lastRequest = request;
      _lastResponse = response;
   }
   result = DeserializeSoapResponse(response, method);
}

std::string SoapStubAdapter::GetLastRequest() const {
   std::lock_guard<std::mutex> hold(_lock);
   return _lastRequest;
}

std::string SoapStubAdapter::GetLastResponse() const {
   std::lock_guard<std::mutex> hold(_lock);
   return _lastResponse;
}

} // namespace Brask
