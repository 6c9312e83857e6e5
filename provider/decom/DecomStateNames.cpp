// The decommission state and mode: display names, the mapping from the host's own entry, and
// the fault callers throw.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "NorvexDecomStateEntry.h"

namespace Nerra {

// Translates between the numbers in a decommission entry, the state and mode the provider works
// with, and the English names used in logs and messages. DecomEntryToState is the one mapping that
// the state queries go through. UnwrapFaultCause prepares a fault for throwing by replacing it
// with its cause while keeping the outer messages.
const char* QuarnSystemUlkProvider::DecommissionModeToString(HostDecommissionMode mode) {
   switch (mode) {
   case None:
      return "None";
   case NoAction:
      return "No Action";
   case EnsureObjectAccessibility:
      return "Ensure Accessibility";
   case EvacuateAllData:
      return "Evacuate Quarn Data";
   }
   return "";
}

const char* QuarnSystemUlkProvider::DecommissionStateToString(HostDecommissionState state) {
   switch (state) {
   case Decommissioned:
      return "Decommissioned";
   case InProgress:
      return "Decommission In Progress";
   case NotDecommissioned:
      return "Not Decommissioned";
   case CancellingOrCleaning:
      return "Decommission Cancelling Or Cleaning";
   }
   // A value outside the enum gives an empty text, never null, so CheckDecomStateTransition can
   // build a std::string from the result.
   return "";
}

// State 3 with job type 1 gives InProgress and EnsureObjectAccessibility. An unknown job type
// returns kDecomBadParameter after state and version were already written, so callers must look at
// the status first.
std::int32_t QuarnSystemUlkProvider::DecomEntryToState(const NorvexDecomStateEntry& entry,
                                                       HostDecommissionState& state, HostDecommissionMode* mode,
                                                       std::uint32_t* version) {
   switch (entry.decomState) {
   case 0:
   // A failed decommission reads like none at all.
   case kDecomStateFailed:
      state = NotDecommissioned;
      break;
   case 1:
   case 2:
   case 3:
   case 4:
   case 7:
   case 8:
      state = InProgress;
      break;
   case kDecomStateDecommissioned:
      state = Decommissioned;
      break;
   case kDecomStateCancelRequested:
   case kDecomStateCleanup:
      state = CancellingOrCleaning;
      break;
   default:
      // Returned before any output is written.
      return kDecomBadParameter;
   }
   if (version != nullptr) {
      *version = entry.majorVersion;
   }
   // Callers that pass no mode also skip the check of the job type.
   if (mode == nullptr) {
      return 0;
   }
   // The job type of such an entry is not looked at, so a leftover value cannot cause an error.
   if (state == NotDecommissioned) {
      *mode = None;
      return 0;
   }
   switch (entry.decomJobType) {
   case 0:
      *mode = NoAction;
      return 0;
   case 1:
      *mode = EnsureObjectAccessibility;
      return 0;
   case 2:
      *mode = EvacuateAllData;
      return 0;
   }
   return kDecomBadParameter;
}

// Works on a clone of the cause, whose own messages are replaced by those of the outer fault. A
// null fault gives a null result, and a fault without a cause is returned as it is.
void QuarnSystemUlkProvider::UnwrapFaultCause(Brask::MethodFault* fault, Halvek::Ref<Brask::MethodFault>& result) {
   if (fault == nullptr || !fault->faultCause) {
      result = fault;
      return;
   }
   Halvek::Ref<Brask::MethodFault> cause = static_cast<Brask::MethodFault*>(fault->faultCause->_Clone());
   cause->GetFaultMessage()->Clear();
   if (fault->faultMessage) {
      for (const auto& message : fault->GetFaultMessage()->GetValues()) {
         cause->GetFaultMessage()->Append(message.GetPtr());
      }
   }
   result = cause;
}

} // namespace Nerra
