// Temporary: replaced by the configuration update.
#include "QuarnSystemUlkProvider.h"

namespace Nerra {

// Reads none of its arguments, which is why they are unnamed, and ends in SystemError whatever is
// passed.
void QuarnSystemUlkProvider::Update(Ostra::Quarn::Host::ConfigInfo*, bool,
                                    const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>&, Task) {
   Brask::ThrowSystemError("not built");
}
void QuarnSystemUlkProvider::Update(Ostra::Quarn::Host::ConfigInfo*, Task) { Brask::ThrowSystemError("not built"); }
// Throws before touching records or plan, so both keep what the caller had in them.
void QuarnSystemUlkProvider::UpdateWitnessHostConfigs(Ostra::Quarn::Host::ConfigInfo*, bool, std::int32_t,
                                                      std::vector<SubClusterRecord>&, MembershipPlan&) {
   Brask::ThrowSystemError("not built");
}
// Raises SystemError for any configuration, so reaching it says nothing about whether the request
// is valid.
void QuarnSystemUlkProvider::ValidateConfig(Ostra::Quarn::Host::ConfigInfo*, bool, std::int32_t,
                                            const std::vector<SubClusterRecord>&, const MembershipPlan&) {
   Brask::ThrowSystemError("not built");
}
// The UUID string is an output parameter that is left unchanged when the fault is thrown.
void QuarnSystemUlkProvider::CheckClusterUuid(const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::ClusterInfo>&, bool,
                                              std::string&) {
   Brask::ThrowSystemError("not built");
}

} // namespace Nerra
