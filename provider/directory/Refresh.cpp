// The refresh: re-read the plug-in's state, drop the caches, republish what the host daemon
// shows, and follow the directory while Quarn is enabled.
#include "QuarnSystemUlkProvider.h"

#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

namespace Nerra {

void QuarnSystemUlkProvider::RefreshQuarnSystem() {
   try {
      _plugin->Refresh();
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      _logger->Log(4, "Failed to refresh QUARN info %1", e.GetMessage());
   }
   UlkCtl::Quarn::QuarnUtil::OnQuarnSystemRefresh();
   _hostConfigInfoValid = false;
   _storageInfoValid = false;
   RefreshInternalLocked();
}

void QuarnSystemUlkProvider::RefreshInternalLocked() {
   PostRefreshNotifications();
   if (IsQuarnEnabled()) {
      NORVEXSubscribeAll();
   } else {
      NORVEXUnsubscribeAll();
   }
   if (UlkCtl::Quarn::QuarnUtil::IsAutoRestoreDecomStateDisabled()) {
      _logger->Log(4, "Skip decommission state restore");
   } else {
      RestoreDecommissionState();
   }
   // While Quarn is enabled, the storage-event handling joins here with its own operation.
}

void QuarnSystemUlkProvider::PostRefreshNotifications() {
   PostDatastoreUpdate();
   PostNetworkUpdate();
   PostHostConfigUpdate();
   PostNodeUpdate(0);
}

} // namespace Nerra
