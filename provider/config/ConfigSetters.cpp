// The configuration update's setters that hand one requested value to the plug-in or to the
// disk manager.
#include "QuarnSystemUlkProvider.h"

#include "ExtendedConfigRanges.h"
#include "QuarnLibManager.h"
#include "SetterFault.h"
#include "ulkctl/QuarnUtil.h"

#include <limits>

namespace Nerra {

using UlkCtl::Quarn::QuarnUtil;

// Hands the arguments to the disk manager as they came and looks at none of them. Deciding what
// they should hold is the caller's task.
void QuarnSystemUlkProvider::UpdateEncryptionConfig(Quarnsvc::QuarnEncryptionRecord* record, bool& deepRekey,
                                                    bool& keyChanged, std::string& oldKekId,
                                                    std::string& oldKmsId) {
   RunSetter(_logger.GetPtr(), "Error updating QUARN encryption config: %1", [&] {
      Quarnsvc::QuarnManagerImpl::GetInstance()->UpdateEncryption(record, deepRekey, keyChanged, oldKekId, oldKmsId);
   });
}

// The flag and the rekey interval are independent, and an unset one keeps the host's setting. The
// transition state travels with the flag: a request that sets a state but no flag changes neither.
void QuarnSystemUlkProvider::UpdateDataInTransitEncryption(
   const Ostra::Quarn::Host::DataInTransitEncryptionInfo& info) {
   RunSetter(_logger.GetPtr(), "Failed to update DataInTransitEncryptionInfo: %1", [&] {
      if (info.enabled.IsSet()) {
         // The plug-in call needs a state together with the flag, so a request without one is
         // written as settled.
         const std::string state = info.transitionState.IsSet()
                                      ? info.transitionState.GetValue()
                                      : std::string(Ostra::Quarn::Host::ENCRYPTIONTRANSITIONSTATE_SETTLED);
         _logger->Log(6, "Update dit: isEnabled %1, state %2", info.enabled.GetValue(), state);
         _plugin->SetDataInTransitEncryption(info.enabled.GetValue(), state);
      }
      if (info.rekeyInterval.IsSet()) {
         _logger->Log(6, "Update dit: interval %1", info.rekeyInterval.GetValue());
         _plugin->SetDataInTransitRekeyInterval(info.rekeyInterval.GetValue());
      }
   });
}

// The pair holds dedup first and compression second, as DataEfficiencyPair builds it. An unset
// pair leaves the mode alone, whereas a pair of two false values sets mode 0.
void QuarnSystemUlkProvider::UpdateDataEfficiencyConfig(const Halvek::Optional<std::pair<bool, bool>>& efficiency) {
   if (!efficiency.IsSet()) {
      return;
   }
   RunSetter(_logger.GetPtr(), "Error updating QUARN data efficiency config with host exception: %1", [&] {
      const bool dedup = efficiency.GetValue().first;
      const bool compression = efficiency.GetValue().second;
      // 2 is deduplication with compression, 1 compression only.
      std::int32_t mode = 0;
      // Dedup is tested first and decides alone: (true, false) gives 2. (false, true) gives 1 with
      // the compression-only switch and 0 without it.
      if (dedup) {
         mode = 2;
      } else if (compression && QuarnUtil::IsCompressionOnlyEnabled()) {
         mode = 1;
      }
      _plugin->SetDataEfficiencyMode(mode);
   });
}

// An unset limit means that the request does not touch it; a set one is passed on without a range
// check here.
void QuarnSystemUlkProvider::UpdateResyncIopsLimit(const Halvek::Optional<std::int32_t>& limit) {
   if (!limit.IsSet()) {
      return;
   }
   RunSetter(_logger.GetPtr(), "Error updating QUARN resync iops limit config with host exception: %1",
             [&] { _plugin->SetResyncIopsLimit(limit.GetValue()); });
}

// Throws on the first value that does not fit and changes nothing itself. Either pointer may be
// null, and an unset field passes.
void CheckExtendedConfigRanges(const Ostra::Quarn::QuarnExtendedConfig* extended,
                               const Ostra::Quarn::QuarnInternalExtendedConfig* internal) {
   // The plug-in keeps 32 and 8 bits: a wider value would be cut to another one.
   if (extended != nullptr && extended->objectRepairTimer.IsSet()) {
      const long timer = extended->objectRepairTimer.GetValue();
      // The sign is tested before the cast, because a negative long turns into a large unsigned
      // number. 4294967295 is the largest timer accepted; where long has 64 bits, 4294967296 is
      // refused instead of being cut to 0.
      if (timer < 0 || static_cast<unsigned long>(timer) > std::numeric_limits<std::uint32_t>::max()) {
         Brask::ThrowInvalidArgument("extendedConfig.objectRepairTimer");
      }
   }
   if (internal != nullptr && internal->mrdMaxDiskVersion.IsSet()) {
      // Accepts 0 to 255. Without this check the cast in UpdateExtendedConfig would turn 256 into
      // 0.
      const int version = internal->mrdMaxDiskVersion.GetValue();
      if (version < 0 || version > std::numeric_limits<std::uint8_t>::max()) {
         Brask::ThrowInvalidArgument("internalExtendedConfig.mrdMaxDiskVersion");
      }
   }
}

void QuarnSystemUlkProvider::UpdateExtendedConfig(const Ostra::Quarn::QuarnExtendedConfig* extended,
                                                  const Ostra::Quarn::QuarnInternalExtendedConfig* internal) {
   // Both values are checked before the first write, so a bad disk version cannot leave a new
   // repair timer behind. The check stands outside RunSetter, so its invalid-argument fault goes
   // straight to the caller.
   CheckExtendedConfigRanges(extended, internal);
   RunSetter(_logger.GetPtr(), "Failed to update Quarn extended configs: %1", [&] {
      if (extended != nullptr) {
         // From here on each field is written only if it is set; an unset one keeps the host's
         // setting. The writes are separate calls, so those already made stay when a later one
         // fails.
         if (extended->objectRepairTimer.IsSet()) {
            _plugin->SetObjectRepairTimer(static_cast<std::uint32_t>(extended->objectRepairTimer.GetValue()));
         }
         if (extended->disableSiteReadLocality.IsSet()) {
            // Negated because the request says "disable" and the plug-in takes "enabled";
            // FillExtendedConfig does the same when reading.
            _plugin->SetSiteReadLocality(!extended->disableSiteReadLocality.GetValue());
         }
         if (extended->enableCustomizedSwapObject.IsSet()) {
            _plugin->SetCustomizedSwapObject(extended->enableCustomizedSwapObject.GetValue());
         }
         if (extended->largeScaleClusterSupport.IsSet()) {
            _plugin->SetLargeScaleClusterSupport(extended->largeScaleClusterSupport.GetValue());
         }
         // The rebalance part may be missing as a whole, and its two fields may be set
         // independently, so a request can change the threshold without switching rebalancing on
         // or off.
         const Ostra::Quarn::ProactiveRebalanceInfo* rebalance = extended->proactiveRebalanceInfo.GetPtr();
         if (rebalance != nullptr) {
            if (rebalance->enabled.IsSet()) {
               _plugin->SetProactiveRebalance(rebalance->enabled.GetValue());
            }
            if (rebalance->threshold.IsSet()) {
               _plugin->SetProactiveRebalanceThreshold(rebalance->threshold.GetValue());
            }
         }
      }
      if (internal != nullptr && internal->mrdMaxDiskVersion.IsSet()) {
         // The cast loses nothing, because CheckExtendedConfigRanges has limited the value to 0 to
         // 255.
         _plugin->SetMaxDiskVersion(static_cast<std::uint8_t>(internal->mrdMaxDiskVersion.GetValue()));
      }
   });
}

// The presence of the object is what asks for the change: its flag is passed on without an IsSet
// test.
void QuarnSystemUlkProvider::UpdateUnmapConfig(const Ostra::Quarn::QuarnUnmapConfig* unmap) {
   if (unmap == nullptr) {
      return;
   }
   RunSetter(_logger.GetPtr(), "Failed to update Quarn unmap config: %1",
             [&] { _plugin->SetUnmapEnabled(unmap->enable); });
}

void QuarnSystemUlkProvider::UpdateRdmaConfig(bool enabled) {
   RunSetter(_logger.GetPtr(), "Failed to update QuarnRdmaConfig: %1", [&] { _plugin->SetRdmaEnabled(enabled); });
}

// Three cases: an unset URL keeps the current target, an empty one clears it, and any other text
// replaces it.
void QuarnSystemUlkProvider::UpdateDataProtectionArchivalConfig(const Halvek::Optional<std::string>& url) {
   if (!url.IsSet()) {
      return;
   }
   RunSetter(_logger.GetPtr(), "Error updating QUARN data protection archival config due to host exception: %1", [&] {
      if (url.GetValue().empty()) {
         _plugin->ClearArchivalDatastore();
      } else {
         _plugin->SetArchivalDatastoreUrl(url.GetValue());
      }
   });
}

void QuarnSystemUlkProvider::UpdateDataProtectionReplicationPort(std::int32_t port) {
   RunSetter(_logger.GetPtr(),
             "Error updating QUARN data protection replication port config due to host exception: %1",
             [&] { _plugin->SetReplicationPort(port); });
}

void QuarnSystemUlkProvider::UpdateDataProtectionDatastoreConfig(std::int32_t usageThreshold) {
   RunSetter(_logger.GetPtr(), "Error updating QUARN data protection datastore config due to host exception: %1",
             [&] { _plugin->SetUsageThreshold(usageThreshold); });
}

// Unlike the other setters here, this one gives RunSetter no message text.
void QuarnSystemUlkProvider::UpdateFaultDomainInfo(const Ostra::Quarn::Host::ConfigInfo::FaultDomainInfo& info) {
   RunSetter(_logger.GetPtr(), nullptr, [&] {
      // On a host whose cluster is not enabled, the request's fault domain is ignored without a
      // fault. ApplyConfigLocked uses the same query to find out whether a leave was complete.
      if (!_plugin->GetClusterInfo(std::string()).IsEnabled()) {
         return;
      }
      // An empty name is a request to remove the fault domain, not to set one without a name.
      if (info.name.empty()) {
         _plugin->ClearHostFaultDomain();
      } else {
         _plugin->SetHostFaultDomain(info.name);
      }
   });
}

} // namespace Nerra
