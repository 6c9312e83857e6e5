/*
 * Gives the managed object its identity, its logger and a set of method bodies that refuse the
 * call. The constructor hands the interface's type name and the object id to the managed-object
 * base, then creates a logger from the same id. The refusing bodies go through one helper that
 * throws a NotImplemented fault, so they read no argument, leave the result reference as the
 * caller passed it and need no earlier call. They share no state, which makes their order and the
 * calling thread irrelevant to them.
 */
#include "QuarnSystemExImpl.h"

namespace {

// The Python daemon serves these methods; a call that reaches the native object is refused.
[[noreturn]] void RefuseNotImplemented() {
   // The fault is thrown, not returned, so callers of the void methods below learn of the refusal
   // only through the exception. Because the helper is noreturn, nothing placed after a call to it
   // would run.
   throw Brask::Fault::NotImplemented::Exception(new Brask::Fault::NotImplemented());
}

} // namespace

// The base is built first, from a reference made of the type name and moId; _logger follows. The
// default logger is read at this moment, so it has to be set up before the object is created.
QuarnSystemExImpl::QuarnSystemExImpl(const std::string& moId)
   : Brask::ManagedObjectImpl(new Brask::MoRef(Brask::GetMoType<Ostra::Host::QuarnSystemEx>()->GetName(), moId)),
     _logger(Halvek::Service::Logger::CreateLogger(Halvek::Service::Logger::sDefaultLogger, moId)) {}

// Defined here so that the destructor is not inline. _logger gives up its reference before the two
// bases are destroyed.
QuarnSystemExImpl::~QuarnSystemExImpl() = default;

// Must name the same type as the constructor's MoRef, or the object would report one type and be
// referenced under another.
Brask::ManagedObjectType* QuarnSystemExImpl::_GetType() const { return Brask::GetMoType<Ostra::Host::QuarnSystemEx>(); }

// The natives still to come with their own object services are refused like the others until
// then; start-up registers no override for them.
void QuarnSystemExImpl::QueryClusterRuntimeInfo(Brask::Array<std::string>*,
                                                Halvek::Ref<Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>>&) {
   // The cluster list is not looked at, so null, an empty list and a full one end in the same
   // fault.
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QuerySyncingQuarnObjects(Brask::Array<std::string>*, const Halvek::Optional<int>&,
                                                 const Halvek::Optional<int>&, const Halvek::Optional<bool>&,
                                                 Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QueryVmsAccessibility(
   Brask::Array<std::string>*, Halvek::Ref<Brask::DataArray<Ostra::Host::DatastoreSystem::VmFileAccessibilityResult>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::GetVexoObjects(Halvek::Ref<Brask::Array<std::string>>&) { RefuseNotImplemented(); }
void QuarnSystemExImpl::GetVexoClientRoleStats(Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>&) {
   RefuseNotImplemented();
}
// The object name is ignored too: an unknown or empty one brings NotImplemented, not an
// invalid-argument fault.
void QuarnSystemExImpl::GetVexoObjectStats(const std::string&, Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>&) {
   RefuseNotImplemented();
}

// The twenty methods the Python daemon serves.
void QuarnSystemExImpl::UnmountDiskMappingEx(Brask::DataArray<Ostra::Quarn::Host::DiskMapping>*,
                                             Ostra::Host::MaintenanceSpec*, const Halvek::Optional<int>&,
                                             Halvek::Ref<Brask::MoRef>&) {
   // Throws before any mapping is read, so nothing is unmounted and no reference is stored in the
   // result.
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QueryQuarnAwsCredentials(Halvek::Ref<Ostra::Quarn::Host::QuarnAwsCredentials>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QueryWipeDiskStatus(Brask::Array<std::string>*,
                                            Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::WipeDiskStatus>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QueryHostStatusEx(Brask::Array<std::string>*,
                                          Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::ClusterStatus>>&) {
   RefuseNotImplemented();
}
// With no result to inspect, the exception is the only sign that no refresh took place.
void QuarnSystemExImpl::RefreshQuarnSystem() { RefuseNotImplemented(); }
void QuarnSystemExImpl::UpdateVmMetadata(Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataInput>*, int,
                                         Halvek::Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QueryHostTovoStats(Brask::Array<std::string>*, Brask::Array<std::string>*,
                                           Halvek::Ref<Ostra::Quarn::Host::TovoStats>&) {
   RefuseNotImplemented();
}
// A set and an unset timeout act alike, since the throw comes at once and nothing waits.
void QuarnSystemExImpl::QuarnExitMaintenanceMode(const Halvek::Optional<int>&, Halvek::Ref<Brask::MoRef>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::GetLocalAffinityVmList(const Halvek::Optional<bool>&, Halvek::Ref<Brask::Array<std::string>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QueryWhatIfEvacuationResult(const std::string&,
                                                    Halvek::Ref<Ostra::Quarn::Host::QuarnWhatIfEvacResult>&) {
   RefuseNotImplemented();
}
// Refuses before any metadata is cleared, so a caller may repeat the request elsewhere without
// undoing anything here.
void QuarnSystemExImpl::ClearVmMetadata(int, Halvek::Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::GetQuarnNics(const Halvek::Optional<std::string>&, Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::GetRuntimeStats(Brask::Array<std::string>*, Halvek::Ref<Ostra::Quarn::Host::RuntimeStats>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::QuarnEnterMaintenanceMode(Ostra::Host::MaintenanceSpec*, const Halvek::Optional<int>&,
                                                  Halvek::Ref<Brask::MoRef>&) {
   // The host's state is untouched when this throws; the maintenance spec may be null because it
   // is never dereferenced.
   RefuseNotImplemented();
}
void QuarnSystemExImpl::GetTopLevelDirectories(const Halvek::Optional<std::string>&,
                                               Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::GetQuarnRuntimeInfo(Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo>&) { RefuseNotImplemented(); }
void QuarnSystemExImpl::GetAboutInfoEx(Halvek::Ref<Ostra::Quarn::Host::AboutInfoEx>&) { RefuseNotImplemented(); }
void QuarnSystemExImpl::QueryVmMetadata(Brask::Array<std::string>*, const Halvek::Optional<std::string>&,
                                        Halvek::Ref<Brask::DataArray<Ostra::Vm::MetadataManager::VmMetadataResult>>&) {
   RefuseNotImplemented();
}
void QuarnSystemExImpl::RefreshQuarnUlknics(const Halvek::Optional<std::string>&) { RefuseNotImplemented(); }
// The disk list is not read, and no disk is changed before the fault leaves.
void QuarnSystemExImpl::WipeDisk(Brask::Array<std::string>*, Halvek::Ref<Brask::MoRef>&) { RefuseNotImplemented(); }
