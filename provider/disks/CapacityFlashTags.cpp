// Capacity-flash tags: a flash device tagged so serves as a capacity disk.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include <algorithm>

namespace Nerra {

void QuarnSystemUlkProvider::UpdateCapacityFlashInfo(Brask::Array<std::string>* names, bool capacityFlash) {
   if (names == nullptr || names->GetLength() == 0) {
      _logger->Log(3, "DeviceNames is required");
      Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
      fault->invalidProperty = std::string("Update capacity flash status deviceNames is required");
      throw Brask::Fault::InvalidArgument::Exception(fault.GetPtr());
   }
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   std::vector<CtlDiskInfo> disks;
   _plugin->QueryDisks(names->GetValues(), disks, false);
   // A name the query does not return (a disk just removed) is skipped, not a failure of the list.
   for (const std::string& name : names->GetValues()) {
      if (std::none_of(disks.begin(), disks.end(), [&](const CtlDiskInfo& disk) { return disk.name == name; })) {
         _logger->Log(4, "Disk %1 is not known; its capacity flash status is not changed.", name);
      }
   }
   for (const CtlDiskInfo& disk : disks) {
      if (disk.capacityFlash == capacityFlash) {
         _logger->Log(6, "Disk %1 capacity flash status is not changed.", disk.name);
      } else if (disk.capacityFlash) {
         RemoveCapacityFlashTagForDisk(disk.name);
      } else {
         AddCapacityFlashTagForDisk(disk.name);
      }
   }
   if (!UlkCtl::Quarn::QuarnUtil::IsQuarnCapacityFlashTagFeatureEnabled()) {
      // Without the tag feature the host daemon learns of the changed devices by a rescan.
      QuarnMgmt::MoskConnection::GetInstance()->GetStorageSystem()->RescanStorageDevices();
   }
}

void QuarnSystemUlkProvider::AddCapacityFlashTagForDisk(const std::string& disk) { _plugin->TagCapacityFlash(disk); }

void QuarnSystemUlkProvider::RemoveCapacityFlashTagForDisk(const std::string& disk) {
   try {
      _plugin->UntagCapacityFlash(disk);
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      // Without the tag the disk already has the wanted state.
      if (e.GetMessage().find("Disk is not marked as capacity flash") == std::string::npos) {
         throw;
      }
   }
}

} // namespace Nerra
