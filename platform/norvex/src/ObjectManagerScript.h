// The scripted object manager's side of a write.
#pragma once

#include "norvex/NorvexTest.h"

namespace Norvex {

// Runs the scripts that the written entry starts; called after the write's completion.
void RunObjectManagerScripts(const Test::StoredEntry& written);
void ResetObjectManager();

}  // namespace Norvex
