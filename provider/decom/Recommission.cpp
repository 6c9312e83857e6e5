// Bringing a decommissioned host back into the cluster.
#include "QuarnSystemUlkProvider.h"

#include "OnScopeExit.h"
#include "QuarnFaults.h"

namespace Nerra {

using Halvek::System::AutoLock;

void QuarnSystemUlkProvider::RecommissionNode(Task task) {
   CheckDecomStateTransition(Decommissioned);
   {
      // The one flag keeps disk removals and maintenance changes out meanwhile.
      AutoLock<QuarnSystemUlkProvider> lock(*this);
      SetDecomInProgressFlagLocked();
   }
   Halvek::Ref<Brask::MethodFault> fault;
   {
      OnScopeExit clear([this] {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         _decomInProgress = false;
      });
      SetDecommissionStateInt(NotDecommissioned, None, task, fault);
   }
   if (fault) {
      Halvek::Ref<Brask::MethodFault> thrown;
      UnwrapFaultCause(fault.GetPtr(), thrown);
      Quarnsvc::ThrowFault(thrown.GetPtr());
   }
}

} // namespace Nerra
