/*
 * Moves faults across the SOAP boundary in both directions: a value is cast to a fault and thrown,
 * and a caught exception is turned into a fault plus its text.
 */
#include "SoapMethodFault.h"

#include "brask/Brask.h"

#include <exception>

namespace Brask {
namespace Soap {

Halvek::Ref<MethodFault> AsMethodFault(Any* value) { return dynamic_cast<MethodFault*>(value); }

void RaiseMethodFault(MethodFault* fault) {
   fault->_Throw();
   std::terminate();  // _Throw always throws; the compiler does not see through the virtual call
}

void FaultOfException(std::exception_ptr error, Halvek::Ref<MethodFault>& fault, std::string& text) {
   std::string reason;
   try {
      std::rethrow_exception(error);
   } catch (const MethodFault::Exception& e) {
      fault = e.GetFault();
      text = e.GetMessage();
      return;
   } catch (const Halvek::Exception& e) {
      reason = e.GetMessage();
   } catch (const std::exception& e) {
      reason = e.what();
   } catch (...) {
      reason = "unknown exception";
   }
   // Reached only when no MethodFault was caught; the new fault's reason and the returned text
   // then hold the same string.
   Halvek::Ref<Fault::SystemError> systemError = new Fault::SystemError();
   systemError->reason = reason;
   fault = systemError;
   text = reason;
}

} // namespace Soap
} // namespace Brask
