/*
 * Turns test settings into exceptions. An operation asks FailIfInjected whether its switch fires;
 * if so, ThrowInjectedFailure picks the exception type from the settings under the same key.
 */
#include "InjectedFailure.h"

#include "brask/Generated.h"
#include "halvek/Exception.h"
#include "sim/SimHost.h"
#include "ulkctl/PelluxException.h"
#include "ulkctl/QuarnCtlException.h"

namespace UlkCtl {
namespace Quarn {

void ThrowInjectedFailure(const std::string& operation) {
  const std::string key = "ulkctl." + operation;
  const std::string kind = Sim::GetSetting(key + ".exception");
  const std::string message = Sim::GetSetting(key + ".message", "injected failure");
  if (kind == "SystemError") Brask::ThrowSystemError(message.c_str());
  if (kind == "halvek") throw Halvek::Exception(message);
  if (kind == "PelluxException") throw Pellux::Lib::PelluxException(message);
  // Any other kind ends up here, together with the disk that the settings name for it.
  Pellux::Lib::Quarn::ThrowQuarnCtlExceptionOfKind(kind, message, Sim::GetSetting(key + ".disk"));
}

void FailIfInjected(const std::string& operation) {
  if (Sim::ConsumeFailure("ulkctl." + operation)) ThrowInjectedFailure(operation);
}

}  // namespace Quarn
}  // namespace UlkCtl
