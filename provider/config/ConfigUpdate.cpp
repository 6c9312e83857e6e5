// The host configuration update: membership, network, fault domain, encryption and the other
// settings of a request, applied one area after the other. Areas the request leaves out keep
// the host's setting; an update is not undone when a later step fails.
#include "QuarnSystemUlkProvider.h"

#include "ConfigRequestReadings.h"
#include "ObjectPolicyCache.h"
#include "SetterFault.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include <functional>

namespace Nerra {

using Halvek::System::AutoLock;
using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;
using UlkCtl::Quarn::QuarnUtil;

namespace {

// Taken by RequestedUnicastAgents for an address whose port is unset.
const std::int32_t kDefaultUnicastPort = 12321;

// Dedup with compression, and compression without the compression-only switch, were refused
// by the validation.
std::pair<bool, bool> DataEfficiencyPair(const Ostra::Quarn::DataEfficiencyConfig& efficiency) {
   // An unset compression flag counts as false, and so does a set one while the compression-only
   // switch is off. The result keeps the order dedup, compression that UpdateDataEfficiencyConfig
   // expects.
   const bool compression = QuarnUtil::IsCompressionOnlyEnabled() && IsSetTrue(efficiency.compressionEnabled);
   return std::make_pair(efficiency.dedupEnabled, compression);
}

// The reverse of FillDatastoreInfo. A missing list and an empty one both return an empty vector,
// and the caller passes that on to UpdateDatastoreConfig as well.
std::vector<std::shared_ptr<Pellux::Quarn::QuarnDatastore>> RequestedDatastores(
   const Ostra::Quarn::DatastoreConfig& config) {
   std::vector<std::shared_ptr<Pellux::Quarn::QuarnDatastore>> datastores;
   if (!config.datastores) {
      return datastores;
   }
   const bool remote = QuarnUtil::IsQuarnKvbFeatureEnabled();
   for (const auto& spec : config.datastores->GetValues()) {
      std::string clusterUuid;
      // The cast gives null for a plain spec. The cluster UUID then stays empty, as it does for a
      // remote spec while the feature is off.
      const auto* remoteSpec = dynamic_cast<const Ostra::Quarn::RemoteDatastoreConfig*>(spec.GetPtr());
      if (remote && remoteSpec != nullptr) {
         clusterUuid = remoteSpec->clusterUuid;
      }
      datastores.push_back(std::make_shared<Pellux::Quarn::QuarnDatastore>(spec->uuid, spec->name, clusterUuid, false));
   }
   return datastores;
}

// Flattens the tree of clusters, hosts and addresses into one record per address, the reverse of
// the grouping in FillUnicastConfig. One cluster with two hosts of two addresses each gives four
// records. A list missing at any level just adds no records.
std::vector<UnicastAgentRecord> RequestedUnicastAgents(const Ostra::Quarn::Host::ServerClusterUnicastConfig& config) {
   std::vector<UnicastAgentRecord> agents;
   if (!config.remoteUnicastConfig) {
      return agents;
   }
   for (const auto& cluster : config.remoteUnicastConfig->GetValues()) {
      if (!cluster->unicastInfo) {
         continue;
      }
      for (const auto& host : cluster->unicastInfo->GetValues()) {
         if (!host->unicastSpec) {
            continue;
         }
         for (const auto& address : host->unicastSpec->GetValues()) {
            UnicastAgentRecord agent;
            agent.hostUuid = host->hostUuid;
            agent.address = address->address;
            agent.port = address->port.IsSet() ? address->port.GetValue() : kDefaultUnicastPort;
            agent.clusterUuid = cluster->clusterUuid;
            agents.push_back(agent);
         }
      }
   }
   return agents;
}

// Logs the plug-in's message, then raises it as a system error. The attribute relies on
// ThrowSystemErrorWithMessage not returning.
[[noreturn]] void ThrowUpdateFault(Halvek::Service::Logger* logger, const Pellux::Lib::Quarn::QuarnCtlException& e) {
   logger->Log(3, "Error occurs when updating QUARN with fault: %1", e.GetMessage());
   ThrowSystemErrorWithMessage(e.GetMessage());
}

} // namespace

// For callers without NIC settings: the false flag makes ApplyConfigLocked skip the advanced
// network step, so the empty vector is not applied as a setting.
void QuarnSystemUlkProvider::Update(ConfigInfo* request, Task task) {
   Update(request, false, std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>(), task);
}

void QuarnSystemUlkProvider::Update(ConfigInfo* request, bool hasNicConfigs,
                                    const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& nicConfigs,
                                    Task task) {
   // An absent configuration is a request without any area.
   Halvek::Ref<ConfigInfo> empty;
   if (request == nullptr) {
      // The owning reference is declared outside this block so that the object lives as long as
      // request points to it.
      empty = new ConfigInfo();
      request = empty.GetPtr();
   }
   // These three are filled by ApplyConfigLocked under the locks and read again below, after the
   // locks are gone.
   std::vector<SubClusterRecord> records;
   MembershipPlan plan;
   std::int32_t nodeType = 0;
   try {
      {
         // The update lock is taken before the provider's own lock, and the inner scope releases
         // both in reverse order. Code that needs both must keep this order, or two threads could
         // block each other.
         AutoLock<Halvek::System::Mutex> updateLock(*_updateLock);
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         ApplyConfigLocked(request, hasNicConfigs, nicConfigs, records, plan, nodeType);
      }
      // Runs with neither lock held, unlike the steps inside ApplyConfigLocked.
      UpdateAutoClaimStorage(request->storageInfo, plan.join, task);
      // Handles a witness that keeps its membership and may only get new preferred fault domains.
      // A join is left out because JoinCluster has already been given the domain of each record,
      // and after a leave there is none to set.
      if (nodeType != 0 && !plan.join && !plan.leave) {
         for (const SubClusterRecord& record : records) {
            // A domain that is already in place is not written again.
            if (_plugin->GetPreferredFaultDomain(record.clusterUuid) == record.preferredFaultDomain) {
               _logger->Log(5, "Skip preferred faultdomain setting of cluster %1", record.clusterUuid);
               continue;
            }
            _logger->Log(5, "Update cluster(%1) preferred faultdomain to %2", record.clusterUuid,
                         record.preferredFaultDomain);
            _plugin->SetPreferredFaultDomain(record.preferredFaultDomain, record.clusterUuid);
         }
      }
      // The plan decides whether this last step is needed. Only the provider's own lock is taken
      // again for it, not the update lock.
      if (plan.postHostConfig) {
         AutoLock<QuarnSystemUlkProvider> lock(*this);
         PostHostConfigUpdate();
      }
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      // Both locks were released when their scope ended.
      ThrowUpdateFault(_logger.GetPtr(), e);
   }
}

// Applies the request with both locks held by the caller. The order matters: plan and validation,
// then leave, then the individual settings, then join, and the unicast agents last. records, plan
// and nodeType are results that Update goes on to use.
void QuarnSystemUlkProvider::ApplyConfigLocked(ConfigInfo* request, bool hasNicConfigs,
                                               const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& nicConfigs,
                                               std::vector<SubClusterRecord>& records, MembershipPlan& plan,
                                               std::int32_t& nodeType) {
   const bool enabled = IsQuarnEnabled();
   // On a host with Quarn disabled the plug-in is not asked, and the type counts as 0, no witness.
   nodeType = enabled ? _plugin->GetNodeType() : 0;
   // The plan is made first because ValidateConfig takes the records and the plan as input.
   UpdateWitnessHostConfigs(request, enabled, nodeType, records, plan);
   ValidateConfig(request, enabled, nodeType, records, plan);
   // Null for a plain ConfigInfo. The extended areas below therefore test it before they look at
   // their own part.
   ConfigInfoEx* extended = AsExtended(request);

   // The lock is held: the cache flags are set here, not through the operations that take it.
   // A join or leave that fails may have changed the membership already (an earlier record, or
   // the plug-in after the change): the cached configuration is then read anew.
   const auto changeMembership = [this](const std::function<void()>& step) {
      try {
         step();
      } catch (...) {
         // The bare rethrow keeps the exception's type, so a QuarnCtlException still reaches the
         // handler in Update.
         _hostConfigInfoValid = false;
         throw;
      }
   };
   bool leftCompletely = false;
   if (plan.leave) {
      changeMembership([&] {
         // A request can end several memberships, one per record; the first failure stops the
         // loop.
         for (const SubClusterRecord& record : records) {
            LeaveCluster(record.clusterUuid);
         }
      });
      // Leaving the listed clusters need not mean leaving altogether, so the plug-in is asked
      // afterwards. Only when no enabled cluster remains is the policy cache emptied and
      // leftCompletely set for the steps below.
      if (!_plugin->GetClusterInfo(std::string()).IsEnabled()) {
         leftCompletely = true;
         _hostConfigInfoValid = false;
         ObjectPolicyCache::Get().Cleanup();
      }
   }
   if (extended != nullptr) {
      if (extended->extendedConfig || extended->internalExtendedConfig) {
         UpdateExtendedConfig(extended->extendedConfig.GetPtr(), extended->internalExtendedConfig.GetPtr());
      }
      if (extended->rdmaConfig) {
         UpdateRdmaConfig(extended->rdmaConfig->rdmaEnabled);
      }
   }
   // Only marks the cached configuration as stale; the membership change itself is driven by the
   // plan.
   if (request->clusterInfo) {
      _hostConfigInfoValid = false;
   }
   if (request->networkInfo) {
      UpdateNetworkConfig(request->networkInfo);
      _hostConfigInfoValid = false;
   }
   if (hasNicConfigs) {
      UpdateAdvNetworkConfig(nicConfigs);
   }
   if (request->faultDomainInfo) {
      UpdateFaultDomainInfo(*request->faultDomainInfo);
      _hostConfigInfoValid = false;
   }
   if (extended != nullptr && extended->encryptionInfo) {
      // enabled was read before the leave, so a host that has just left still counts as enabled
      // here. Otherwise the request itself must switch Quarn on.
      if (IsSetTrue(request->enabled) || enabled) {
         ApplyEncryptionInfo(*extended->encryptionInfo);
      } else {
         _logger->Log(4, "Ignore encryption reconfiguration when Quarn is disabled.");
      }
   }
   // Stands after the encryption step, so a complete leave ends with encryption switched off even
   // if the same request carried encryption settings. The stored disk information is marked stale
   // as well, and a new disk refresh is scheduled.
   if (leftCompletely && enabled) {
      _plugin->Refresh();
      _plugin->SetEncryptionEnabled(false, false);
      _storageInfoValid = false;
      RescheduleDiskRefresh();
   }
   if (extended != nullptr) {
      if (extended->dataEfficiencyInfo) {
         UpdateDataEfficiencyConfig(DataEfficiencyPair(*extended->dataEfficiencyInfo));
      }
      if (extended->unmapConfig) {
         UpdateUnmapConfig(extended->unmapConfig.GetPtr());
      }
   }
   if (QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_RESYNC_IOPS_LIMIT) && extended != nullptr &&
       extended->resyncIopsLimitInfo) {
      UpdateResyncIopsLimit(extended->resyncIopsLimitInfo->resyncIops);
   }
   if (QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_DATA_PROTECTION)) {
      // A complete leave resets data protection and ignores the data-protection part of the same
      // request.
      if (leftCompletely) {
         _plugin->ResetDataProtectionConfig();
      } else if (extended != nullptr && extended->dataProtectionInfo) {
         const Ostra::Quarn::DataProtectionInfo& protection = *extended->dataProtectionInfo;
         // The target must be in the request and the archival feature on; otherwise the current
         // target is kept.
         if (protection.archivalTarget && QuarnUtil::IsQuarnDpArchivalProtectionFeatureEnabled()) {
            UpdateDataProtectionArchivalConfig(protection.archivalTarget->datastoreUrl);
         }
         if (QuarnUtil::IsQuarnDpRemoteProtectionFeatureEnabled()) {
            if (protection.incomingReplicationPort.IsSet()) {
               UpdateDataProtectionReplicationPort(protection.incomingReplicationPort.GetValue());
            }
            // Called even when the request has no pairing list, in which case the pointer is null.
            // The port above, by contrast, is written only if it is set.
            UpdateDataProtectionPairing(protection.pairingInfo.GetPtr());
         }
         if (protection.usageThreshold.IsSet()) {
            UpdateDataProtectionDatastoreConfig(protection.usageThreshold.GetValue());
         }
      }
   }
   if (extended != nullptr && extended->datastoreInfo) {
      UpdateDatastoreConfig(RequestedDatastores(*extended->datastoreInfo));
   }
   if (QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_METRICS_CONFIG) && extended != nullptr &&
       extended->metricsConfig) {
      UpdateMetricsConfig(*extended->metricsConfig);
   }
   if (QuarnUtil::IsInTransitEncryptionFeatureEnabled() && extended != nullptr &&
       extended->dataInTransitEncryptionInfo) {
      UpdateDataInTransitEncryption(*extended->dataInTransitEncryptionInfo);
   }
   // Joining comes after the settings above, so they are already written when the host becomes a
   // member. It also comes after the leave, which lets one request move the host from one cluster
   // to another.
   if (plan.join) {
      changeMembership([&] {
         for (const SubClusterRecord& record : records) {
            JoinCluster(record.clusterUuid, plan.witnessKind, record.preferredFaultDomain);
         }
      });
      // changeMembership marks the cache stale only on failure, so the successful join has to do
      // it here.
      _hostConfigInfoValid = false;
   }
   // The agents need a host that is a member after this update. An enabled host that stays
   // qualifies, and so does one that joins, even if it also leaves; a leave alone or a disabled
   // host without a join does not.
   if (extended != nullptr && extended->unicastConfig && QuarnUtil::IsQuarnKvbFeatureEnabled() &&
       ((enabled && !plan.leave) || plan.join)) {
      // Read anew because a join just above may have changed the type, while nodeType still holds
      // the value from before the update. Hosts of type 1 or 2 do not take the requested agents.
      const std::int32_t currentType = _plugin->GetNodeType();
      if (currentType != 1 && currentType != 2) {
         UpdateUnicastAgents(RequestedUnicastAgents(*extended->unicastConfig));
      }
   }
}

} // namespace Nerra
