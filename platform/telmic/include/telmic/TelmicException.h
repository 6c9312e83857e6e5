// What the configuration store throws: a message and an error code.
#pragma once

#include <string>

#include "ulkctl/PelluxException.h"

namespace KivoTelmic {

enum TelmicErrorCode : int {
  kTelmicNotFound = 2,         // no such value; deleting when nothing matched (when so configured)
  kTelmicTypeMismatch = 3,     // a value read as the other kind
  kTelmicInvalidArgument = 4,  // an unknown option, an empty handle
  kTelmicInvalidState = 5,     // commit without begin, begin twice
  kTelmicStorageError = 6,     // the database could not be opened, read or written
};

class TelmicException : public Pellux::Lib::PelluxException {
 public:
  TelmicException(std::string message, int errorCode);
  ~TelmicException() override;

  int GetErrorCode() const { return _errorCode; }
  std::string GetDetailedMessage() const override;

 private:
  int _errorCode;
};

}  // namespace KivoTelmic
