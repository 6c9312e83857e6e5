// Exceptions of the storage-cluster kernel-control plug-in.
#pragma once

#include <string>

#include "ulkctl/PelluxException.h"

namespace Pellux {
namespace Lib {
namespace Quarn {

class QuarnCtlException : public PelluxException {
 public:
  explicit QuarnCtlException(std::string message);
  ~QuarnCtlException() override;
  std::string GetDetailedMessage() const override;
};

// A failure that concerns one disk, named by its device name.
class QuarnStorageException : public QuarnCtlException {
 public:
  QuarnStorageException(std::string message, std::string diskName);
  ~QuarnStorageException() override;

  const std::string& GetDiskName() const { return _diskName; }
  std::string GetDetailedMessage() const override;

 private:
  std::string _diskName;
};

#define QUARN_DECLARE_STORAGE_EXCEPTION(Name)                    \
  class Name : public QuarnStorageException {                    \
   public:                                                       \
    using QuarnStorageException::QuarnStorageException;          \
    ~Name() override;                                            \
  }

QUARN_DECLARE_STORAGE_EXCEPTION(QuarnExceptionHasPartition);
QUARN_DECLARE_STORAGE_EXCEPTION(QuarnExceptionLastRemainingHDD);
QUARN_DECLARE_STORAGE_EXCEPTION(QuarnExceptionRescanError);
QUARN_DECLARE_STORAGE_EXCEPTION(QuarnExceptionRemoveMappingAutoModeEnabled);
QUARN_DECLARE_STORAGE_EXCEPTION(QuarnExceptionRemoveDiskAutoModeEnabled);

#undef QUARN_DECLARE_STORAGE_EXCEPTION

// Not a storage exception: it names a disk group, not a disk.
class QuarnExceptionIncompatibleDiskMapping : public QuarnCtlException {
 public:
  using QuarnCtlException::QuarnCtlException;
  ~QuarnExceptionIncompatibleDiskMapping() override;
};

// Throws the exception a kind names ("QuarnCtlException", "QuarnStorageException",
// "HasPartition", "LastRemainingHDD", "RescanError", "RemoveMappingAutoModeEnabled",
// "RemoveDiskAutoModeEnabled", "IncompatibleDiskMapping"); an unknown kind throws the plain one.
[[noreturn]] void ThrowQuarnCtlExceptionOfKind(const std::string& kind, const std::string& message,
                                               const std::string& diskName);

}  // namespace Quarn
}  // namespace Lib
}  // namespace Pellux
