#pragma once

#include <string>

namespace Brask {
namespace Soap {

// The one fault every refusal of SOAP text raises: Brask::Fault::InvalidArgument.
[[noreturn]] void ThrowSoapFault(const std::string& reason);

} // namespace Soap
} // namespace Brask

#include "halvek/Exception.h"

namespace Brask {
namespace Soap {

// Runs `read`, turning what the value classes raise for a bad value into the SOAP fault.
template <typename F>
auto RefusingBadValues(F&& read) -> decltype(read()) {
   try {
      return read();
   } catch (const Halvek::TypeMismatchException& e) {
      ThrowSoapFault(e.GetMessage());
   } catch (const Halvek::InvalidArgumentException& e) {
      ThrowSoapFault(e.GetMessage());
   }
}

} // namespace Soap
} // namespace Brask
