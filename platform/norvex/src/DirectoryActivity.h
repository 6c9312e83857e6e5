// Tells waiting tests that the directory changed.
#pragma once

#include <functional>

namespace Norvex {

void NoteDirectoryActivity();
bool WaitForDirectoryActivity(const std::function<bool()>& done, int boundMs);

}  // namespace Norvex
