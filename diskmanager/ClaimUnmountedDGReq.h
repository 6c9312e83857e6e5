// One request to claim the host's unmounted disk groups.
#pragma once

#include <cstdint>
#include <string>

namespace Quarnsvc {

struct ClaimUnmountedDGReq {
   bool scheduled = false;      // the request's timer has been armed
   std::int32_t doWait = 0;     // seconds before the claim runs
   bool encPostCheck = false;   // the claim follows an encryption change
   bool keyChanged = false;
   bool deepRekey = false;
   std::string oldKekId;
   std::string oldKmsId;
};

} // namespace Quarnsvc
