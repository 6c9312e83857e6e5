// What the provider module programs against: the host storage-system service.
#pragma once

#include "QuarnAsyncTask.h"
#include "QuarnNicConfig.h"
#include "brask/Brask.h"
#include "halvek/LockableObject.h"
#include "halvek/Logger.h"
#include "halvek/Ref.h"
#include "ostra/host-storage.h"
#include "quarnmgmt-types/cluster/cluster.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "quarnmgmt-types/quarn/quarn.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ostra {
namespace Quarn {
namespace Host {
class TovoStats;
} // namespace Host
} // namespace Quarn
} // namespace Ostra

namespace Nerra {

class QuarnSystemProvider : public virtual Halvek::System::LockableObject {
public:
   using Task = Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask>;

   // How a decommissioned host treats its data; `None` is the mode of a host not decommissioned.
   enum HostDecommissionMode : std::int32_t {
      None = 0,
      NoAction = 1,
      EnsureObjectAccessibility = 2,
      EvacuateAllData = 3,
   };
   enum HostDecommissionState : std::int32_t {
      Decommissioned = 0,
      InProgress = 1,
      NotDecommissioned = 2,
      CancellingOrCleaning = 3,
   };

   explicit QuarnSystemProvider(Halvek::Service::Logger* logger) : _logger(logger) {}
   ~QuarnSystemProvider() override;

   Halvek::Service::Logger* GetLogger() const noexcept { return _logger.GetPtr(); }

   virtual void Init() = 0;
   // Names may be null: every disk.
   virtual void QueryDisksForQuarn(Brask::Array<std::string>* names, Halvek::Ref<Brask::Any>& result) = 0;
   virtual void AddDisks(Brask::DataArray<Ostra::Host::ScsiDisk>* disks, Task task, Halvek::Ref<Brask::Any>& result) = 0;
   virtual void InitializeDisks(Brask::DataArray<Ostra::Quarn::Host::DiskMapping>* mappings, Task task,
                                Halvek::Ref<Brask::Any>& result) = 0;
   // The spec may be null (no evacuation); a time-out of 0 or less means none.
   virtual void RemoveDisk(Brask::DataArray<Ostra::Host::ScsiDisk>* disks, Ostra::Host::MaintenanceSpec* spec,
                           std::int32_t timeout, Task task, Halvek::Ref<Brask::Any>& result) = 0;
   virtual void RemoveDiskMapping(Brask::DataArray<Ostra::Quarn::Host::DiskMapping>* mappings,
                                  Ostra::Host::MaintenanceSpec* spec, std::int32_t timeout, Task task,
                                  Halvek::Ref<Brask::Any>& result) = 0;
   virtual void UnmountDiskMapping(Brask::DataArray<Ostra::Quarn::Host::DiskMapping>* mappings, Task task,
                                   Halvek::Ref<Brask::Any>& result) = 0;
   virtual void UnmountDiskMappingEx(Brask::DataArray<Ostra::Quarn::Host::DiskMapping>* mappings,
                                     Ostra::Host::MaintenanceSpec* spec, std::int32_t timeout, Task task,
                                     Halvek::Ref<Brask::Any>& result) = 0;
   // Extended: every configuration area from its live source; basic: the cached base part.
   virtual void GetConfig(Halvek::Ref<Ostra::Quarn::Host::ConfigInfo>& result, bool refresh, bool extended) = 0;
   virtual void GetQuarnNicConfigs(std::vector<Quarnsvc::QuarnNicConfig>& nics) = 0;
   // The caller holds the provider lock for these three.
   virtual void GetResyncIops(Halvek::Ref<Ostra::Quarn::ResyncIopsInfo>& info) = 0;
   // Empty cluster UUID: the host's own cluster.
   virtual void QueryHostStatus(Halvek::Ref<Ostra::Quarn::Host::ClusterStatus>& status,
                                const std::string& clusterUuid) = 0;
   virtual void GetQuarnRuntimeInfo(Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo>& info) = 0;
   virtual void GetConfigGeneration(Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration>& generation) = 0;
   virtual bool IsLargeScaleClusterSupportEnabled() = 0;
   virtual bool IsQuarnClusterEnabled() = 0;
   // Throws the management fault of a failed change; returns once the cluster has finished.
   virtual void SetDecommissionState(HostDecommissionState state, HostDecommissionMode mode, Task task) = 0;
   virtual void GetDecommissionState(HostDecommissionState& state, HostDecommissionMode& mode) = 0;
   virtual void RecommissionNode(Task task) = 0;
   virtual void EvacuateNode(HostDecommissionMode mode, std::int32_t timeout, Task task) = 0;
   // Return at once; the provider completes the task.
   virtual void EnterMaintenanceMode(Ostra::Host::MaintenanceSpec* spec, Task task) = 0;
   virtual void ExitMaintenanceMode(Task task) = 0;
   // The task may be null.
   virtual void CancelDecomOp(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task) = 0;
   // At exit: ends the directory waits of a running decommission for good (no new directory call
   // or write of the decommission state starts) and returns once no hold of maintenance work is
   // left, or once a bound has passed: each task still held then ends in error with the
   // shutting-down fault and reports nothing more.
   virtual void EndWaitsForExit() = 0;
   // At exit: ends the provider's directory subscriptions for good and returns once no callback
   // of theirs runs, so that none enters the provider after the exit cleanup.
   virtual void EndDirectoryCallbacksForExit() = 0;
   // Taken for `task` when a work item that reports to a maintenance, evacuation or
   // recommission task is scheduled and captured in it, so that it goes when the item has ended
   // or was dropped unrun: the item's report then reaches the host daemon before the connection
   // closes.
   using MaintenanceWorkHold = std::shared_ptr<const void>;
   virtual MaintenanceWorkHold HoldMaintenanceWork(const Task& task) = 0;
   virtual void GetQuarnMetricsConfig(Halvek::Ref<Ostra::Quarn::MetricsConfig>& config) = 0;
   // The caller holds the provider lock.
   virtual void RefreshQuarnSystem() = 0;
   virtual void QueryQuarnTovoStats(Brask::Array<std::string>* hosts, Brask::DataArray<Brask::KeyAnyValue>* vms,
                                    Halvek::Ref<Ostra::Quarn::Host::TovoStats>& result) = 0;
   // Never throws a kernel-control exception.
   virtual void RefreshQuarnUlknics() = 0;
   // Applies the host configuration (null: no area); with `hasPortConfig` the list replaces the
   // interfaces' extra settings. Throws management-API faults. Takes its locks itself.
   virtual void Update(Ostra::Quarn::Host::ConfigInfo* config, bool hasPortConfig,
                       const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& ports, Task task) = 0;
   // Capacity-flash tags: names may be null (refused); the single-disk forms take no lock.
   virtual void UpdateCapacityFlashInfo(Brask::Array<std::string>* names, bool capacityFlash) = 0;
   virtual void AddCapacityFlashTagForDisk(const std::string& disk) = 0;
   virtual void RemoveCapacityFlashTagForDisk(const std::string& disk) = 0;
   // Secure wipe: starts the wipe and keeps the task for reporting; the query takes no
   // provider lock. Names may be null: no names.
   virtual void IssueWipeDisk(Brask::Array<std::string>* names, Task task) = 0;
   virtual Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::WipeDiskStatus>> QueryWipeDiskStatus(
      Brask::Array<std::string>* names) = 0;

protected:
   Halvek::Ref<Halvek::Service::Logger> _logger;
};

} // namespace Nerra
