#pragma once

#include <string>

namespace Halvek {
namespace System {

// Where a fixed host path really lives. Tests point a path, or any folder above it, elsewhere
// with the simulated host's setting "halvek.path.<folder>" = "<replacement>"; the deepest
// matching folder wins. Without a setting the path is used as given.
std::string MapHostPath(const std::string& path);

} // namespace System
} // namespace Halvek
