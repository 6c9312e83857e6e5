// Helpers of the kernel-control library: feature switches, host options, UUID texts, the
// Quarn enable status and the management daemon's stop.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"
#include "ulkctl/QuarnHostCapacity.h"
#include "ulkctl/QuarnNodeFitness.h"

namespace Pellux {
namespace Quarn {
class WipeDiskInfo;
}  // namespace Quarn
}  // namespace Pellux

namespace UlkCtl {
namespace Quarn {

// Numbered kernel feature switches.
enum QUARNFeature : int32_t {
  // Remote and archival data protection settings.
  QUARN_FEATURE_DATA_PROTECTION = 9,
  // A resynchronisation IOPS limit.
  QUARN_FEATURE_RESYNC_IOPS_LIMIT = 17,
  // The cluster's object manager understands a cancel request in a decommission entry.
  QUARN_FEATURE_DECOM_CANCEL_REQUEST = 18,
  // The storage product answers what a decommission of this host would do to an object.
  QUARN_FEATURE_WHAT_IF_DECOM = 19,
  // Metrics configurations of the host.
  QUARN_FEATURE_METRICS_CONFIG = 38
};

// The five capacity figures of a datastore container, in the library's order.
struct QuarnCapacityFigures {
  uint64_t total = 0;
  uint64_t free = 0;
  uint64_t reserved = 0;
  uint64_t used = 0;
  uint64_t provisioned = 0;
};

// Switches are read from the simulated host's settings "ulkctl.feature.<name>" ("1" = on); a
// numbered switch is "ulkctl.feature.<number>".
class QuarnUtil {
 public:
  static bool IsQuarnFeatureEnabled(const std::string& name);
  static bool IsQuarnFeatureEnabled(QUARNFeature feature);
  static bool IsQuarnTelmicFeatureEnabled();
  static bool IsQuarnSecureDiskWipeEnabled();
  static bool IsQuarnNewCapacityApproachEnabled();
  static bool IsQuarnCapacityFlashTagFeatureEnabled();
  static bool IsCompressionOnlyEnabled();
  static bool IsInTransitEncryptionFeatureEnabled();
  static bool IsQuarnDpArchivalProtectionFeatureEnabled();
  static bool IsQuarnDpRemoteProtectionFeatureEnabled();
  // Datastores and unicast agents of other clusters.
  static bool IsQuarnKvbFeatureEnabled();
  // A witness node may witness several sub-clusters.
  static bool IsQuarnSharedWitnessFeatureEnabled();

  // The library's log function from now on, at most `level`; false (nothing changes) when the
  // simulated host's switch "ulkctl.InitLibLogger" fires.
  using LogFunction = void (*)(int level, const char* format, ...);
  static bool InitLibLogger(LogFunction function, int level);
  // The installed log function, null before InitLibLogger.
  static LogFunction GetLibLogger();

  // Whether Quarn is enabled on this host: the simulated host's setting "ulkctl.quarnEnabled"
  // ("1" = on). Throws Pellux::Lib::Quarn::QuarnCtlException when the switch
  // "ulkctl.IsQuarnEnabled" fires (text of ".message").
  static bool IsQuarnEnabled();
  // Asks the host to stop the management daemon; recorded on the journal "ulkctl.util".
  static void StopQuarnMgmtDaemon();
  // Disables the host services the text names (space-separated). Recorded on "ulkctl.util" as
  // "DisableQuarnServices <services>"; runs the plug-in's call hook (QuarnPluginSim.h) under
  // the name "DisableQuarnServices"; throws Pellux::Lib::Quarn::QuarnCtlException when the
  // switch "ulkctl.DisableQuarnServices" fires (".message", ".exception" as for the plug-in).
  static void DisableQuarnServices(const std::string& services);

  // The host's node type in its cluster (0 data node, 1 witness): the simulated host's setting
  // "ulkctl.nodeType" (0 when unset).
  static uint32_t GetNodeType();
  // Stretched-cluster mode: the setting "ulkctl.stretchedCluster" ("1" = on).
  static bool IsInStretchedClusterModeZeph();
  // Whether the decommission state is left alone on a refresh: the setting
  // "ulkctl.autoRestoreDecomStateDisabled" ("1" = disabled).
  static bool IsAutoRestoreDecomStateDisabled();
  // The library's hook after the provider refreshed; recorded on the journal "ulkctl.util".
  static void OnQuarnSystemRefresh();
  // The library's hook once the host entered maintenance mode; recorded on "ulkctl.util" as
  // "OnQuarnHostEnterMaintenanceMode <nodes>".
  static void OnQuarnHostEnterMaintenanceMode(uint32_t nodeCount);

  // Clears the host option that makes in-use disks match by name.
  static void ResetMatchInUseDiskOption();

  // 36-character text, lowercase, groups 8-4-4-4-12.
  static std::string QuarnUuidToString(const QUARNUUID& uuid);
  // Accepts either letter case; false (uuid untouched) for anything else.
  static bool StringToQuarnUuid(const std::string& text, QUARNUUID& uuid);
  // Throws Pellux::Lib::Quarn::QuarnCtlException for a text that is no UUID.
  static QUARNUUID StringToQuarnUuid(const std::string& text);
  // The cluster's preferred fault-domain name as the plug-in keeps it, then the setting
  // "ulkctl.preferredFaultDomainInfo.<cluster>".
  static void GetPreferredFaultDomainInfo(const std::string& clusterUuid, std::string& first, std::string& second);
  // The setting "ulkctl.sharedSecret" (one is made and kept there when unset). A secret: the
  // journal "ulkctl.util" names the call and the flag only.
  static std::string FetchQuarnSharedSecret(bool flag);
  // The settings "ulkctl.aws.accessKeyId", ".secretAccessKey", ".sessionToken", ".region".
  static void QueryQuarnAwsCredentials(std::string& accessKeyId, std::string& secretAccessKey,
                                       std::string& sessionToken, std::string& region);
  // Throws Pellux::Lib::Quarn::QuarnCtlException for a text that is not a UUID.
  static QUARNUUID ConvertFromQuarnUuidStr(const std::string& text);

  // The storage containers of the host's Quarn datastores, "quarn:<16 hex>-<16 hex>": the
  // simulated host's setting "ulkctl.containerIds" (comma-separated).
  static std::vector<std::string> GetQuarnContainerIds();
  // The largest cluster the host's Quarn release supports: "ulkctl.maxClusterSize" (64 unset).
  static int32_t GetQuarnMaxClusterSize();
  // The capacity of a container (all zeros: the host's datastore): "ulkctl.capacity" as five
  // comma-separated figures; the container asked is journaled.
  static void GetCapacityFromNORVEX(const QUARNUUID& container, QuarnCapacityFigures& figures);
  // Each of these three throws Pellux::Lib::Quarn::QuarnCtlException when the switch
  // "ulkctl.<name>" fires (text of ".message").

  // Reads the audit report of a failed decommission precheck. The text form is
  //   "numOfNewNode=<int>;capacityNeededByNewNodeInGB=<int>;capacityNeededByExistingNodeInGB=<int>;detail=<text>"
  // with the detail last (it may hold any character, ';' included, and may be empty or left
  // out). False, outputs untouched, for any other text.
  static bool ParseAuditReport(const std::string& report, int& numOfNewNode, int& capacityNeededByNewNodeInGB,
                               int& capacityNeededByExistingNodeInGB, std::string& detail);

  // The highest on-disk format version in the cluster: the simulated host's setting
  // "ulkctl.maxDiskVersionInCluster" (0 when unset).
  static uint32_t GetMaxDiskVersionInCluster();

  // The write-buffer share (percent) below which resync writes are not throttled: the simulated
  // host's setting "ulkctl.zephElevatorStartThreshold" (50 when unset), read on each call.
  // Recorded on "ulkctl.util"; throws Pellux::Lib::Quarn::QuarnCtlException when the switch
  // "ulkctl.GetZephElevatorStartThreshold" fires.
  static uint32_t GetZephElevatorStartThreshold();

  // Disk decommission entries (DISK_DECOM_STATE) of the cluster directory owned by this host.
  // The record type names its descriptor table through DescriptorTableOf(const Record&) and
  // RecordNameOf(const Record&), found by argument-dependent lookup; a decoded record is the
  // caller's to release with ExprMsh_DeallocStructure and exprDefaultAlloc.
  //
  // The entry of one disk; on true the raw entry is the caller's to free with exprDefaultAlloc.
  template <typename Record>
  static bool FindDiskDecommEntryWithoutCleanup(const QUARNUUID& disk, NORVEX_EntryHeader** rawEntry,
                                                Record* record) {
    return FindDiskDecommEntry(&disk, true, rawEntry, DescriptorTableOf(*record), RecordNameOf(*record), record);
  }
  // The first entry of any disk; `ownOnly` false also finds entries other hosts own.
  template <typename Record>
  static bool FindDiskDecommEntryWithoutUuid(bool ownOnly, Record* record) {
    NORVEX_EntryHeader* rawEntry = nullptr;
    const bool found =
        FindDiskDecommEntry(nullptr, ownOnly, &rawEntry, DescriptorTableOf(*record), RecordNameOf(*record), record);
    if (rawEntry != nullptr) exprDefaultAlloc.free(&exprDefaultAlloc, rawEntry);
    return found;
  }
  // Removes this host's entry of the disk named by the UUID text; the subscribers are told
  // "Not found". Recorded on "ulkctl.util" as "DeleteDiskDecomEntry <uuid>"; throws
  // Pellux::Lib::Quarn::QuarnCtlException for a text that is not a UUID, for a missing entry,
  // or when the switch "ulkctl.DeleteDiskDecomEntry" fires.
  static void DeleteDiskDecomEntry(const std::string& uuidText);
  // Untyped form of both: disk null finds any disk's entry. False leaves nothing to free.
  static bool FindDiskDecommEntry(const QUARNUUID* disk, bool ownOnly, NORVEX_EntryHeader** rawEntry,
                                  const ExprMshAttrDesc* table, const char* recordName, void* record);

  // Stores the values as the node's QUARN_HOST_CAPACITY entry in that cluster (entry and owner
  // the node) and records the call on "ulkctl.hostCapacity". When the switch
  // "ulkctl.UpdateHostCapacity" fires it stores nothing and throws
  // Pellux::Lib::Quarn::QuarnCtlException with the text of ".message" (".exception" may name
  // another kind, as for the plug-in's calls).
  static void UpdateHostCapacity(const QUARNUUID& node, const QUARNUUID& cluster, const NorvexHostCapacity& capacity);

  // This host's fault-domain id text: the simulated host's setting "ulkctl.faultDomainId"
  // ("" when unset). Recorded on "ulkctl.util"; the switch "ulkctl.GetFaultDomainId" throws.
  static std::string GetFaultDomainId();
  // Stores the value as this node's NODE_FITNESS entry (entry and owner the node) in the host's
  // cluster and records the call on "ulkctl.nodeFitness"; the switch
  // "ulkctl.UpdateNodeFitnessEntry" stores nothing and throws as UpdateHostCapacity does.
  static void UpdateNodeFitnessEntry(const NorvexNodeFitness& fitness);

  // Secure-wipe records in the host configuration store, keyed by disk name (library
  // "ulkctlwipe", ulkctl/WipeDiskInfo.h). Storing replaces the stored record of the same disk;
  // restoring puts every stored record into the map, replacing entries of the same name.
  // The switches "ulkctl.AddOrUpdateWipeDiskInfoToTelmic" and
  // "ulkctl.RestoreWipeDiskInfosFromTelmic" make them throw QuarnCtlException.
  using WipeDiskInfoMap = std::map<std::string, std::shared_ptr<Pellux::Quarn::WipeDiskInfo>>;
  static void AddOrUpdateWipeDiskInfoToTelmic(const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& info);
  static void RestoreWipeDiskInfosFromTelmic(WipeDiskInfoMap& infos);
};

}  // namespace Quarn
}  // namespace UlkCtl
