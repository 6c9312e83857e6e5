// Failures that tests arm through the simulated host's settings "ulkctl.<operation>".
#pragma once

#include <string>

namespace UlkCtl {
namespace Quarn {

// Throws what the settings of the operation describe: ".exception" names a kind of
// ThrowQuarnCtlExceptionOfKind, "SystemError" for a management-API fault, "halvek" for a
// Halvek::Exception, or "PelluxException" for the libraries' base exception; ".message" its text.
[[noreturn]] void ThrowInjectedFailure(const std::string& operation);

// Throws as above when the operation's switch fires on this call.
void FailIfInjected(const std::string& operation);

}  // namespace Quarn
}  // namespace UlkCtl
