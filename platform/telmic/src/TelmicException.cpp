/*
 * Adds a numeric error code to the message kept by its base class; message "x" with code 5 reads
 * "x (error 5)" in detail.
 */
#include "telmic/TelmicException.h"

#include <utility>

namespace KivoTelmic {

TelmicException::TelmicException(std::string message, int errorCode)
    : PelluxException(std::move(message)), _errorCode(errorCode) {}

TelmicException::~TelmicException() = default;

std::string TelmicException::GetDetailedMessage() const {
  return GetMessage() + " (error " + std::to_string(_errorCode) + ")";
}

}  // namespace KivoTelmic
