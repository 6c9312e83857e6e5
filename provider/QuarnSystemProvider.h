// What the provider module programs against: the host storage-system service.
#pragma once

#include "QuarnAsyncTask.h"
#include "brask/Brask.h"
#include "halvek/LockableObject.h"
#include "halvek/Logger.h"
#include "halvek/Ref.h"
#include "ostra/host-storage.h"

#include <cstdint>

namespace Nerra {

class QuarnSystemProvider : public virtual Halvek::System::LockableObject {
public:
   using Task = Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask>;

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
   // The caller holds the provider lock.
   virtual void RefreshQuarnSystem() = 0;

protected:
   Halvek::Ref<Halvek::Service::Logger> _logger;
};

} // namespace Nerra
