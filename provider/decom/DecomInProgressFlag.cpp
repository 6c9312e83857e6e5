// The one flag that keeps disk removal, unmount with evacuation and host decommissioning apart.
#include "QuarnSystemUlkProvider.h"

#include "QuarnFaults.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

void QuarnSystemUlkProvider::SetDecomInProgressFlagLocked() {
   if (!_decomInProgress) {
      _decomInProgress = true;
      return;
   }
   _logger->Log(3, "Decom flag: another decommission operation already in progress");
   Halvek::Ref<Brask::MethodFault> fault;
   MakeDecomFault(ULK_BUSY_IN_PROGRESS, fault);
   Quarnsvc::ThrowFault(fault.GetPtr());
}

bool QuarnSystemUlkProvider::IsDecomInProgress() {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   return _decomInProgress;
}

} // namespace Nerra
