// The storage-cluster kernel-control plug-in: one object per process that carries out the
// host's disk and disk-group operations and reports progress through callback slots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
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
  QuarnClusterInfo(bool enabled, std::string nodeUuid) : _enabled(enabled), _nodeUuid(std::move(nodeUuid)) {}
  bool IsEnabled() const { return _enabled; }
  const std::string& GetNodeUuid() const { return _nodeUuid; }

 private:
  bool _enabled;
  std::string _nodeUuid;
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
  virtual bool CheckDiskGroupsAfterRekey(std::vector<std::string>& out, bool keyUnchanged, const std::string& oldKekId,
                                         const std::string& oldKmsId);
  virtual void FinishDiskGroupsAfterRekey();
  virtual std::string GetOldKeyText(const std::string& oldKmsId, const std::string& oldKekId);
  virtual void ApplyOldKeyText(const std::string& text);
  // Appends the UUIDs of the clusters the host belongs to.
  virtual void GetClusterUuids(std::vector<std::string>& out);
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
