#pragma once

// The seam between SOAP text and the runtime's fault classes.
#include "brask/Any.h"
#include "halvek/Ref.h"

#include <exception>
#include <string>

namespace Brask {

class MethodFault;

namespace Soap {

// Null when the value is no fault.
Halvek::Ref<MethodFault> AsMethodFault(Any* value);
// Throws the fault as the exception its class raises.
[[noreturn]] void RaiseMethodFault(MethodFault* fault);
// The fault and text that answer a failed call: a fault as it was raised, any other
// exception as Brask::Fault::SystemError with the exception's text.
void FaultOfException(std::exception_ptr error, Halvek::Ref<MethodFault>& fault, std::string& text);

} // namespace Soap
} // namespace Brask
