// The disk manager: the storage-system provider's one gateway to the kernel-control plug-in
// for disk groups. One instance per process.
#pragma once

#include "ClaimUnmountedDGReq.h"
#include "QuarnEncryptionRecord.h"
#include "QuarnNicConfig.h"
#include "QuarnSynchronized.h"
#include "brask/Brask.h"
#include "halvek/LockableObject.h"
#include "halvek/Logger.h"
#include "halvek/Mutex.h"
#include "halvek/Session.h"
#include "halvek/Ref.h"
#include "ostra/host-storage.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"

#include <memory>
#include <string>
#include <vector>

namespace Quarnsvc {

using DiskArray = Brask::DataArray<Ostra::Host::ScsiDisk>;
using DiskMappingArray = Brask::DataArray<Ostra::Quarn::Host::DiskMapping>;
using DiskResultArray = Brask::DataArray<Ostra::Quarn::Host::DiskResult>;
using DiskMapResultArray = Brask::DataArray<Ostra::Quarn::Host::DiskMapResult>;
using StorageInfo = Ostra::Quarn::Host::ConfigInfo::StorageInfo;
using PluginHolder = Halvek::Ref<Pellux::Quarn::QuarnInfo>;

namespace Util {

// Holds the disk manager's logger as the unit logger of the disk helpers.
class QuarnUtil : public Halvek::ObjectImpl {
public:
   explicit QuarnUtil(Halvek::Service::Logger* logger);
   ~QuarnUtil() override;

   // The process-wide session "System", made and registered on first use.
   static void AddSystemConnection(Halvek::Ref<Halvek::Session>& session);
};

// The unit logger; the default logger while no QuarnUtil exists.
Halvek::Service::Logger* GetUnitLogger();

} // namespace Util

class QuarnManagerImpl : public Halvek::System::LockableObjectImpl {
public:
   static Halvek::Ref<QuarnManagerImpl> GetInstance();
   // For tests that make the provider more than once in one process: forgets the manager, so
   // that the next creation makes one again.
   static void ResetForTest();

   // Throws QuarnCtlException when the timed lock cannot be made.
   QuarnManagerImpl(Halvek::Service::Logger* logger, PluginHolder* plugin);
   ~QuarnManagerImpl() override;

   virtual void AddDisks(DiskArray* disks, const std::string& progressName, Halvek::Ref<DiskMapResultArray>& results);
   virtual void InitializeDisks(DiskMappingArray* mappings, const std::string& progressName,
                                Halvek::Ref<DiskMapResultArray>& results);
   virtual void RemoveDisk(const std::string& disk, const std::string& mode, const std::string& progressName, int steps,
                           int index, Halvek::Ref<Brask::MethodFault>& error);
   virtual void RemoveDiskMapping(Ostra::Quarn::Host::DiskMapping* mapping, const std::string& mode,
                                  const std::string& progressName, int steps, int index,
                                  Halvek::Ref<Brask::MethodFault>& error);
   virtual void QueryDisksForQuarn(const std::vector<std::string>& names, DiskArray* hostDisks,
                                   Halvek::Ref<DiskResultArray>& results);
   virtual void AddAllEligibleDisks(const std::string& progressName);
   virtual void UnmountDiskMapping(DiskMappingArray* mappings, const std::string& progressName,
                                   Halvek::Ref<DiskMapResultArray>& results);
   virtual void UnmountDiskMappingEx(Ostra::Quarn::Host::DiskMapping* mapping, const std::string& mode,
                                     const std::string& progressName, int steps, int index,
                                     Halvek::Ref<Brask::MethodFault>& error);
   virtual void GetStorageInfo(DiskArray* hostDisks, Halvek::Ref<StorageInfo>& storageInfo, bool& reschedule);
   // Fills the cluster, network and fault-domain sections (made when empty); each section fails alone
   // and is logged, so no kernel-control exception leaves.
   virtual void GetConfigInfoEx(Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result);
   // Appends one record per configured interface; with refresh the plug-in re-reads first (a
   // failed refresh is only logged).
   virtual void GetQuarnNicConfigs(std::vector<QuarnNicConfig>& out, bool refresh);
   // Every field ends up set, also an empty text.
   // True when an interface was added, changed or removed. Two requested records of one name
   // fail with DuplicateQuarnNetworkInterface before the plug-in is touched.
   virtual bool UpdateNetworkConfig(const std::vector<std::shared_ptr<QuarnNicConfig>>& nics);
   // Applies the request step by step (a null one does nothing); the outputs are only ever set
   // to true and the old ids overwritten with the plug-in's ids from before the update.
   virtual void UpdateEncryption(QuarnEncryptionRecord* record, bool& deepRekey, bool& keyChanged,
                                 std::string& oldKekId, std::string& oldKmsId);
   virtual void GetEncryptionInfo(QuarnEncryptionRecord& record, bool refresh);
   // Throws QuarnCtlException with the first check that fails.
   virtual void ValidateEncryptionUpdate(const QuarnEncryptionRecord& record);
   // The plug-in's disk-mapping list.
   virtual void ForwardPluginRequest(std::vector<CtlDiskMapping>& out);
   // Called by the manager itself only.
   virtual void AddDiskMappings(DiskMappingArray* mappings, const std::string& progressName,
                                Halvek::Ref<DiskMapResultArray>& results);
   virtual void ValidateMapping(Ostra::Quarn::Host::DiskMapping* mapping, Halvek::Ref<Ostra::Quarn::Host::DiskMapResult>& result);
   virtual void CheckDiskUniquenessAndCount(DiskMappingArray* mappings);
   virtual bool ValidateExistingMapping(Ostra::Quarn::Host::DiskMapping* mapping);
   virtual void RunWithProgress(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks,
                                const std::string& progressName, int steps, int index);
   virtual void RestampDisks(const std::string& cacheDisk, const std::vector<std::string>& capacityDisks,
                             const std::string& progressName, int steps, int index);
   virtual void FormatDisks(Ostra::Quarn::Host::DiskMapping* mapping, const std::string& progressName, int steps,
                            int index, Halvek::Ref<Ostra::Quarn::Host::DiskMapResult>& result);
   virtual void UnmountValidatedMapping(Ostra::Quarn::Host::DiskMapping* mapping, const std::string& progressName,
                                        Halvek::Ref<Brask::MethodFault>& error);

   bool AutoMountDiskGroups(const ClaimUnmountedDGReq& request);
   void RunEncryptionPostCheck(bool keyChanged, bool deepRekey, const std::string& oldKekId,
                               const std::string& oldKmsId);

   // Mapping computation.
   void ComputeMappings(const DiskArray& candidates, bool allFlash, Halvek::Ref<DiskMappingArray>& mappings,
                        bool& exceeded);
   void ComputeAllFlashMappings(const DiskArray& disks, Halvek::Ref<DiskMappingArray>& mappings,
                                std::vector<std::string>& usedNames, bool& exceeded);
   void SplitAllFlashDisks(const DiskArray& disks, Halvek::Ref<DiskMappingArray>& allFlashMappings,
                           Halvek::Ref<DiskArray>& remaining, bool& exceeded);
   void CollectRestampMappings(const DiskArray& givenDisks, DiskMappingArray& mappings);

   // The disk cache.
   void RefreshDiskCacheLocked(bool force);
   void RefreshDiskCache(bool force);
   void InvalidateDiskCache();
   bool IsDiskCacheValid();

   Halvek::Service::Logger* GetLogger() const noexcept { return _logger.GetPtr(); }
   QuarnTimedMutex& GetTimedLock() noexcept { return _timedLock; }
   Halvek::System::Mutex& GetCacheLock() noexcept { return *_cacheLock; }

private:
   Pellux::Quarn::QuarnInfo& Plugin() const { return **_plugin; }

   Halvek::Ref<Halvek::Service::Logger> _logger;
   Halvek::Ref<Util::QuarnUtil> _util;
   std::vector<CtlDiskInfo> _diskCache;
   bool _diskCacheValid = false;
   QuarnTimedMutex _timedLock;
   Halvek::Ref<Halvek::System::Mutex> _cacheLock;
   PluginHolder* _plugin;
};

// The group's IPv6 text when its IPv6 flag is set, else its IPv4 text.
std::string QuarnIpAddressText(const Pellux::Quarn::QuarnIpAddress& address);

// Sections of the host configuration, each from the plug-in; a kernel-control exception passes.
void MarshalClusterInfo(Halvek::Service::Logger* logger, Pellux::Quarn::QuarnInfo& plugin,
                        Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result);
// A management-API fault while one port is built drops only that port.
void MarshalNetworkInfo(Halvek::Service::Logger* logger, Pellux::Quarn::QuarnInfo& plugin,
                        Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result);
// A failing query leaves the name empty; never throws a kernel-control exception.
void MarshalFaultDomainInfo(Halvek::Service::Logger* logger, Pellux::Quarn::QuarnInfo& plugin,
                            Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>& result);

// Creates the manager with the logger "QuarnPluginMgr"; false (nothing logged) when that throws.
bool CreateQuarnPluginMgr(PluginHolder* plugin);
// A second creation ends the process.
void CreateQuarnManagerImpl(Halvek::Service::Logger* logger, PluginHolder* plugin);

} // namespace Quarnsvc
