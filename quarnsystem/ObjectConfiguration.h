// The configuration tree of an object's VEXO_OBJECT entry: the full entry fetched by its
// header and decoded with VexoConfigAllocator; both are released when the scope ends.
#pragma once

#include <cstdint>

#include "NorvexEntryScopes.h"
#include "norvex/QuarnVexo.h"

namespace QuarnNorvexUtil {

class ObjectConfiguration {
public:
   ObjectConfiguration() = default;
   ObjectConfiguration(const ObjectConfiguration&) = delete;
   ObjectConfiguration& operator=(const ObjectConfiguration&) = delete;
   ~ObjectConfiguration() { QUARNVEXO_DeallocConfiguration(_tree); }

   // False when the entry cannot be fetched; then also when its payload does not decode
   // (Fetched() tells the two apart).
   bool Read(const NORVEX_EntryHeader* header);

   bool Fetched() const { return static_cast<bool>(_entry); }
   const QUARNVEXO_Configuration* Tree() const { return _tree; }
   const FullEntry& Entry() const { return _entry; }

private:
   FullEntry _entry;
   QUARNVEXO_Configuration* _tree = nullptr;
};

} // namespace QuarnNorvexUtil
