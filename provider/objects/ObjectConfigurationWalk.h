// An object's configuration tree, read from its directory entry: the step both the local object
// scan and the scheduler statistics take for each object.
#pragma once

#include "halvek/Logger.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnVexo.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Nerra {

// A full entry from the directory, freed with the allocator it came from.
struct NorvexEntryRelease {
   void operator()(NORVEX_EntryHeader* entry) const { exprDefaultAlloc.free(&exprDefaultAlloc, entry); }
};
using OwnedNorvexEntry = std::unique_ptr<NORVEX_EntryHeader, NorvexEntryRelease>;

// Reads the full entry of `header`, decodes its payload as a configuration tree and hands the
// tree to `walk`, whose status is returned. A failed read or decoding is logged (level 3) and
// its status returned; the entry and the tree are freed in every case.
std::int32_t WalkObjectConfiguration(Halvek::Service::Logger* logger, const NORVEX_EntryHeader* header,
                                     const std::function<std::int32_t(const QUARNVEXO_Configuration& tree)>& walk);

} // namespace Nerra
