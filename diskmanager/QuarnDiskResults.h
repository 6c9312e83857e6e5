// The plug-in's disk records as management-API disk results, and the host's disks as the
// host management daemon reports them.
#pragma once

#include "QuarnLibManager.h"

#include <string>
#include <vector>

namespace Quarnsvc {

struct DiskQueryFilter {
   bool matchState = false;
   std::int32_t state = 1;
   bool matchReason = false;
   std::int32_t reason = 0;
};

// Reason 6: the disk belongs to a group that must be restamped before use.
constexpr std::int32_t kReasonNeedsRestamp = 6;
// State 2 of a disk of a group: the group is not mounted.
constexpr std::int32_t kStateGroupUnmounted = 2;

// Appends the cached records that the names (empty: all) and the filter let through.
void LimitQueryDisksForQuarn(Halvek::Service::Logger* logger, const std::vector<std::string>& names,
                             const DiskQueryFilter& filter, const std::vector<CtlDiskInfo>& cache,
                             std::vector<CtlDiskInfo>& out);

// An empty host-disk reference makes it read the host disks itself (a remote call).
void MarshalPelluxDiskResults(Halvek::Service::Logger* logger, Halvek::Ref<DiskArray> hostDisks,
                              const std::vector<CtlDiskInfo>& records, Halvek::Ref<DiskResultArray>& results,
                              bool keepSsd);
// Leaves `result` empty when the disk is not among the host disks.
void MarshalPelluxDiskResult(Halvek::Service::Logger* logger, const CtlDiskInfo& record, DiskArray* hostDisks,
                             Halvek::Ref<Ostra::Quarn::Host::DiskResult>& result, bool keepSsd);
Halvek::Ref<Brask::MethodFault> IneligibleReasonToFault(const CtlDiskInfo& record);

// The SCSI disks of the host's storage device information; throws SystemError for a platform
// failure, the daemon's fault as it came.
void GetDisksFromMosk(Halvek::Ref<DiskArray>& disks);
void FindDiskByName(const std::string& name, DiskArray* hostDisks, Halvek::Ref<Ostra::Host::ScsiDisk>& disk);
void MakeAbsentDisk(const std::string& quarnUuid, bool ssd, Halvek::Ref<Ostra::Host::ScsiDisk>& disk);
// Drops what a reported copy does not need.
void TrimDiskCopy(Ostra::Host::ScsiDisk* disk);

std::string CanonicalName(const Ostra::Host::ScsiDisk* disk);
bool IsSsd(const Ostra::Host::ScsiDisk* disk);
Halvek::Ref<Ostra::Host::ScsiDisk> CloneDisk(const Ostra::Host::ScsiDisk* disk);

} // namespace Quarnsvc
