/*
 * Uses up one armed failure per call and throws it as the configured exception type; when none is
 * due it returns at once, so ordinary calls pass through.
 */
#include "InjectedFailure.h"

#include <stdexcept>

#include "sim/SimHost.h"
#include "telmic/TelmicException.h"

namespace KivoTelmic {

void ThrowIfInjected(const std::string& name) {
  if (!Sim::ConsumeFailure(name)) return;
  std::string message = Sim::GetSetting(name + ".message", "Injected failure: " + name);
  if (Sim::GetSetting(name + ".type") == "runtime_error") throw std::runtime_error(message);
  throw TelmicException(message, static_cast<int>(Sim::GetIntSetting(name + ".code", kTelmicStorageError)));
}

}  // namespace KivoTelmic
