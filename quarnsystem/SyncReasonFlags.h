// The component-flag bits that name a component's sync reasons, shared by the syncing-object
// query and the resynchronisation summary.
#pragma once

#include <cstdint>
#include <vector>

#include "quarnmgmt-types/quarn/quarn.h"

namespace Quarn {

// Flag bits that the reason table does not name but that should have had a reason.
constexpr std::uint32_t kUnhandledComponentFlagsMask = 0x463f0000;

// One value per set bit of the table, in ascending bit order; both repair bits give "repair".
// Empty when no bit of the table is set.
std::vector<Ostra::Quarn::QuarnSyncReason> SyncReasonValuesOfFlags(std::uint32_t flags);

// The values' names through the enumeration type.
Halvek::Ref<Brask::Array<std::string>> SyncReasonNames(const std::vector<Ostra::Quarn::QuarnSyncReason>& values);

} // namespace Quarn
