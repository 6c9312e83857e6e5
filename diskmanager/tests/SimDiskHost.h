// One simulated host for disk tests: each disk is known to the kernel-control plug-in and
// reported by the host management daemon, with the same canonical name.
#pragma once

#include "mosk/HostDaemon.h"
#include "ostra/host-storage.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace QuarnTest {

// Disk state lives in two places: the plug-in simulator's records and the _devices list answered
// by the daemon. The simulators are shared by the whole process, so constructing a second host
// wipes the first one's disks and groups.
class SimDiskHost {
public:
   SimDiskHost() {
      Sim::ClearSettings();
      Sim::ClearEvents();
      UlkCtl::Quarn::SimHost::Reset();
      Mosk::HostDaemon::Get().Reset();
      // Created and published after the daemon's reset, so that a read before the first AddDisk
      // gets an empty list as its answer.
      _devices = new Ostra::Host::StorageDeviceInfo();
      Publish();
   }

   // state 1 eligible, 0 in use; reason as the plug-in reports it.
   void AddDisk(const std::string& name, bool ssd, int state = 1, int reason = 0, bool capacityFlash = false) {
      CtlDiskInfo record;
      record.name = name;
      record.ssd = ssd;
      record.state = state;
      record.reason = reason;
      record.capacityFlash = capacityFlash;
      UlkCtl::Quarn::SimHost::AddDisk(record);
      _devices->GetScsiLun()->Append(MakeHostDisk(name, ssd).GetPtr());
      // Also puts this host's own list back if a test had replaced the daemon's answer in the
      // meantime.
      Publish();
   }

   void AddDisks(const std::string& prefix, int count, bool ssd) {
      for (int i = 0; i < count; ++i) {
         // Names are numbered from zero: prefix "h" and count 3 give h0, h1 and h2. A second call
         // with the same prefix would repeat them, as names are not checked for duplicates.
         AddDisk(prefix + std::to_string(i), ssd);
      }
   }

   // An existing group of the plug-in; its disks must have been added.
   void AddGroup(const std::string& cache, const std::vector<std::string>& capacity, bool allFlash = false) {
      // Disks and groups are read as copies, changed and written back whole. The daemon's list
      // needs no update because host disks carry no group data.
      std::vector<CtlDiskInfo> disks = UlkCtl::Quarn::SimHost::GetDisks();
      CtlDiskMapping group;
      group.cacheDiskName = cache;
      group.cacheDiskUuid = "uuid-" + cache;
      group.allFlash = allFlash;
      group.formatVersion = 15;
      for (CtlDiskInfo& disk : disks) {
         if (disk.name == cache || std::find(capacity.begin(), capacity.end(), disk.name) != capacity.end()) {
            disk.state = 0;
            disk.quarnUuid = "uuid-" + disk.name;
         }
      }
      // Built from the given names in their order, not from the records found above; a name that
      // was not added would enter the group without a disk behind it.
      for (const std::string& name : capacity) {
         group.capacityDisks.push_back({name, "uuid-" + name});
      }
      UlkCtl::Quarn::SimHost::SetDisks(disks);
      std::vector<CtlDiskMapping> groups = UlkCtl::Quarn::SimHost::GetDiskMappings();
      groups.push_back(group);
      UlkCtl::Quarn::SimHost::SetDiskMappings(groups);
   }

   // Copies of the host disks of these names, in this order.
   Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> Disks(const std::vector<std::string>& names) const {
      Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks = new Brask::DataArray<Ostra::Host::ScsiDisk>();
      for (const std::string& name : names) {
         for (const auto& lun : _devices->GetScsiLun()->GetValues()) {
            // An unknown name is skipped without an error, so the result can be shorter than
            // names. Tests that need one disk take it with at(0), which throws on an empty result.
            if (lun->canonicalName.GetValue() == name) {
               // The cast holds because AddDisk fills the list with objects from MakeHostDisk,
               // which are ScsiDisk.
               disks->Append(static_cast<Ostra::Host::ScsiDisk*>(lun->_Clone()));
            }
         }
      }
      return disks;
   }

   Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> AllDisks() const {
      Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks = new Brask::DataArray<Ostra::Host::ScsiDisk>();
      for (const auto& lun : _devices->GetScsiLun()->GetValues()) {
         disks->Append(static_cast<Ostra::Host::ScsiDisk*>(lun->_Clone()));
      }
      return disks;
   }

   // Builds a disk without registering it, so tests can also use it for mappings of disks the host
   // does not know.
   static Halvek::Ref<Ostra::Host::ScsiDisk> MakeHostDisk(const std::string& name, bool ssd) {
      Halvek::Ref<Ostra::Host::ScsiDisk> disk = new Ostra::Host::ScsiDisk();
      disk->deviceName = "/host/devices/disks/" + name;
      disk->deviceType = "disk";
      // Differs from the "uuid-" prefix that AddGroup gives to plug-in ids, so a mix-up of the two
      // ids shows in a test.
      disk->uuid = "lun-" + name;
      disk->canonicalName = name;
      disk->displayName = "Local disk (" + name + ")";
      disk->lunType = Ostra::Host::ScsiLun::SCSILUNTYPE_DISK;
      disk->GetOperationalState()->Append(Ostra::Host::ScsiLun::STATE_OK);
      Halvek::Ref<Ostra::Host::DiskDimensions::Lba> capacity = new Ostra::Host::DiskDimensions::Lba();
      capacity->blockSize = 512;
      // 2^30 blocks of 512 bytes make 512 GiB.
      capacity->block = 1 << 30;
      disk->capacity = capacity;
      disk->path = disk->deviceName;
      disk->ssd = ssd;
      disk->persistentId = new Ostra::Host::ScsiLun::PersistentId();
      return disk;
   }

   // Counts reads of the device list, not calls of Publish, so adding disks leaves it at zero.
   static std::size_t DaemonDiskReads() { return Mosk::HostDaemon::Get().GetCalls("storageDeviceInfo").size(); }

   // The daemon lists the host's disks again.
   void Publish() { Mosk::HostDaemon::Get().SetAnswer("storageSystem", "storageDeviceInfo", _devices.GetPtr()); }

private:

   Halvek::Ref<Ostra::Host::StorageDeviceInfo> _devices;
};

} // namespace QuarnTest
