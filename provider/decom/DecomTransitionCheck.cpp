// Refusing an evacuation or recommission that does not fit the host's current state.
#include "QuarnSystemUlkProvider.h"

#include "KeyAnyValue.h"
#include "DecomStatus.h"
#include "QuarnFaults.h"

namespace Nerra {

// Lets a change go ahead only if the host is in the state the caller expects, and otherwise throws
// a bad-parameter fault that names both states. The state is read and compared under the provider
// lock.
void QuarnSystemUlkProvider::CheckDecomStateTransition(HostDecommissionState expected) {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   HostDecommissionState current = NotDecommissioned;
   HostDecommissionMode mode = None;
   GetDecommissionState(current, mode);
   if (current == expected) {
      return;
   }
   Halvek::Ref<Brask::MethodFault> fault;
   MakeDecomFault(kDecomBadParameter, fault);
   Halvek::Ref<Brask::LocalizableMessage> message =
      Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.badParam");
   message->GetArg()->Append(
      MakeKeyAnyValue("expected", new Brask::Primitive<std::string>(DecommissionStateToString(expected))).GetPtr());
   message->GetArg()->Append(
      MakeKeyAnyValue("current", new Brask::Primitive<std::string>(DecommissionStateToString(current))).GetPtr());
   // Added before the unwrapping, because UnwrapFaultCause clears the cause's own messages and
   // carries over those of the outer fault.
   fault->GetFaultMessage()->Append(message.GetPtr());
   Halvek::Ref<Brask::MethodFault> cause;
   UnwrapFaultCause(fault.GetPtr(), cause);
   Quarnsvc::ThrowFault(cause.GetPtr());
}

} // namespace Nerra
