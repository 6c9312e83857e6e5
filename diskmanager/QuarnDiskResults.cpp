/*
 * Turns cached disk records into API disk results by pairing each record with a host disk of the
 * same canonical name. A caller can first narrow the cache by name, state and reason, then marshal
 * what is left; if it brings no host disks, they are fetched from the daemon once for the whole
 * batch. A record marked absent has no host disk to pair with, so a placeholder is built from its
 * UUID. Edits go to a clone, so the host disk list can serve many records unchanged.
 */
#include "QuarnDiskResults.h"

#include "MoskConnection.h"
#include "QuarnFaults.h"

#include <algorithm>

namespace Quarnsvc {

using Ostra::Host::ScsiDisk;
using Ostra::Host::ScsiLun;
using Ostra::Quarn::Host::DiskResult;

std::string CanonicalName(const ScsiDisk* disk) {
   return disk != nullptr && disk->canonicalName.IsSet() ? disk->canonicalName.GetValue() : std::string();
}

// An unset flag counts as not SSD, the same answer as for a null disk.
bool IsSsd(const ScsiDisk* disk) { return disk != nullptr && disk->ssd.IsSet() && disk->ssd.GetValue(); }

// Needs a non-null disk, unlike the two helpers above.
Halvek::Ref<ScsiDisk> CloneDisk(const ScsiDisk* disk) { return static_cast<ScsiDisk*>(disk->_Clone()); }

void LimitQueryDisksForQuarn(Halvek::Service::Logger*, const std::vector<std::string>& names,
                             const DiskQueryFilter& filter, const std::vector<CtlDiskInfo>& cache,
                             std::vector<CtlDiskInfo>& out) {
   // Walking the cache rather than the names keeps cache order and yields a record once even if
   // its name is listed twice. Matches are added to whatever `out` already holds.
   for (const CtlDiskInfo& record : cache) {
      if (!names.empty() && std::find(names.begin(), names.end(), record.name) == names.end()) {
         continue;
      }
      // The filter's default state of 1 has no effect until matchState is set; the reason works
      // the same way.
      if (filter.matchState && record.state != filter.state) {
         continue;
      }
      if (filter.matchReason && record.reason != filter.reason) {
         continue;
      }
      out.push_back(record);
   }
}

Halvek::Ref<Brask::MethodFault> IneligibleReasonToFault(const CtlDiskInfo& record) {
   switch (record.reason) {
   case 1:
      return MakeDiskFault<Ostra::Fault::DiskIsNonLocal>(record.name);
   case 2:
   case 4:
      return MakeDiskFault<Ostra::Fault::DiskHasPartitions>(record.name);
   case 3:
      return MakeDiskFault<Ostra::Fault::DiskIsUSB>(record.name);
   case 5:
      return MakeDiskFault<Ostra::Fault::DiskTooSmall>(record.name);
   case 7:
      return MakeQuarnFaultWithKey("ostra.hosts.quarnDiskOperation.diskIs4K");
   // Reason 6 lands here too: it yields no fault and shows up as the disk's operational state
   // instead.
   default:
      return nullptr;
   }
}

void MarshalPelluxDiskResult(Halvek::Service::Logger*, const CtlDiskInfo& record, DiskArray* hostDisks,
                             Halvek::Ref<DiskResult>& result, bool keepSsd) {
   Halvek::Ref<ScsiDisk> disk;
   if (record.absent) {
      // Without a UUID an absent disk cannot be identified, so `result` stays empty and the caller
      // skips the record.
      if (record.quarnUuid.empty()) {
         return;
      }
      MakeAbsentDisk(record.quarnUuid, record.ssd, disk);
   } else {
      FindDiskByName(record.name, hostDisks, disk);
      if (!disk) {
         return;
      }
   }
   result = new DiskResult();
   // The changes below must not reach the object in hostDisks, which later records and the caller
   // still use.
   Halvek::Ref<ScsiDisk> copy = CloneDisk(disk.GetPtr());
   TrimDiskCopy(copy.GetPtr());
   if (record.capacityFlash && !keepSsd) {
      copy->ssd = false;
   }
   // Clearing first makes "off" the only operational state reported, whatever the host said.
   if (record.reason == kReasonNeedsRestamp) {
      copy->GetOperationalState()->Clear();
      copy->GetOperationalState()->Append(ScsiLun::STATE_OFF);
   }
   result->quarnUuid = record.quarnUuid;
   if (record.state == 0) {
      result->state = DiskResult::STATE_INUSE;
      Halvek::Ref<Ostra::Quarn::Host::QuarnDiskInfo> info = new Ostra::Quarn::Host::QuarnDiskInfo();
      info->quarnUuid = record.quarnUuid;
      info->formatVersion = record.formatVersion;
      copy->quarnDiskInfo = info;
   } else if (record.state == 1) {
      // Any state other than 0 or 1 is ineligible, so kStateGroupUnmounted (2) is as well.
      result->state = DiskResult::STATE_ELIGIBLE;
   } else {
      result->state = DiskResult::STATE_INELIGIBLE;
   }
   result->disk = copy;
   result->error = IneligibleReasonToFault(record);
}

void MarshalPelluxDiskResults(Halvek::Service::Logger* logger, Halvek::Ref<DiskArray> hostDisks,
                              const std::vector<CtlDiskInfo>& records, Halvek::Ref<DiskResultArray>& results,
                              bool keepSsd) {
   Halvek::Ref<DiskResultArray> made = new DiskResultArray();
   // The reference is passed by value, so a list fetched here is not handed back to the caller.
   if (!hostDisks) {
      logger->Log(4, "Get disks from Mosk. Note it should not be called with lock held");
      try {
         GetDisksFromMosk(hostDisks);
      } catch (const Brask::Fault::SystemError::Exception& e) {
         logger->Log(3, "Error getting disks from mosk when marshalling disk results: %1",
                     static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason);
         throw;
      }
   }
   for (const CtlDiskInfo& record : records) {
      Halvek::Ref<DiskResult> result;
      MarshalPelluxDiskResult(logger, record, hostDisks.GetPtr(), result, keepSsd);
      // One unmatched record is logged and dropped without failing the rest, so there can be fewer
      // results than records.
      if (result) {
         made->Append(result.GetPtr());
      } else {
         logger->Log(4, "%1: Failed to marshal disk: %2", "MarshalPelluxDiskResults", record.name);
      }
   }
   // Assigned last, so the caller's old results survive if the fetch throws.
   results = made;
}

void GetDisksFromMosk(Halvek::Ref<DiskArray>& disks) {
   Halvek::Ref<Ostra::Host::StorageDeviceInfo> info;
   try {
      QuarnMgmt::MoskConnection::GetInstance()->GetStorageSystem()->GetStorageDeviceInfo(info);
   } catch (const Brask::MethodFault::Exception& e) {
      Util::GetUnitLogger()->Log(4, "[%1] Failed to get storage device info: %2", "GetDisksFromMosk", e.GetMessage());
      throw;
   } catch (const Halvek::Exception& e) {
      Util::GetUnitLogger()->Log(4, "[%1] Failed to get storage device info: %2", "GetDisksFromMosk", e.GetMessage());
      Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
      fault->reason = e.GetMessage();
      ThrowFault(fault.GetPtr());
   }
   Halvek::Ref<DiskArray> filtered = new DiskArray();
   // With no device information the outcome is an empty list, not a null one.
   if (info) {
      for (const auto& lun : info->GetScsiLun()->GetValues()) {
         // The cast drops LUNs that are not disks.
         if (auto* disk = dynamic_cast<ScsiDisk*>(lun.GetPtr())) {
            filtered->Append(disk);
         }
      }
   }
   disks = filtered;
}

void FindDiskByName(const std::string& name, DiskArray* hostDisks, Halvek::Ref<ScsiDisk>& disk) {
   if (hostDisks == nullptr) {
      return;
   }
   for (const auto& candidate : hostDisks->GetValues()) {
      // Exact match, first hit wins; without one `disk` keeps its former value, so callers pass in
      // an empty reference.
      if (candidate && candidate->canonicalName.IsSet() && candidate->canonicalName.GetValue() == name) {
         disk = candidate;
         return;
      }
   }
}

void MakeAbsentDisk(const std::string& quarnUuid, bool ssd, Halvek::Ref<ScsiDisk>& disk) {
   Halvek::Ref<ScsiDisk> made = new ScsiDisk();
   made->deviceName = "unknown";
   made->deviceType = "unknown";
   made->uuid = quarnUuid;
   made->lunType = ScsiLun::SCSILUNTYPE_UNKNOWN;
   // The error state and the zero capacity mark the disk as unusable; UUID "52ab" gives the
   // canonical name "quarn:52ab".
   made->GetOperationalState()->Append(ScsiLun::STATE_ERROR);
   Halvek::Ref<Ostra::Host::DiskDimensions::Lba> capacity = new Ostra::Host::DiskDimensions::Lba();
   capacity->blockSize = 0;
   capacity->block = 0;
   made->capacity = capacity;
   made->ssd = ssd;
   made->canonicalName = "quarn:" + quarnUuid;
   made->displayName = "Absent Quarn Disk (Quarn UUID:" + quarnUuid + ")";
   disk = made;
}

void TrimDiskCopy(ScsiDisk* disk) {
   disk->persistentId = nullptr;
   disk->otherIds = nullptr;
   disk->pages = nullptr;
   disk->features = nullptr;
}

} // namespace Quarnsvc
