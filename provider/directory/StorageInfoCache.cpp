// The cached storage information: the disk manager's read is slow, so it is repeated only after
// something changed the host's disks.
#include "QuarnSystemUlkProvider.h"

#include "QuarnLibManager.h"

namespace Nerra {

void QuarnSystemUlkProvider::GetStorageInfoCached(DiskArray* disks) {
   if (_storageInfoValid) {
      return;
   }
   bool refreshLater = false;
   Quarnsvc::QuarnManagerImpl::GetInstance()->GetStorageInfo(disks, _storageInfoCached, refreshLater);
   if (!_storageInfoCached) {
      Brask::ThrowSystemError("Failed to get _storageInfoCached");
   }
   if (refreshLater) {
      // The host daemon does not list the disks yet: ask again on the next read.
      RescheduleDiskRefresh();
      return;
   }
   _storageInfoValid = true;
}

void QuarnSystemUlkProvider::InvalidateStorageInfoCache() { _storageInfoValid = false; }

void QuarnSystemUlkProvider::InvalidateStorageInfoCacheIfNoDecom() {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   if (!_decomInProgress) {
      _storageInfoValid = false;
   }
}

} // namespace Nerra
