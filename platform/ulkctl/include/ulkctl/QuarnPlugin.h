// The storage-cluster kernel-control plug-in: one object per process that carries out the
// host's disk and disk-group operations and reports progress through callback slots.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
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

class NonLeafProgress : public Progress {
 public:
  using Progress::Progress;
  ~NonLeafProgress() override;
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
  // The own cluster on a data node, the witnessed ones on a witness node.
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
