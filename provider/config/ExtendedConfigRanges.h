// The ranges of the extended settings that the plug-in keeps in fewer bits.
#pragma once

#include "quarnmgmt-types/quarn/quarn.h"

namespace Nerra {

// Throws InvalidArgument naming the first value outside its range; either may be null.
void CheckExtendedConfigRanges(const Ostra::Quarn::QuarnExtendedConfig* extended,
                               const Ostra::Quarn::QuarnInternalExtendedConfig* internal);

} // namespace Nerra
