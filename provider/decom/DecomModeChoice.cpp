// Which decommission mode a maintenance spec asks for, or the host's default one.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "QuarnFaults.h"
#include "ulkctl/QuarnUtil.h"

#include <algorithm>
#include <cctype>

namespace Nerra {

namespace {

using Ostra::Quarn::Host::DecommissionMode;

// Picks the decommission mode in order of precedence: an action named in the maintenance spec,
// then NoAction for a small cluster or a witness node, then the host's advanced option. A bad
// action in the spec is refused with a fault, whereas a missing or unknown option value falls back
// to EnsureObjectAccessibility.
constexpr std::uint32_t kWitnessNode = 1;
const char kDefaultModeOption[] = "QUARN.DefaultHostDecommissionMode";

// Being noreturn, it ends the branches of the mode choice that assign no mode.
[[noreturn]] void ThrowBadMode() {
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   Quarnsvc::ThrowFault(fault.GetPtr());
}

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string Lowered(std::string text) {
   std::transform(text.begin(), text.end(), text.begin(),
                  [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
   return text;
}

} // namespace

void QuarnSystemUlkProvider::GetDecommissionModeFromSpec(Ostra::Host::MaintenanceSpec* spec, std::uint32_t nodeCount,
                                                         HostDecommissionMode& mode,
                                                         Halvek::Service::Logger* logger) {
   const bool witness = UlkCtl::Quarn::QuarnUtil::GetNodeType() == kWitnessNode;
   if (spec != nullptr && spec->quarnMode) {
      const std::string& action = spec->quarnMode->objectAction;
      // This test comes before the witness check since NoAction is the one action a witness
      // accepts. Spec actions are compared exactly, without the lowering applied to the option.
      if (action == DecommissionMode::OBJECTACTION_NOACTION) {
         mode = NoAction;
      } else if (witness) {
         ThrowBadMode();
      } else if (action == DecommissionMode::OBJECTACTION_ENSUREOBJECTACCESSIBILITY) {
         mode = EnsureObjectAccessibility;
      } else if (action == DecommissionMode::OBJECTACTION_EVACUATEALLDATA) {
         mode = EvacuateAllData;
      } else {
         ThrowBadMode();
      }
      return;
   }
   // With nodeCount at 1 the option is not even read; from 2 on, a node that is no witness gets
   // the configured default.
   if (nodeCount < 2 || witness) {
      mode = NoAction;
      return;
   }
   GetDefaultDecommissionMode(mode, logger);
}

void QuarnSystemUlkProvider::GetDefaultDecommissionMode(HostDecommissionMode& mode,
                                                        Halvek::Service::Logger* logger) {
   std::string option;
   ReadDefaultDecommissionModeOption(option, logger);
   // Lowering makes the option independent of case: "EvacuateAllData" becomes "evacuatealldata"
   // and matches the second test.
   const std::string lowered = Lowered(option);
   if (lowered == "noaction") {
      mode = NoAction;
   } else if (lowered == "evacuatealldata") {
      mode = EvacuateAllData;
   } else {
      // An empty option also lands here, so a failed read and an unset option give the same mode.
      mode = EnsureObjectAccessibility;
   }
   logger->Log(5, "Decommission mode derived: %1", DecommissionModeToString(mode));
}

// Reports no error to the caller: an absent, empty or non-string value and a thrown exception all
// leave the option empty.
void QuarnSystemUlkProvider::ReadDefaultDecommissionModeOption(std::string& option, Halvek::Service::Logger* logger) {
   option.clear();
   try {
      Halvek::Ref<Brask::DataArray<Ostra::Option::OptionValue>> values;
      QuarnMgmt::MoskConnection::GetInstance()->GetOptionManager()->QueryOptions(std::string(kDefaultModeOption),
                                                                               values);
      if (!values || values->GetLength() == 0 || !values->GetValues()[0]) {
         return;
      }
      // The cast yields null for a value of another type, and the option then stays empty.
      const auto* text = dynamic_cast<const Brask::Primitive<std::string>*>(values->GetValues()[0]->value.GetPtr());
      if (text != nullptr) {
         option = text->GetValue();
      }
   } catch (const Halvek::Exception&) {
      logger->Log(3, "Failed to read advanced config option for default decommission mode");
      option.clear();
   }
}

} // namespace Nerra
