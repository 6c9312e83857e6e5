// The checks an update request passes before anything on the host changes.
#include "QuarnSystemUlkProvider.h"

#include "ConfigRequestReadings.h"
#include "ExtendedConfigRanges.h"
#include "halvek/StringUtil.h"
#include "ulkctl/QuarnUtil.h"

#include <set>

namespace Nerra {

using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;

namespace {

// The limit counts characters, not bytes, because it is compared with UTF8StringCharLength. A name
// of exactly 256 characters passes and one of 257 is refused, whatever its size in UTF-8.
const std::size_t kMaxFaultDomainNameLength = 256;
const char kClusterUuidChange[] = "Cluster UUID may not be modified while enabled(given '%1', current '%2')";

// The blanks belong to the texts clients know.
const char kDedupWithCompression[] =
   "Compression and dedup can not be enabled at                                 the same time.";
const char kCompressionUnsupported[] =
   "Compression enabled but system does not                                    support it.";

// The fault type comes from the template argument, and the same text reaches both the log and the
// client. The temporary Ref owns the new fault until the throwing call is left, so the raw pointer
// stays valid for the whole call.
template <typename Fault>
[[noreturn]] void ThrowWithText(Halvek::Service::Logger* logger, const char* text) {
   // The text is passed as an argument to "%1" and not as the format, so a percent sign inside it
   // can't be read as a placeholder.
   logger->Log(3, "%1", text);
   Brask::ThrowFaultWithMsg(Halvek::Ref<Fault>(new Fault()).GetPtr(), text);
}

// Both UUIDs go into the log line only; the fault is thrown without them. ValidateConfig and
// CheckClusterUuid share this helper, so a changed UUID is reported the same way from either.
[[noreturn]] void ThrowClusterUuidChange(Halvek::Service::Logger* logger, const std::string& given,
                                         const std::string& current) {
   logger->Log(3, kClusterUuidChange, given, current);
   Halvek::Ref<Ostra::Fault::CannotChangeQuarnClusterUuid> fault = new Ostra::Fault::CannotChangeQuarnClusterUuid();
   fault->_Throw();
}

// Walks the ports once and stops at the first device name the set already holds. With devices a,
// b, a the third insert fails and the fault names a. A missing network part or port list passes.
void CheckDuplicatePorts(Halvek::Service::Logger* logger, const ConfigInfo::NetworkInfo* network) {
   if (network == nullptr || !network->port) {
      return;
   }
   std::set<std::string> seen;
   for (const auto& port : network->port->GetValues()) {
      if (seen.insert(port->device).second) {
         continue;
      }
      logger->Log(3, "Error validating network info: duplicate interface names found: \"%1\"", port->device);
      Halvek::Ref<Ostra::Fault::DuplicateQuarnNetworkInterface> fault =
         new Ostra::Fault::DuplicateQuarnNetworkInterface();
      fault->device = port->device;
      fault->_Throw();
   }
}

// Refused here rather than when the setting is applied, so that a refused request changes nothing.
void CheckDataEfficiency(const Ostra::Quarn::DataEfficiencyConfig& efficiency) {
   const bool compression = IsSetTrue(efficiency.compressionEnabled);
   // This test comes before the support test, so a request with both settings gets the dedup text
   // even on a host that can't compress at all.
   if (efficiency.dedupEnabled && compression) {
      Brask::ThrowSystemError(kDedupWithCompression);
   }
   if (compression && !UlkCtl::Quarn::QuarnUtil::IsCompressionOnlyEnabled()) {
      Brask::ThrowSystemError(kCompressionUnsupported);
   }
}

} // namespace

// The checks run in a fixed order and the first that fails throws, so a request with several
// mistakes reports only one of them. Parts of the base ConfigInfo come first; the extended parts
// follow only if AsExtended finds them. A null request passes.
void QuarnSystemUlkProvider::ValidateConfig(ConfigInfo* request, bool enabled, std::int32_t nodeType,
                                            const std::vector<SubClusterRecord>& records, const MembershipPlan& plan) {
   if (request == nullptr) {
      return;
   }
   Halvek::Service::Logger* logger = _logger.GetPtr();
   // The UUID is compared only when there is exactly one record, the host is enabled and stays in
   // its cluster, and the shared witness feature is off. The cache is tested before
   // CachedClusterUuid reads it; without cached cluster information there is nothing to compare
   // with.
   if (!UlkCtl::Quarn::QuarnUtil::IsQuarnSharedWitnessFeatureEnabled() && records.size() == 1 && !plan.leave &&
       enabled && _hostConfigInfoCache && _hostConfigInfoCache->clusterInfo) {
      const std::string current = CachedClusterUuid(_hostConfigInfoCache.GetPtr());
      if (records.front().clusterUuid != current) {
         ThrowClusterUuidChange(logger, records.front().clusterUuid, current);
      }
   }
   // Presence alone is refused: no comparison is made, so even the node's current UUID is
   // rejected.
   if (request->clusterInfo && request->clusterInfo->nodeUuid.IsSet()) {
      ThrowWithText<Ostra::Fault::CannotChangeQuarnNodeUuid>(logger,
                                                             "Error validating inputs: node UUID may not be specified");
   }
   CheckDuplicatePorts(logger, request->networkInfo.GetPtr());
   // An empty mapping is accepted; one entry is enough for a refusal.
   if (request->storageInfo && request->storageInfo->diskMapping && request->storageInfo->diskMapping->GetLength() > 0) {
      logger->Log(3, "Error validating storage info: 'diskMapping' may not be set");
      Brask::ThrowInvalidArgument("storageInfo.diskMapping");
   }
   if (request->faultDomainInfo &&
       Halvek::StringUtil::UTF8StringCharLength(request->faultDomainInfo->name) > kMaxFaultDomainNameLength) {
      logger->Log(3, "Error validating faultdomain info: length of 'name' should not exceed %1",
                  static_cast<int>(kMaxFaultDomainNameLength));
      Brask::ThrowInvalidArgument("faultDomainInfo.name");
   }
   // The decommission check reads the provider's state without taking the held lock again.
   if (plan.leave && IsDecommissionInProgress()) {
      ThrowWithText<Ostra::Fault::InvalidState>(logger, "Cannot leave a cluster while host decommissioning is in progress");
   }
   ConfigInfoEx* extended = AsExtended(request);
   if (extended == nullptr) {
      return;
   }
   // A non-empty witness list is refused only for an enabled host of node type 0. An empty list,
   // or a host that is not enabled, goes on to the next checks.
   if (extended->witnessHostConfig && extended->witnessHostConfig->GetLength() > 0 && nodeType == 0 && enabled) {
      ThrowWithText<Brask::Fault::NotSupported>(logger, "Change Quarn node from data mode to witness mode is not supported");
   }
   // Either the present node type or the plan can bring in the witness limits, so a host with node
   // type 0 is held to them too once plan.witnessKind is non-zero.
   if (nodeType != 0 || plan.witnessKind != 0) {
      if (extended->encryptionInfo) {
         ThrowWithText<Brask::Fault::NotSupported>(logger, "Witness should not be encrypted");
      }
      if (extended->datastoreInfo) {
         ThrowWithText<Brask::Fault::NotSupported>(logger, "Mounting Quarn datastore on witness host is not supported");
      }
   }
   if (extended->dataEfficiencyInfo) {
      CheckDataEfficiency(*extended->dataEfficiencyInfo);
   }
   CheckExtendedConfigRanges(extended->extendedConfig.GetPtr(), extended->internalExtendedConfig.GetPtr());
}

// The last parameter is both input and output. While the host is not enabled, a given UUID
// replaces it; once enabled, it is the current value and a different one throws. With current A
// and given B, a disabled host ends up with B and an enabled one gets the fault. Without a given
// UUID it stays as it was.
void QuarnSystemUlkProvider::CheckClusterUuid(const Halvek::Ref<ConfigInfo::ClusterInfo>& cluster, bool enabled,
                                              std::string& clusterUuid) {
   if (cluster && cluster->clusterUuid.IsSet()) {
      const std::string& given = cluster->clusterUuid.GetValue();
      if (!enabled) {
         clusterUuid = given;
      } else if (given != clusterUuid) {
         ThrowClusterUuidChange(_logger.GetPtr(), given, clusterUuid);
      }
   }
   _logger->Log(5, "Extracted subcluster UUID: '%1'", clusterUuid);
}

} // namespace Nerra
