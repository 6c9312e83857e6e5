// The automatic-claim mode of the configuration update, with the claim it implies.
#include "QuarnSystemUlkProvider.h"

#include "SetterFault.h"
#include "ulkctl/QuarnUtil.h"

namespace Nerra {

void QuarnSystemUlkProvider::UpdateAutoClaimStorage(
   const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo>& storage, bool joined, Task task) {
   if (UlkCtl::Quarn::QuarnUtil::IsQuarnTelmicFeatureEnabled()) {
      _logger->Log(3, "Auto claim is not supported with config-store");
      return;
   }
   RunSetter(_logger.GetPtr(), "Error updating automatic storage mode: %1", [&] {
      bool mode = false;
      if (storage) {
         mode = storage->autoClaim;
      } else if (joined) {
         // A join re-applies the mode the plug-in already has.
         Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
         mode = _plugin->IsAutoClaimEnabled();
      } else {
         return;
      }
      {
         Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
         _plugin->SetAutoClaimEnabled(mode);
      }
      if (mode) {
         AddAllEligibleDisks(task);
      }
      InvalidateStorageInfo();
   });
}

} // namespace Nerra
