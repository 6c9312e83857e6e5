/*
 * Turns C++ exceptions into the pending Python error or into a fault object. Both ways build the
 * text from the type name and the message, so a platform failure reads alike in Python and in a
 * task report. Platform and standard exceptions share one path that yields to a pending Python
 * error, while a method fault is passed on as it is.
 */
#include "PyFaultConversion.h"

#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

#include <typeinfo>

std::string FormatExceptionFault(const char* typeName, const std::string& message) {
   if (typeName != nullptr && typeName[0] == '*') {
      ++typeName;
   }
   // A std::string cannot be built from null, so a null name becomes an empty prefix: null with
   // "disk full" gives ": disk full", and "*3Foo" gives "3Foo: disk full".
   return std::string(typeName != nullptr ? typeName : "") + ": " + message;
}

std::string DescribeException(const Halvek::Exception& e) { return FormatExceptionFault(typeid(e).name(), e.GetMessage()); }

Halvek::Ref<Brask::MethodFault> MakeRuntimeFault(const Halvek::Exception& e) {
   return MakeRuntimeFault(DescribeException(e));
}

Halvek::Ref<Brask::MethodFault> MakeRuntimeFault(const std::string& text) {
   Halvek::Ref<Brask::LocalizableMessage> message = new Brask::LocalizableMessage();
   message->key = text;
   message->message = text;
   Halvek::Ref<Brask::MethodFault> fault = new Brask::Fault::RuntimeFault();
   fault->GetFaultMessage()->Append(message.GetPtr());
   return fault;
}

// Sets the fault without looking for a pending Python error first, unlike the functions below.
void SetPyFaultFromMethodFault(const Brask::MethodFault::Exception& e) {
   Halvek::Ref<Brask::MethodFault> fault = e.GetFault();
   PyNarwen_SetFault(fault.GetPtr(), e.GetBacktrace());
}

namespace {

// A Python error already pending (set by a conversion, say) says more than the exception.
void SetRuntimeFault(const std::string& text, const Halvek::System::Backtrace* backtrace) {
   if (PyErr_Occurred()) {
      return;
   }
   Halvek::Ref<Brask::Fault::RuntimeFault> fault = new Brask::Fault::RuntimeFault();
   PyNarwen_SetFault(fault.GetPtr(), backtrace, text);
}

} // namespace

void SetPyFaultFromException(const Halvek::Exception& e) {
   SetRuntimeFault(DescribeException(e), e.GetBacktrace());
}

void SetPyFaultFromCtlException(const std::exception& e) {
   SetRuntimeFault(FormatExceptionFault(typeid(e).name(), e.what()), nullptr);
}
