// The extended configuration's parts that each come from a few plug-in settings.
#include "QuarnSystemUlkProvider.h"

#include "ulkctl/QuarnUtil.h"

namespace Nerra {

using UlkCtl::Quarn::QuarnUtil;

// Decodes the single mode number into the two API flags, the reverse of what
// UpdateDataEfficiencyConfig does when it writes the mode.
void QuarnSystemUlkProvider::FillDataEfficiencyInfo(const ConfigInfoExRef& config) {
   const std::int32_t mode = _plugin->GetDataEfficiencyMode();
   Halvek::Ref<Ostra::Quarn::DataEfficiencyConfig> info = new Ostra::Quarn::DataEfficiencyConfig();
   if (QuarnUtil::IsCompressionOnlyEnabled()) {
      // 2 is deduplication with compression, 1 compression only.
      info->dedupEnabled = mode == 2;
      // The two flags exclude each other: mode 2 reads as dedup true and compression false, mode 1
      // as false and true, mode 0 as false twice. Sent back in an update, these pairs give the
      // same modes again.
      info->compressionEnabled = mode == 1;
   } else {
      // Without the compression-only switch, compressionEnabled is not assigned, and a nonzero
      // mode, 1 included, reads as deduplication.
      info->dedupEnabled = mode != 0;
   }
   config->dataEfficiencyInfo = info;
}

void QuarnSystemUlkProvider::FillResyncIopsInfo(const ConfigInfoExRef& config) {
   Halvek::Ref<Ostra::Quarn::ResyncIopsInfo> info = new Ostra::Quarn::ResyncIopsInfo();
   info->resyncIops = _plugin->GetResyncIopsLimit();
   config->resyncIopsLimitInfo = info;
}

void QuarnSystemUlkProvider::FillDatastoreInfo(const ConfigInfoExRef& config) {
   const std::vector<std::shared_ptr<Pellux::Quarn::QuarnDatastore>> datastores = _plugin->GetDatastores();
   const bool kvb = QuarnUtil::IsQuarnKvbFeatureEnabled();
   // The local cluster's UUID serves only the IsRemote test in the loop, so the plug-in is asked
   // for it just when that test can run: feature on and at least one datastore.
   const std::string local = kvb && !datastores.empty() ? _plugin->GetLocalClusterUuid() : std::string();
   Halvek::Ref<Ostra::Quarn::DatastoreConfig> info = new Ostra::Quarn::DatastoreConfig();
   for (const auto& datastore : datastores) {
      Halvek::Ref<Ostra::Quarn::DatastoreSpec> spec;
      // Whether a datastore is remote is expressed by the type of its entry. RequestedDatastores
      // tells the two types apart again with a cast when an update comes in.
      if (kvb && datastore->IsRemote(local)) {
         Halvek::Ref<Ostra::Quarn::RemoteDatastoreConfig> remote = new Ostra::Quarn::RemoteDatastoreConfig();
         remote->clusterUuid = datastore->GetClusterUuid();
         // The base reference takes over the remote object, so uuid and name are set once below
         // for both kinds.
         spec = remote;
      } else {
         spec = new Ostra::Quarn::DatastoreSpec();
      }
      spec->uuid = datastore->GetUuid();
      spec->name = datastore->GetName();
      info->GetDatastores()->Append(spec.GetPtr());
   }
   // With no datastores this is still assigned, as a config without entries.
   config->datastoreInfo = info;
}

void QuarnSystemUlkProvider::FillExtendedConfig(const ConfigInfoExRef& config) {
   Halvek::Ref<Ostra::Quarn::QuarnExtendedConfig> extended = new Ostra::Quarn::QuarnExtendedConfig();
   // The API field is wider than the plug-in's value, so reading loses nothing; on the way back
   // CheckExtendedConfigRanges refuses what would not fit.
   extended->objectRepairTimer = static_cast<long>(_plugin->GetObjectRepairTimer());
   // The API flag says "disable" where the plug-in says "enabled", hence the negation.
   // UpdateExtendedConfig negates it again when writing, and the two must stay in step.
   extended->disableSiteReadLocality = !_plugin->IsSiteReadLocalityEnabled();
   extended->enableCustomizedSwapObject = _plugin->IsCustomizedSwapObjectEnabled();
   extended->largeScaleClusterSupport = _plugin->IsLargeScaleClusterSupportEnabled();
   Halvek::Ref<Ostra::Quarn::ProactiveRebalanceInfo> rebalance = new Ostra::Quarn::ProactiveRebalanceInfo();
   rebalance->enabled = _plugin->IsProactiveRebalanceEnabled();
   rebalance->threshold = _plugin->GetProactiveRebalanceThreshold();
   extended->proactiveRebalanceInfo = rebalance;
   config->extendedConfig = extended;
   Halvek::Ref<Ostra::Quarn::QuarnInternalExtendedConfig> internal = new Ostra::Quarn::QuarnInternalExtendedConfig();
   // The disk version goes into a separate internal object, which UpdateExtendedConfig also
   // receives as its second argument.
   internal->mrdMaxDiskVersion = static_cast<int>(_plugin->GetMaxDiskVersion());
   config->internalExtendedConfig = internal;
}

void QuarnSystemUlkProvider::FillUnmapConfig(const ConfigInfoExRef& config) {
   Halvek::Ref<Ostra::Quarn::QuarnUnmapConfig> unmap = new Ostra::Quarn::QuarnUnmapConfig();
   unmap->enable = _plugin->IsUnmapEnabled();
   config->unmapConfig = unmap;
}

void QuarnSystemUlkProvider::FillWitnessHostConfig(const ConfigInfoExRef& config) {
   // Type 0 is a host that is no witness. Its witnessHostConfig is not assigned, which lets a
   // reader tell it from a witness with an empty list.
   if (_plugin->GetNodeType() == 0) {
      return;
   }
   // A witness with no witnessed sub-cluster still reports an empty list.
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::WitnessHostConfig>> witnessed =
      new Brask::DataArray<Ostra::Quarn::WitnessHostConfig>();
   for (const std::string& uuid : _plugin->GetSubClusterList()) {
      Halvek::Ref<Ostra::Quarn::WitnessHostConfig> entry = new Ostra::Quarn::WitnessHostConfig();
      entry->subClusterUuid = uuid;
      // The preferred fault domain is kept per sub-cluster, so it is looked up for each UUID in
      // turn.
      entry->preferredFaultDomainName = _plugin->GetPreferredFaultDomain(uuid);
      witnessed->Append(entry.GetPtr());
   }
   config->witnessHostConfig = witnessed;
}

void QuarnSystemUlkProvider::FillDataInTransitEncryptionInfo(const ConfigInfoExRef& config) {
   Halvek::Ref<Ostra::Quarn::Host::DataInTransitEncryptionInfo> info =
      new Ostra::Quarn::Host::DataInTransitEncryptionInfo();
   // These three values are read one after the other by separate plug-in calls.
   // UpdateDataInTransitEncryption writes the flag and the state together and the interval on its
   // own.
   info->enabled = _plugin->IsDataInTransitEncryptionEnabled();
   info->transitionState = _plugin->GetDataInTransitTransitionState();
   info->rekeyInterval = _plugin->GetDataInTransitRekeyInterval();
   config->dataInTransitEncryptionInfo = info;
}

} // namespace Nerra
