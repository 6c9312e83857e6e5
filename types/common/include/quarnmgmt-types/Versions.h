#pragma once

#include "brask/Versions.h"

namespace Quarn {

// The one namespace and version record of the type library; every unit's loader gets it.
extern const Brask::TriskVersions triskVersions;
extern const Brask::TriskVersionRow triskVersionTable[12];
extern const Brask::TriskVersionPair triskVersionParents[60];
// Filled by the registry when the first unit registers.
extern Brask::VersionList triskNsPublicVersions;
extern Brask::VersionList triskNsInternalVersions;
// Identifies the namespace to the runtime; the library never reads it.
extern char triskNamespaceId;

} // namespace Quarn
