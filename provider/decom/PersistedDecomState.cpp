// The copy of the decommission state that the plug-in keeps in the host configuration file,
// so that a restarted daemon puts the host's entry back.
#include "QuarnSystemUlkProvider.h"

#include "NorvexDecomStateEntry.h"
#include "NorvexUtil.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>

namespace Nerra {

void QuarnSystemUlkProvider::PersistDecommissionStateLocked(HostDecommissionState state, HostDecommissionMode mode,
                                                            std::uint32_t version) {
   // Also once the exit began: the copy follows the state the change reached, or the next start
   // would put the entry back to an older one. It is a local write; what the exit keeps from
   // starting are the directory's writes.
   _plugin->SetPersistedDecomState(state == Decommissioned, mode, version);
}

void QuarnSystemUlkProvider::PersistDecommissionState(HostDecommissionState state, HostDecommissionMode mode,
                                                      std::uint32_t version) {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   PersistDecommissionStateLocked(state, mode, version);
}

bool QuarnSystemUlkProvider::IsNodeDecomRunning() {
   return RunUnderProviderLock<bool>([this] { return static_cast<bool>(_decomTask); });
}

void QuarnSystemUlkProvider::RestoreDecommissionState() {
   if (!IsQuarnEnabledForDecom()) {
      _logger->Log(5, "QUARN not enabled. Nothing to restore");
      return;
   }
   std::int32_t status = 0;
   try {
      bool decommissioned = false;
      std::int32_t persistedMode = 0;
      std::uint32_t version = 0;
      _plugin->GetPersistedDecomState(decommissioned, persistedMode, version);
      QuarnNorvexUtil::NorvexUtil norvexUtil;
      if (IsNodeDecomRunning()) {
         _logger->Log(4, "Decommissioning in progress. Not restoring state");
         return;
      }
      if (persistedMode < None || persistedMode > EvacuateAllData) {
         // Nothing this host wrote: the entry is left as the cluster has it.
         _logger->Log(3, "Persisted decommission mode %1 is unknown. Not restoring state", persistedMode);
         return;
      }
      const std::uint32_t entryState = decommissioned ? kDecomStateDecommissioned : 0;
      const HostDecommissionMode mode = decommissioned ? static_cast<HostDecommissionMode>(persistedMode) : None;
      const HostDecommissionState state = decommissioned ? Decommissioned : NotDecommissioned;
      NorvexDecomStateEntry record;
      std::memset(&record, 0, sizeof record);
      if (FindDecomEntry(record) == 0) {
         HostDecommissionState current = NotDecommissioned;
         HostDecommissionMode currentMode = None;
         std::uint32_t currentVersion = 0;
         const std::int32_t converted = DecomEntryToState(record, current, &currentMode, &currentVersion);
         if (converted != 0) {
            _logger->Log(4, "Failed to get decommission state: %1", ULK_ReturnStatusToString(converted));
         } else if (current == state && currentMode == mode && currentVersion == version) {
            _logger->Log(5, "Decom entry doesn't change, skip update");
            return;
         }
      }
      status = UpdateDecomEntry(entryState, mode, version);
      if (status == 0) {
         _logger->Log(5, "Restored host decommission state: %1, mode: %2", DecommissionStateToString(state),
                      DecommissionModeToString(mode));
      } else {
         _logger->Log(4, "Restoring host decommission state: %1, mode: %2 failed: %3", DecommissionStateToString(state),
                      DecommissionModeToString(mode), ULK_ReturnStatusToString(status));
      }
   } catch (const Brask::MethodFault::Exception& e) {
      _logger->Log(3, "Failed to restore decommission state: %1", e.GetMessage());
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      // The copy cannot be read: the refresh goes on without it.
      _logger->Log(3, "Failed to restore decommission state: %1", e.GetMessage());
   }
   _logger->Log(5, "Complete. Status: %1", ULK_ReturnStatusToString(status));
}

} // namespace Nerra
