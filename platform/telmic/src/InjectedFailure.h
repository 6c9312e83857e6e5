// Failures that tests arm through the simulated host: "<name>" = "N" fails the next N
// calls, "<name>.at" = "K" the K-th; "<name>.message" and "<name>.code" shape the
// TelmicException, and "<name>.type" = "runtime_error" throws a std::runtime_error instead
// (for callers that must survive exceptions of other types).
#pragma once

#include <string>

namespace KivoTelmic {

void ThrowIfInjected(const std::string& name);

}  // namespace KivoTelmic
