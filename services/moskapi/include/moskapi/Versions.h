#pragma once

#include "brask/Versions.h"

namespace Mosk {

// The host-daemon binding registers into the base API's namespace "ostra" with this record.
extern const Brask::TriskVersions triskVersions;

// Kind words of the version rows (low byte).
enum VersionKind : std::uint32_t {
   kRelease = 0,
   kStable = 1,
   kUnstable = 2,
   kFeature = 3,
   kDisabled = 4,
};

} // namespace Mosk
