// The cached host configuration, from which IsQuarnEnabled answers: the disk manager's read is
// slow, so it is repeated only after the cache was invalidated or when forced.
#include "QuarnSystemUlkProvider.h"

#include "QuarnLibManager.h"

namespace Nerra {

void QuarnSystemUlkProvider::RefreshHostConfigInfoCache(bool force) {
   if (_hostConfigInfoValid && !force) {
      return;
   }
   // Filled on a copy, so that a read that fails half-way leaves the last good object whole;
   // the copy keeps what other readers stored in it (the storage section).
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx> refreshed;
   if (_hostConfigInfoCache) {
      refreshed = static_cast<Ostra::Quarn::Host::ConfigInfoEx*>(_hostConfigInfoCache->_Clone());
   }
   try {
      Quarnsvc::QuarnManagerImpl::GetInstance()->GetConfigInfoEx(refreshed);
   } catch (const Halvek::Exception& e) {
      _logger->Log(3, "Failed to refresh QUARN host config info %1", e.GetMessage());
      // Also after a forced read: the caller knew the host changed, so the next reader asks again.
      _hostConfigInfoValid = false;
      return;
   }
   _hostConfigInfoCache = refreshed;
   _hostConfigInfoValid = true;
}

bool QuarnSystemUlkProvider::IsQuarnEnabled() {
   RefreshHostConfigInfoCache(false);
   return IsQuarnEnabledInCache();
}

bool QuarnSystemUlkProvider::IsQuarnEnabledInCache() const {
   return _hostConfigInfoCache && _hostConfigInfoCache->enabled.IsSet() && _hostConfigInfoCache->enabled.GetValue();
}

void QuarnSystemUlkProvider::InvalidateHostConfigInfoCache() { _hostConfigInfoValid = false; }

} // namespace Nerra
