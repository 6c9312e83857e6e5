#pragma once

#include "brask/Versions.h"

namespace Ostra {

// The namespace and version record of the base API types.
extern const Brask::TriskVersions triskVersions;
extern Brask::VersionList triskNsPublicVersions;
extern Brask::VersionList triskNsInternalVersions;
// Identifies the namespace; units of other libraries that register into it point here.
extern char triskNamespaceId;

} // namespace Ostra
