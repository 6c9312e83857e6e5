// The readable message of a decommission precheck that failed for lack of resources.
#include "QuarnSystemUlkProvider.h"

#include "KeyAnyValue.h"
#include "QuarnFaults.h"

namespace Nerra {

namespace {

// Chooses one of five localized messages for a decommission fault and puts it in place of the
// messages the fault already carries. A non-empty detail text outranks the numbers, which are
// looked at only when there is no detail. The numbers then decide whether the message speaks of
// existing hosts, new hosts or both.
const char kNotAllowedPhrase[] = "Decommission is not allowed with object ";

Halvek::Ref<Brask::KeyAnyValue> IntArgument(const char* key, int value) {
   return MakeKeyAnyValue(key, new Brask::Primitive<int>(value));
}

} // namespace

// The branches run from specific to general. With an empty detail, 0 new nodes gives
// existingHosts, 2 new nodes with 50 GB on existing ones gives existingAndNewHosts, and 2 new
// nodes with 0 GB on existing ones gives newHosts.
void QuarnSystemUlkProvider::SetDecomPrecheckMessage(int numOfNewNode, int capacityNeededByNewNodeInGB,
                                                     int capacityNeededByExistingNodeInGB, const std::string& detail,
                                                     Halvek::Ref<Brask::MethodFault>& fault) {
   // The message only decorates a fault made earlier; without one there is nothing to attach it
   // to.
   if (!fault) {
      return;
   }
   Halvek::Ref<Brask::LocalizableMessage> message;
   const std::string phrase(kNotAllowedPhrase);
   const std::size_t found = detail.find(phrase);
   if (found != std::string::npos) {
      message = Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.precheck.notAllowed");
      // The object follows the phrase, wherever in the detail the phrase stands.
      message->GetArg()->Append(
         MakeKeyAnyValue("uuid", new Brask::Primitive<std::string>(detail.substr(found + phrase.size()))).GetPtr());
   } else if (!detail.empty()) {
      message = Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.precheck.internalFailure");
   } else if (numOfNewNode == 0) {
      // Here capacityNeededByNewNodeInGB is ignored, whatever its value.
      message = Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.precheck.existingHosts");
      message->GetArg()->Append(IntArgument("capacityNeededByExistingNodeInGB", capacityNeededByExistingNodeInGB).GetPtr());
   } else if (capacityNeededByExistingNodeInGB != 0) {
      message = Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.precheck.existingAndNewHosts");
      message->GetArg()->Append(IntArgument("capacityNeededByExistingNodeInGB", capacityNeededByExistingNodeInGB).GetPtr());
      message->GetArg()->Append(IntArgument("numOfNewNode", numOfNewNode).GetPtr());
      message->GetArg()->Append(IntArgument("capacityNeededByNewNodeInGB", capacityNeededByNewNodeInGB).GetPtr());
   } else {
      message = Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.precheck.newHosts");
      message->GetArg()->Append(IntArgument("numOfNewNode", numOfNewNode).GetPtr());
      message->GetArg()->Append(IntArgument("capacityNeededByNewNodeInGB", capacityNeededByNewNodeInGB).GetPtr());
   }
   // Cleared first, so the chosen message ends up as the only one.
   fault->GetFaultMessage()->Clear();
   fault->GetFaultMessage()->Append(message.GetPtr());
}

} // namespace Nerra
