// The storage-cluster kernel-control plug-in: one object per process that carries out the
// host's disk and disk-group operations and reports progress through callback slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "norvex/Norvex.h"
#include "ulkctl/QuarnHostConfig.h"
#include "ulkctl/QuarnNicConfig.h"

// One disk as the plug-in knows it.
struct CtlDiskInfo {
  std::string name;       // empty for a disk the host no longer sees
  std::string quarnUuid;  // empty when the disk carries none
  std::int32_t state = 1; // 0 in use, 1 eligible, other ineligible (2: its group is not mounted)
  std::int32_t reason = 0;
  bool ssd = false;
  bool absent = false;
  bool flag = false;
  bool capacityFlash = false;
  std::uint8_t formatVersion = 0;
  std::uint64_t value64 = 0;
  std::uint32_t value32 = 0;
};

struct CtlCapacityDisk {
  std::string name;
  std::string quarnUuid;
};

// One disk group of the host.
struct CtlDiskMapping {
  std::string cacheDiskName;  // empty when the host no longer sees the cache disk
  std::string cacheDiskUuid;
  std::vector<CtlCapacityDisk> capacityDisks;
  std::uint8_t formatVersion = 0;
  bool allFlash = false;
  bool flag = false;  // such a group is never offered new capacity disks
};

// The I/O counters the plug-in keeps about one object, or summed for the host's client role.
struct CtlVexoStats {
  static constexpr int kWords = 38;
  std::uint64_t words[kWords];
};

namespace Pellux {
namespace Quarn {

// Progress of a long operation: a name (the caller's task reference text) and a step count.
class Progress {
 public:
  Progress(std::string name, std::int32_t steps) : _name(std::move(name)), _steps(steps) {}
  virtual ~Progress();
  const std::string& GetName() const { return _name; }
  std::int32_t GetSteps() const { return _steps; }

 private:
  std::string _name;
  std::int32_t _steps;
};

// A progress made of one child per step.
class NonLeafProgress : public Progress {
 public:
  NonLeafProgress(std::string name, std::int32_t steps);
  ~NonLeafProgress() override;
  // Sets one child's percentage; an index outside the children is ignored.
  void UpdateWholeProgress(std::size_t child, std::int32_t percent);
  // The whole's percentage, as the kind of progress combines its children.
  virtual std::int32_t GetPercentage() const;

 protected:
  std::vector<std::int32_t> _children;
};

// Children that run side by side: the whole is their mean, rounded down.
class ParallelProgress : public NonLeafProgress {
 public:
  using NonLeafProgress::NonLeafProgress;
  ~ParallelProgress() override;
};

// Steps of equal weight, one after the other.
class EqualSequentialProgress : public NonLeafProgress {
 public:
  using NonLeafProgress::NonLeafProgress;
  ~EqualSequentialProgress() override;
};

}  // namespace Quarn
}  // namespace Pellux

struct CtlProgressContext {
  std::int32_t index;
  const Pellux::Quarn::EqualSequentialProgress& progress;
};

struct CtlProgressDescriptor {
  std::string progressName;
  std::int32_t steps;
  std::int32_t index;
};

namespace Pellux {
namespace Quarn {

// What the plug-in knows of one (sub-)cluster of the host.
class QuarnClusterInfo {
 public:
  using Members = std::vector<std::pair<std::string, std::string>>;  // node UUID, host name

  QuarnClusterInfo(bool enabled, std::string nodeUuid, Members members = Members(), std::string role = std::string(),
                   std::string health = std::string())
      : _enabled(enabled),
        _nodeUuid(std::move(nodeUuid)),
        _members(std::move(members)),
        _role(std::move(role)),
        _health(std::move(health)) {}
  bool IsEnabled() const { return _enabled; }
  const std::string& GetNodeUuid() const { return _nodeUuid; }
  const Members& GetMembers() const { return _members; }
  const std::string& GetRole() const { return _role; }
  const std::string& GetHealth() const { return _health; }

 private:
  bool _enabled;
  std::string _nodeUuid;
  Members _members;
  std::string _role;
  std::string _health;
};

// Every operation may throw Pellux::Lib::Quarn::QuarnCtlException or a subclass.
class QuarnInfo : public Halvek::ObjectImpl {
 public:
  // Filled by the storage-system provider; called on the plug-in's own threads.
  std::function<void(const std::string& progressName, int total, int index, int part)> diskOpProgFun;
  std::function<void(const std::string& progressName, std::uint64_t startTime, int percent)> taskProgFun;
  std::function<void()> syncConfigurationCallback;

  // Disks by name (empty: all); the flag selects the full scan.
  virtual void QueryDisks(const std::vector<std::string>& names, std::vector<CtlDiskInfo>& out, bool fullScan);
  virtual void GetDiskMappings(std::vector<CtlDiskMapping>& out, bool forComputation);
  virtual void AddDiskMapping(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks,
                              const CtlProgressContext& context);
  virtual void RestampDiskGroup(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks);
  virtual void RestampDiskGroupWithProgress(const std::string& cacheDisk, const CtlProgressDescriptor& descriptor,
                                            bool flag);
  virtual void RestampDiskGroupByUuid(const std::string& quarnUuid, const CtlProgressDescriptor& descriptor);
  virtual void RemoveDiskWithProgress(const std::string& disk, const std::string& mode,
                                      const CtlProgressContext& context);
  virtual void RemoveDiskMappingWithProgress(const std::string& cacheDisk, const std::string& mode,
                                             const CtlProgressContext& context);
  virtual void UnmountDiskMappingWithProgress(const std::string& cacheDisk, const std::string& mode,
                                              const CtlProgressContext& context);
  virtual void UnmountDiskGroup(const std::string& cacheDisk, bool flag);
  virtual void RemoveDiskByUuid(const std::string& quarnUuid, const std::string& mode);
  virtual bool IsAutoClaimEnabled();
  virtual bool MountUnmountedDiskGroups();
  virtual bool IsAutoMountEnabled();
  virtual void Refresh();
  // The host's own cluster for the empty UUID; a sub-cluster the host is not in is not enabled.
  virtual QuarnClusterInfo GetClusterInfo(const std::string& subClusterUuid);
  virtual std::string GetLocalClusterUuid();
  // The first-form configurations of the storage-network interfaces; the caller owns them.
  virtual std::vector<std::unique_ptr<QuarnUlkNicConfig>> GetUlkNicConfigs();
  virtual std::string GetHostFaultDomainName();

  // Host configuration reads.
  virtual bool IsMemberOfSubCluster(const std::string& subClusterUuid);
  // Appends the UUIDs of the clusters the host belongs to.
  virtual void GetClusterUuids(std::vector<std::string>& out);
  // 0 data node, 1 witness node, 2 witness node in metadata mode.
  virtual std::int32_t GetNodeType();
  virtual std::map<std::string, std::string> GetWitnessNodes();
  // The own cluster and the sub-clusters joined besides on a data node, the witnessed ones on a
  // witness node; the joins and leaves keep it.
  virtual std::vector<std::string> GetSubClusterList();
  virtual std::string GetPreferredFaultDomain(const std::string& subClusterUuid);
  virtual CtlConfigGeneration GetConfigGeneration(const std::string& clusterUuid);
  virtual std::int32_t GetResyncIopsLimit();
  virtual std::int32_t GetResyncThroughput();
  virtual std::int32_t GetDataEfficiencyMode();
  virtual std::uint32_t GetObjectRepairTimer();
  virtual bool IsSiteReadLocalityEnabled();
  virtual bool IsCustomizedSwapObjectEnabled();
  virtual bool IsLargeScaleClusterSupportEnabled();
  virtual bool IsProactiveRebalanceEnabled();
  virtual std::int32_t GetProactiveRebalanceThreshold();
  virtual std::uint8_t GetMaxDiskVersion();
  virtual bool IsUnmapEnabled();
  virtual bool IsDataInTransitEncryptionEnabled();
  virtual std::string GetDataInTransitTransitionState();
  virtual std::int32_t GetDataInTransitRekeyInterval();
  virtual std::vector<std::shared_ptr<QuarnDatastore>> GetDatastores();
  virtual void GetUnicastAgents(std::vector<UnicastAgentRecord>& out, bool flag);
  virtual std::string GetArchivalDatastoreUrl();
  virtual std::int32_t GetUsageThreshold();
  virtual std::int32_t GetReplicationPort();
  virtual std::map<std::string, CtlPairingInfo> GetPairings();
  virtual bool IsEncryptionEnabled();
  virtual bool IsEncryptionChanging();
  virtual bool IsEraseDisksBeforeUse();
  virtual std::string GetKekId();
  virtual std::string GetHostKeyId();
  virtual std::shared_ptr<std::vector<KmsInfo>> GetKmsServers(bool flag);
  virtual std::vector<std::string> GetKmsServerCerts();
  virtual void GetClientKeyAndCert(std::string& clientKey, std::string& clientCert);
  virtual std::uint64_t GetDekGenerationId();
  virtual std::vector<QuarnMetricsConfig> GetMetricsConfigs();
  // The second-form configurations of every configured interface; the caller owns them.
  virtual std::vector<std::unique_ptr<QuarnUlkNicConfig2>> GetUlkNicConfigs2();
  virtual void RefreshUlknic(const std::string& ulknicName);
  virtual bool CheckDiskGroupsAfterRekey(std::vector<std::string>& out, bool keyUnchanged, const std::string& oldKekId,
                                         const std::string& oldKmsId);
  virtual void FinishDiskGroupsAfterRekey();
  virtual std::string GetOldKeyText(const std::string& oldKmsId, const std::string& oldKekId);
  virtual void ApplyOldKeyText(const std::string& text);
  // The SKAF enabling status: the simulated host's setting "ulkctl.skafEnabled" ("1" = on).
  virtual bool GetSkafEnabled();
  virtual void SetSkafEnabled(bool enabled);
  // The host's decommission state as kept in the host configuration file "kivo.conf", so that
  // it outlives the daemon; the mode is passed by its number. Nothing kept reads as false, 0, 0.
  virtual void SetPersistedDecomState(bool decommissioned, std::int32_t mode, std::uint32_t version);
  virtual void GetPersistedDecomState(bool& decommissioned, std::int32_t& mode, std::uint32_t& version);

  // Capacity-flash tags (QuarnPluginTags.cpp). Untagging a disk without the tag throws
  // QuarnCtlException "Disk is not marked as capacity flash".
  virtual void TagCapacityFlash(const std::string& disk);
  virtual void UntagCapacityFlash(const std::string& disk);
  // Loads the storage system's encryption keys into the kernel; whether they were loaded.
  virtual bool LoadKeysToKernel();

  // Host configuration setters; each is recorded and failable like the reads.
  virtual void SetDataInTransitEncryption(bool enabled, const std::string& state);
  virtual void SetDataInTransitRekeyInterval(std::int32_t interval);
  virtual void SetDataEfficiencyMode(std::int32_t mode);
  virtual void SetResyncIopsLimit(std::int32_t limit);
  virtual void SetObjectRepairTimer(std::uint32_t timer);
  virtual void SetSiteReadLocality(bool enabled);
  virtual void SetCustomizedSwapObject(bool enabled);
  virtual void SetLargeScaleClusterSupport(bool enabled);
  virtual void SetProactiveRebalance(bool enabled);
  virtual void SetProactiveRebalanceThreshold(std::int32_t threshold);
  virtual void SetMaxDiskVersion(std::uint8_t version);
  virtual void SetUnmapEnabled(bool enabled);
  virtual bool IsRdmaEnabled();
  virtual void SetRdmaEnabled(bool enabled);
  virtual void SetArchivalDatastoreUrl(const std::string& url);
  virtual void ClearArchivalDatastore();
  virtual void SetReplicationPort(std::int32_t port);
  virtual void SetUsageThreshold(std::int32_t threshold);
  // Forgets the archival datastore, the usage threshold, the replication port and every pairing.
  virtual void ResetDataProtectionConfig();
  virtual void SetHostFaultDomain(const std::string& name);
  virtual void ClearHostFaultDomain();
  virtual void RenameDatastore(const std::string& uuid, const std::string& name);
  virtual void RemoveDatastore(const std::string& uuid, bool flag);
  virtual void AddDatastore(const std::shared_ptr<QuarnDatastore>& datastore);
  // Writes the simulated host's setting "ulkctl.autoClaim".
  virtual void SetAutoClaimEnabled(bool enabled);

  // Data-protection pairings; the creation returns the new pairing's id.
  virtual void DeletePairing(const std::string& pairingId);
  virtual void UpdatePairingLoadBalancers(const std::string& pairingId, const std::vector<std::string>& local,
                                          const std::vector<CtlPeerLoadBalancer>& peer);
  virtual std::string CreatePairing(const std::string& localDatastoreUrl, const std::string& peerClusterUuid,
                                    const std::string& peerDatastoreUrl, const std::vector<std::string>& local,
                                    const std::vector<CtlPeerLoadBalancer>& peer);

  // Adds the configuration, or replaces the one with its instance id.
  virtual void UpdateMetricsConfig(const QuarnMetricsConfig& config);
  virtual void DeleteMetricsConfig(const std::string& instanceId);

  // Storage-network interfaces: setting replaces the interface of that name or adds it.
  virtual void SetUlkNicConfig(const QuarnUlkNicConfig& config);
  virtual void SetUlkNicConfig2(const QuarnUlkNicConfig2& config);
  // Clears the traffic type ("quarn" or "witness"); an interface with neither is gone.
  virtual void RemoveUlknic(const std::string& name, bool flag, const std::string& trafficType);
  virtual void AddUnicastAgent(const std::string& hostUuid, std::int32_t number, bool flag,
                               const QuarnIpAddress& address, std::int32_t port, std::int32_t value,
                               const std::string& text1, const std::string& text2, const std::string& text3,
                               const std::string& clusterUuid);
  virtual void RemoveUnicastAgent(const std::string& hostUuid, const QuarnIpAddress& address, std::int32_t port,
                                  std::int32_t value);

  // Encryption changes. The client key is a secret: the journal never names it.
  virtual std::string GetKmsClusterId();
  virtual void SetKmsClusterId(const std::string& kmsClusterId);
  virtual void SetClientKeyAndCert(const std::string& clientKey, const std::string& clientCert, bool kmsReplaced);
  virtual void SetKekId(const std::string& kekId);
  virtual void SetHostKeyId(const std::string& hostKeyId);
  virtual void SetKmsServerCerts(const std::vector<std::string>& certs, bool kmsReplaced);
  virtual void StartNewDekGeneration();
  virtual void SetKmsServers(const std::shared_ptr<std::vector<KmsInfo>>& servers, bool kmsReplaced);
  virtual void PrepareDisableEncryption(bool changing);
  virtual void SetEncryptionEnabled(bool enabled, bool changing);
  virtual void SetEraseDisksBeforeUse(bool erase);
  // True when the key of the KMS cluster is already at hand; false asks for FetchKeyFromKms.
  virtual bool IsKeyAvailable();
  virtual void FetchKeyFromKms(const std::string& kmsClusterId, const std::string& kekId);
  // What a host-key update reads: the core-dump flag, the host-key flag with the host key id and
  // the KMS cluster id, and the raw key bytes (never journaled).
  virtual bool IsCoreDumpEncryptionDisabled();
  virtual void GetHostKeyInfo(bool& flag, std::string& keyId, std::string& kmsClusterId);
  virtual std::vector<std::uint8_t> GetHostKeyMaterial();

  // Cluster membership. A join while the host is in an enabled cluster joins a sub-cluster;
  // joining or leaving the own cluster writes "ulkctl.quarnEnabled". The text is the preferred
  // fault domain of the joined cluster. Leaving the host's last cluster (the own one on a data
  // node, the last witnessed one on a witness) leaves it in no cluster; leaving the own one while
  // others remain makes the first of them the own.
  virtual void JoinCluster(const QUARNUUID& clusterUuid, std::int32_t number, const std::string& text, bool flag,
                           std::int32_t value1, std::int32_t value2);
  virtual void LeaveCluster(const QUARNUUID& clusterUuid, std::int32_t value);
  // Leaves every cluster of the host.
  virtual void LeaveCluster(std::int32_t value);
  virtual std::string GetCurrentClusterUuid();
  virtual void SetPreferredFaultDomain(const std::string& name, const std::string& clusterUuid);
  virtual void UpdateConfigGeneration(const std::string& mrdUuid, std::int64_t genNum, std::int64_t genTime,
                                      const std::string& clusterUuid, std::int32_t value);
  // The UUID texts of the objects of the host's distributed-object layer, appended to `out`.
  virtual void GetVexoObjectUuids(std::vector<std::string>& out);
  // Fills the counters of the object the text names; an unknown object throws.
  virtual void GetVexoObjectStats(const std::string& objectUuid, CtlVexoStats& stats);
  virtual void GetVexoClientRoleStats(CtlVexoStats& stats);
};

}  // namespace Quarn

class QuarnPluginFactory {
 public:
  // Throws when the simulated host's switch "ulkctl.GetQuarnInfo" fires: the kind of
  // "ulkctl.GetQuarnInfo.exception" ("halvek" gives a Halvek::Exception), the text of ".message".
  static Halvek::Ref<Quarn::QuarnInfo> GetQuarnPlugin();
};

}  // namespace Pellux

namespace UlkCtl {
namespace Quarn {

class QuarnPluginImpl {
 public:
  // The same object as Pellux::QuarnPluginFactory::GetQuarnPlugin.
  static Halvek::Ref<Pellux::Quarn::QuarnInfo> GetQuarnInfo();
};

}  // namespace Quarn
}  // namespace UlkCtl
