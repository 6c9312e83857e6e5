// The host's storage-system configuration: the cached base part, or every area from its live
// source in the extended form.
#include "QuarnSystemUlkProvider.h"

#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include "halvek/Exception.h"

#include <typeinfo>

namespace Nerra {

using Halvek::System::AutoLock;
using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;

// A base request gets a new object made from the cached configuration; an extended one gets a
// clone that the Fill methods then complete. Either way the caller receives an object other than
// the cache, and the lock taken here is held until the last part is filled.
void QuarnSystemUlkProvider::GetConfig(Halvek::Ref<ConfigInfo>& result, bool refresh, bool extended) {
   Halvek::Ref<DiskArray> disks;
   // The disks are fetched before this method takes its lock, and they are used only if the cache
   // has to be rebuilt.
   GetMoskDisksCached(refresh, disks);
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   Halvek::Ref<ConfigInfo> config;
   // The cache serves only if no refresh was asked for, both validity flags are set and the object
   // exists. One failed condition rebuilds it.
   if (!refresh && _hostConfigInfoValid && _storageInfoValid && _hostConfigInfoCache) {
      config = _hostConfigInfoCache;
   } else {
      RefreshHostConfigInfoLocked(disks.GetPtr(), config);
   }
   if (!extended) {
      result = new ConfigInfo(*config);
      return;
   }
   // The Fill methods write into their argument, so they work on a clone and not on the cache. The
   // result refers to the same object as filled, so each part written below shows up in it.
   Halvek::Ref<Brask::Any> clone = config->_Clone();
   ConfigInfoEx* cloneEx = Brask::Narrow<ConfigInfoEx>(clone.GetPtr());
   const ConfigInfoExRef filled(cloneEx);
   result = cloneEx;
   FillNetworkInfo(filled);
   FillEncryptionInfo(filled);
   FillDataEfficiencyInfo(filled);
   // With a feature off its Fill call is skipped, and that part stays as it came from the clone.
   if (UlkCtl::Quarn::QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_RESYNC_IOPS_LIMIT)) {
      FillResyncIopsInfo(filled);
   }
   if (UlkCtl::Quarn::QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_DATA_PROTECTION)) {
      FillDataProtectionInfo(filled);
   }
   FillDatastoreInfo(filled);
   if (IsQuarnEnabled() && UlkCtl::Quarn::QuarnUtil::IsQuarnKvbFeatureEnabled()) {
      const std::int32_t nodeType = _plugin->GetNodeType();
      // Node types 1 and 2 get no unicast part, and on a host that is not enabled the node type
      // isn't even asked for.
      if (nodeType != 1 && nodeType != 2) {
         FillUnicastConfig(filled);
      }
   }
   FillExtendedConfig(filled);
   FillUnmapConfig(filled);
   FillWitnessHostConfig(filled);
   if (UlkCtl::Quarn::QuarnUtil::IsInTransitEncryptionFeatureEnabled()) {
      FillDataInTransitEncryptionInfo(filled);
   }
}

// Needs the provider's lock. It hands out the cache object itself, not a copy, so the caller must
// copy it before changing it or giving it away, as GetConfig does.
void QuarnSystemUlkProvider::RefreshHostConfigInfoLocked(DiskArray* disks, Halvek::Ref<ConfigInfo>& config) {
   RefreshHostConfigInfoCache(false);
   if (!_hostConfigInfoCache) {
      // The first read failed: there is nothing to write the host reference and disks into.
      Brask::ThrowSystemError("Failed to get _hostConfigInfoCache");
   }
   _hostConfigInfoCache->hostSystem = new Brask::MoRef(Brask::GetMoType<Ostra::HostSystem>()->GetName(), "ha-host");
   // A storage failure is logged and swallowed, so the other parts of the configuration can still
   // be returned.
   try {
      SetConfigStorageInfo(disks, _hostConfigInfoCache.GetPtr());
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      _logger->Log(3, "Error getting storage info: %1", e.GetMessage());
   }
   config = _hostConfigInfoCache;
}

// Builds a new network part and replaces the old one at the end, so ports already in the clone are
// not kept beside the fresh ones.
void QuarnSystemUlkProvider::FillNetworkInfo(const ConfigInfoExRef& config) {
   using PortConfig = ConfigInfo::NetworkInfo::PortConfig;
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   GetQuarnNicConfigs(nics);
   Halvek::Ref<ConfigInfo::NetworkInfo> network = new ConfigInfo::NetworkInfo();
   Brask::DataArray<PortConfig>* ports = network->GetPort();
   for (const Quarnsvc::QuarnNicConfig& nic : nics) {
      Halvek::Ref<Ostra::Quarn::Host::IpConfigEx> ip = new Ostra::Quarn::Host::IpConfigEx();
      ip->firstAddress = nic.upstreamIpV4Address;
      ip->secondAddress = nic.downstreamIpV4Address;
      // IPv6 addresses are set only when there is one, so a reader sees an unset field and not an
      // empty text.
      if (!nic.upstreamIpV6Address.empty()) {
         ip->upstreamIpV6Address = nic.upstreamIpV6Address;
      }
      if (!nic.downstreamIpV6Address.empty()) {
         ip->downstreamIpV6Address = nic.downstreamIpV6Address;
      }
      Halvek::Ref<Ostra::Quarn::Host::PortConfigEx> port = new Ostra::Quarn::Host::PortConfigEx();
      port->ipConfig = ip;
      port->device = nic.ulknicName;
      // A NIC can carry both kinds of traffic and then lists both; one that carries neither is
      // still reported, with no type appended.
      Brask::Array<std::string>* traffic = port->GetTrafficTypes();
      if (nic.quarnTraffic) {
         traffic->Append(Ostra::Quarn::Host::PortConfigEx::TRAFFICTYPE_QUARN);
      }
      if (nic.witnessTraffic) {
         traffic->Append(Ostra::Quarn::Host::PortConfigEx::TRAFFICTYPE_WITNESS);
      }
      ports->Append(port.GetPtr());
   }
   config->networkInfo = network;
}

} // namespace Nerra
