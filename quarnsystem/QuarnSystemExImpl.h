// The native object "quarnSystemEx" of the host's QuarnSystemEx interface. The storage product's
// Python daemon serves the methods that are not native; this object refuses them.
#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Logger.h"
#include "halvek/Ref.h"
#include "quarnmgmt-types/host/host.h"

#include <string>

// Joins the generated interface, which declares the remote methods, to the managed-object base,
// which carries the object's reference. Methods that return data do so through a trailing _result
// reference and report failure by throwing, so a caller may use _result only after a normal
// return. Raw pointer arguments are inputs, and an omitted list can arrive as null.
class QuarnSystemExImpl : public Ostra::Host::QuarnSystemEx, public Brask::ManagedObjectImpl {
public:
   // Explicit, so a plain string is not turned into an object by accident. moId serves as both the
   // id in the object's reference and the name given to its logger.
   explicit QuarnSystemExImpl(const std::string& moId);
   // Virtual through the base, so deleting by a base pointer still releases _logger.
   ~QuarnSystemExImpl() override;

   // Returns the descriptor of the interface type, the same one the constructor takes the type
   // name from.
   Brask::ManagedObjectType* _GetType() const override;
   // Lends the pointer without adding a reference: it is good for as long as this object lives,
   // and the caller must not release it.
   Halvek::Service::Logger* GetLogger() const noexcept { return _logger.GetPtr(); }

   // Refused with NotImplemented before mappings, maintenanceSpec or timeout is looked at.
   void UnmountDiskMappingEx(Brask::DataArray<Ostra::Quarn::Host::DiskMapping>* mappings,
                             Ostra::Host::MaintenanceSpec* maintenanceSpec, const Halvek::Optional<int>& timeout,
                             Halvek::Ref<Brask::MoRef>& _result) override;
   void QueryClusterRuntimeInfo(Brask::Array<std::string>* clusterUuids,
                                Halvek::Ref<Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>>& _result) override;
   void QueryQuarnAwsCredentials(Halvek::Ref<Ostra::Quarn::Host::QuarnAwsCredentials>& _result) override;
   // Pages through the resynchronising objects. Unset arguments mean start 0, limit 100 and a
   // summary. A negative start is an invalid argument, as is a limit outside 0 to 200; limit 0 is
   // accepted only with the summary, and then returns totals without objects. A null or empty
   // uuids covers the whole cluster; otherwise just the listed objects are examined.
   void QuerySyncingQuarnObjects(Brask::Array<std::string>* uuids, const Halvek::Optional<int>& start,
                                 const Halvek::Optional<int>& limit, const Halvek::Optional<bool>& includeSummary,
                                 Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult>& _result) override;
   void QueryWipeDiskStatus(Brask::Array<std::string>* disks,
                            Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::WipeDiskStatus>>& _result) override;
   void QueryHostStatusEx(Brask::Array<std::string>* clusterUuids,
                          Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::ClusterStatus>>& _result) override;
   // Has neither argument nor result, so a refusal can show itself only as an exception.
   void RefreshQuarnSystem() override;
   // updateTimeoutMsec is a plain int, so a value must be passed, unlike the optional timeouts of
   // the maintenance methods.
   void UpdateVmMetadata(Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataInput>* vmMetadataInput,
                         int updateTimeoutMsec,
                         Halvek::Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>& _result) override;
   void QueryHostTovoStats(Brask::Array<std::string>* hostUuids, Brask::Array<std::string>* vms,
                           Halvek::Ref<Ostra::Quarn::Host::TovoStats>& _result) override;
   void VmMonitorUnwatchObjects(Brask::Array<std::string>* objUuids, const Halvek::Optional<std::string>& cid) override;
   // The optional timeout keeps "not given" apart from 0; the same holds for the method that
   // enters maintenance mode.
   void QuarnExitMaintenanceMode(const Halvek::Optional<int>& timeout, Halvek::Ref<Brask::MoRef>& _result) override;
   void GetLocalAffinityVmList(const Halvek::Optional<bool>& includePoweredOffVms,
                               Halvek::Ref<Brask::Array<std::string>>& _result) override;
   void GetAssociatedBrimoProfile(Brask::Array<std::string>* quarnObjectUuids,
                                  Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::QuarnObjectProfileInfo>>& _result) override;
   void QueryWhatIfEvacuationResult(const std::string& evacEntityUuid,
                                    Halvek::Ref<Ostra::Quarn::Host::QuarnWhatIfEvacResult>& _result) override;
   void ClearVmMetadata(int clearTimeoutMsec,
                        Halvek::Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>& _result) override;
   // An unset trafficType differs from an empty string, so an implementation can tell "no filter
   // given" from a filter that is empty.
   void GetQuarnNics(const Halvek::Optional<std::string>& trafficType,
                     Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>>& _result) override;
   void GetRuntimeStats(Brask::Array<std::string>* stats, Halvek::Ref<Ostra::Quarn::Host::RuntimeStats>& _result) override;
   void GetAssociatedObjects(const std::string& brimoProfileId, const Halvek::Optional<int>& brimoGenerationNumber,
                             const Halvek::Optional<int>& start, const Halvek::Optional<int>& limit,
                             Halvek::Ref<Ostra::Quarn::Host::QuarnAssociatedObjectsResult>& _result) override;
   void VmMonitorWatchObjects(Brask::Array<std::string>* objUuids, const Halvek::Optional<std::string>& cid) override;
   void QueryVmsAccessibility(Brask::Array<std::string>* vmIds,
                              Halvek::Ref<Brask::DataArray<Ostra::Host::DatastoreSystem::VmFileAccessibilityResult>>& _result) override;
   void GetVexoObjects(Halvek::Ref<Brask::Array<std::string>>& _result) override;
   void QuarnEnterMaintenanceMode(Ostra::Host::MaintenanceSpec* maintenanceSpec, const Halvek::Optional<int>& timeout,
                                  Halvek::Ref<Brask::MoRef>& _result) override;
   void GetTopLevelDirectories(const Halvek::Optional<std::string>& cid,
                               Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result) override;
   // On refusal _result keeps whatever reference it held before the call, so it must not be taken
   // for fresh data.
   void GetQuarnRuntimeInfo(Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo>& _result) override;
   void GetVexoClientRoleStats(Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result) override;
   void GetAboutInfoEx(Halvek::Ref<Ostra::Quarn::Host::AboutInfoEx>& _result) override;
   void QueryVmMetadata(Brask::Array<std::string>* vmIds, const Halvek::Optional<std::string>& dsUrl,
                        Halvek::Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>& _result) override;
   void RefreshQuarnUlknics(const Halvek::Optional<std::string>& ulknic) override;
   void GetVexoObjectStats(const std::string& vexoObj, Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result) override;
   // The refusal comes before the list is read, so a null list causes no null access.
   void WipeDisk(Brask::Array<std::string>* disks, Halvek::Ref<Brask::MoRef>& _result) override;

private:
   // Holds a counted reference, which keeps the pointer lent by GetLogger valid for the life of
   // the object.
   Halvek::Ref<Halvek::Service::Logger> _logger;
};
