#pragma once

#include <string>

namespace Halvek {
namespace System {

// Where a fixed host path really lives. Tests point a path, or any folder above it, elsewhere
// with the simulated host's setting "halvek.path.<folder>" = "<replacement>"; the deepest
// matching folder wins. Without a setting, the fixed paths the simulated host owns (the
// performance query's result folder) lie under its scratch folder; any other path is used
// as given.
std::string MapHostPath(const std::string& path);

} // namespace System
} // namespace Halvek
