// Temporary: replaced by the cluster join and leave.
#include "QuarnSystemUlkProvider.h"

namespace Nerra {

void QuarnSystemUlkProvider::JoinCluster(const std::string&, std::int32_t, const std::string&) {
   Brask::ThrowSystemError("not built");
}
void QuarnSystemUlkProvider::LeaveCluster(const std::string&) { Brask::ThrowSystemError("not built"); }

} // namespace Nerra
