// The storage part of the cached host configuration.
#include "QuarnSystemUlkProvider.h"

namespace Nerra {

void QuarnSystemUlkProvider::SetConfigStorageInfo(DiskArray* disks, Ostra::Quarn::Host::ConfigInfo* config) {
   GetStorageInfoCached(disks);
   if (_storageInfoCached) {
      config->storageInfo = static_cast<Ostra::Quarn::Host::ConfigInfo::StorageInfo*>(_storageInfoCached->_Clone());
   }
}

} // namespace Nerra
