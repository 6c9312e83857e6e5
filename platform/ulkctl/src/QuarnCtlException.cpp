/*
 * Defines the exception types for storage-control errors and a function that picks one by a
 * textual kind. QuarnCtlException carries a message alone, while QuarnStorageException adds a disk
 * name and appends it to the detailed text. ThrowQuarnCtlExceptionOfKind throws an object of the
 * exact class chosen, so a caller can catch that specific type.
 */
#include "ulkctl/QuarnCtlException.h"

#include <utility>

namespace Pellux {
namespace Lib {
namespace Quarn {

QuarnCtlException::QuarnCtlException(std::string message) : PelluxException(std::move(message)) {}
QuarnCtlException::~QuarnCtlException() = default;
std::string QuarnCtlException::GetDetailedMessage() const { return GetMessage(); }

QuarnStorageException::QuarnStorageException(std::string message, std::string diskName)
    : QuarnCtlException(std::move(message)), _diskName(std::move(diskName)) {}
QuarnStorageException::~QuarnStorageException() = default;
// With message "busy" and disk "d1" the text is "busy (disk: d1)".
std::string QuarnStorageException::GetDetailedMessage() const {
  return QuarnCtlException::GetDetailedMessage() + " (disk: " + _diskName + ")";
}

// Out of line so that each type's run-time information lives in this library only.
QuarnExceptionHasPartition::~QuarnExceptionHasPartition() = default;
QuarnExceptionLastRemainingHDD::~QuarnExceptionLastRemainingHDD() = default;
QuarnExceptionRescanError::~QuarnExceptionRescanError() = default;
QuarnExceptionRemoveMappingAutoModeEnabled::~QuarnExceptionRemoveMappingAutoModeEnabled() = default;
QuarnExceptionRemoveDiskAutoModeEnabled::~QuarnExceptionRemoveDiskAutoModeEnabled() = default;
QuarnExceptionIncompatibleDiskMapping::~QuarnExceptionIncompatibleDiskMapping() = default;

// Compares the kind exactly, case included. An empty or unknown kind falls through to the plain
// QuarnCtlException. That type and IncompatibleDiskMapping take just the message, so diskName is
// dropped for them. Control doesn't return to the caller.
void ThrowQuarnCtlExceptionOfKind(const std::string& kind, const std::string& message,
                                  const std::string& diskName) {
  if (kind == "QuarnStorageException") throw QuarnStorageException(message, diskName);
  if (kind == "HasPartition") throw QuarnExceptionHasPartition(message, diskName);
  if (kind == "LastRemainingHDD") throw QuarnExceptionLastRemainingHDD(message, diskName);
  if (kind == "RescanError") throw QuarnExceptionRescanError(message, diskName);
  if (kind == "RemoveMappingAutoModeEnabled") throw QuarnExceptionRemoveMappingAutoModeEnabled(message, diskName);
  if (kind == "RemoveDiskAutoModeEnabled") throw QuarnExceptionRemoveDiskAutoModeEnabled(message, diskName);
  if (kind == "IncompatibleDiskMapping") throw QuarnExceptionIncompatibleDiskMapping(message);
  throw QuarnCtlException(message);
}

}  // namespace Quarn
}  // namespace Lib
}  // namespace Pellux
