// The host storage-system service: one object per process over the kernel-control plug-in and
// the disk manager, keeping the host management daemon informed.
#pragma once

#include "QuarnSystemProvider.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "halvek/Condition.h"
#include "halvek/Functor.h"
#include "halvek/Mutex.h"
#include "halvek/ThreadPool.h"
#include "ulkctl/QuarnPlugin.h"
#include "HostCapacityTracker.h"
#include "ClaimUnmountedDGReq.h"
#include "QuarnEncryptionRecord.h"
#include "NorvexContext.h"
#include "WipeDiskTask.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnVexo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct NorvexDecomStateEntry;

namespace Nerra {

class QuarnSystemUlkProvider : public QuarnSystemProvider, public Halvek::System::LockableObjectImpl {
public:
   using DiskArray = Brask::DataArray<Ostra::Host::ScsiDisk>;
   using DiskMappingArray = Brask::DataArray<Ostra::Quarn::Host::DiskMapping>;

   QuarnSystemUlkProvider(Halvek::Service::Logger* logger, int accessUpdatePeriod, bool daemonMode);
   ~QuarnSystemUlkProvider() override;

   void Init() override;
   void QueryDisksForQuarn(Brask::Array<std::string>* names, Halvek::Ref<Brask::Any>& result) override;
   void AddDisks(DiskArray* disks, Task task, Halvek::Ref<Brask::Any>& result) override;
   void InitializeDisks(DiskMappingArray* mappings, Task task, Halvek::Ref<Brask::Any>& result) override;
   void RemoveDisk(DiskArray* disks, Ostra::Host::MaintenanceSpec* spec, std::int32_t timeout, Task task,
                   Halvek::Ref<Brask::Any>& result) override;
   void RemoveDiskMapping(DiskMappingArray* mappings, Ostra::Host::MaintenanceSpec* spec, std::int32_t timeout,
                          Task task, Halvek::Ref<Brask::Any>& result) override;
   void UnmountDiskMapping(DiskMappingArray* mappings, Task task, Halvek::Ref<Brask::Any>& result) override;
   void UnmountDiskMappingEx(DiskMappingArray* mappings, Ostra::Host::MaintenanceSpec* spec, std::int32_t timeout,
                             Task task, Halvek::Ref<Brask::Any>& result) override;
   void GetConfig(Halvek::Ref<Ostra::Quarn::Host::ConfigInfo>& result, bool refresh, bool extended) override;
   void GetQuarnNicConfigs(std::vector<Quarnsvc::QuarnNicConfig>& nics) override;
   void GetResyncIops(Halvek::Ref<Ostra::Quarn::ResyncIopsInfo>& info) override;
   void QueryHostStatus(Halvek::Ref<Ostra::Quarn::Host::ClusterStatus>& status, const std::string& clusterUuid) override;
   void GetQuarnRuntimeInfo(Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo>& info) override;
   void GetConfigGeneration(Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration>& generation) override;
   bool IsLargeScaleClusterSupportEnabled() override;
   bool IsQuarnClusterEnabled() override;
   void GetQuarnMetricsConfig(Halvek::Ref<Ostra::Quarn::MetricsConfig>& config) override;
   void RefreshQuarnUlknics() override;

   // Each block holds one concern; its operations live in the folder it names.

   // === disks/: disk groups, removal, disk decommission, automatic claim, tags, wipe ===
   virtual void UnmountDiskMappingExInt(DiskMappingArray* mappings, const std::string& mode, Task task,
                                        Halvek::Ref<Brask::Any>& result);
   virtual void InitializeDisksInt(DiskMappingArray* mappings, Task task, Halvek::Ref<Brask::Any>& result);
   virtual void RemoveDiskInt(const std::string& disk, const std::string& mode, Task task, int total, int index,
                              Halvek::Ref<Brask::MethodFault>& fault);
   virtual void RemoveDiskMappingInt(Ostra::Quarn::Host::DiskMapping* mapping, const std::string& mode, Task task,
                                     int total, int index, Halvek::Ref<Brask::MethodFault>& fault);
   virtual void AddAllEligibleDisks(Task task);
   virtual void PostAutoClaimDiskUpdate();
   virtual void ScheduleTaskProgressUpdate(Task task, int total, int index, int part);
   virtual void UpdateTaskProgress(Task task, int total, int index, int part);
   // DiskRemoval.cpp: the mode text of a maintenance spec; throws InvalidArgument for an object
   // action it does not know.
   static std::string GetDataEvacuationMode(Ostra::Host::MaintenanceSpec* spec);
   // Blocks in 30 s sleeps while a disk decommission is being cancelled or cleaned up; throws
   // the abort fault when it is set meanwhile. The fault is read under its atomic guard.
   static void WaitForDiskDecomCancel(Halvek::Service::Logger* logger, Halvek::Ref<Brask::MethodFault>& abortFault);
   // The result of a disk the host no longer sees, named "quarn:" and its UUID.
   static Halvek::Ref<Ostra::Quarn::Host::DiskResult> MakeLostDiskResult(Ostra::Host::ScsiDisk* disk,
                                                                        const std::string& name,
                                                                        Brask::MethodFault* fault);
   // ConfigStorageInfo.cpp: the caller holds the provider lock. Brings the cached storage
   // information up to date and stores a copy of it in the configuration.
   void SetConfigStorageInfo(DiskArray* disks, Ostra::Quarn::Host::ConfigInfo* config);
   // DiskDecommission.cpp
   virtual bool NORVEXGetDiskDecomEntry(QUARNUUID& disk);
   virtual std::int32_t UpdateDiskDecomEntry(const QUARNUUID& disk);
   virtual void CancelDiskDecom();
   virtual void DiskDecomAbortHandler();
   // CapacityFlashTags.cpp, SecureWipe.cpp, WipeDiskStatusQuery.cpp
   void UpdateCapacityFlashInfo(Brask::Array<std::string>* names, bool capacityFlash) override;
   void AddCapacityFlashTagForDisk(const std::string& disk) override;
   void RemoveCapacityFlashTagForDisk(const std::string& disk) override;
   void IssueWipeDisk(Brask::Array<std::string>* names, Task task) override;
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::WipeDiskStatus>> QueryWipeDiskStatus(
      Brask::Array<std::string>* names) override;
   // AutoClaim.cpp: run on pool threads.
   virtual void HandleStorageEvent();
   void ClaimHotPlugDisk();
   // Whether the encryption keys are loaded, or need not be; the request is not read.
   bool CheckAndLoadKeys(const Quarnsvc::ClaimUnmountedDGReq& request);
   // ClaimQueue.cpp: queues the request, merged with the last one waiting; takes _claimQueueLock.
   void ClaimUnmountedDiskGroup(const Quarnsvc::ClaimUnmountedDGReq& request);
   // The caller holds _claimQueueLock.
   void ScheduleClaimUnmountedDisksReqLocked();
   // The timer's work: one claim, then the queue moves on whatever the claim threw.
   void ClaimUnmountedDiskgroupInt(const Quarnsvc::ClaimUnmountedDGReq& request);
   // SecureWipe*.cpp: one poll of the running wipes, under the provider's lock; the next poll
   // is armed while wipes run, also after a poll that failed.
   void MonitorWipeDiskTask();
   // The caller holds the provider's lock.
   void WipeDiskPrecheck(Brask::Array<std::string>* names);
   [[noreturn]] void ThrowWipeDiskFault(const std::string& disk, const std::string& key);
   static void MakeWipeDiskMessage(Halvek::Ref<Brask::LocalizableMessage>& message, const std::string& disk,
                                   const std::string& key);
   // Whether the task finished; it is then completed. The caller holds the provider's lock.
   static bool CheckWipeDiskTask(WipeDiskTask* task, Halvek::Service::Logger* logger);
   // The caller holds the provider's lock.
   static void FillWipeTimes(Ostra::Quarn::Host::WipeDiskStatus* status, Halvek::Service::Logger* logger,
                             const std::string& disk, bool withCompletion);
   // The next poll in 30 s; the caller holds the provider's lock.
   void ArmWipeMonitorTimerLocked();
   // DiskDecomWatch.cpp: the inactivity timer of a removal, re-armed by every callback that
   // reports its entry written; the 10 s watch that deletes an entry left failed or cleaning up.
   virtual void RescheduleDiskDecomAbortTimer(std::int32_t status);
   virtual void WatchDiskDecomEntry();
   // Arms the watch at once unless one runs; called by the subscription's callback.
   void StartDiskDecomWatch();
   // Cancels the watch and the inactivity timer; called once the subscription is undone.
   void StopDiskDecomWatch();
   // The watch's process-wide counters: seconds in CLEANUP, seconds in FAILED, CLEANUP seen.
   static void GetDiskDecomWatchCounters(std::uint32_t& cleanupSeconds, std::uint32_t& failedSeconds,
                                         bool& cleanupSeen);
   static void ResetDiskDecomWatchCounters();
   // === end disks/ ===

   // === decom/: decommission state and entry, transitions, timers, maintenance, evacuation ===
   // DecomInProgressFlag.cpp: the caller holds the provider's lock.
   void SetDecomInProgressFlagLocked();
   bool IsDecomInProgress();
   // DecomFault.cpp: the fault of a kernel status; status 0 leaves the fault untouched.
   static void MakeDecomFault(std::int32_t status, Halvek::Ref<Brask::MethodFault>& fault);
   // How long each of the exit's waits for work held behind a call that does not return (a
   // plug-in call, the provider's lock) may last; on the pool's clock, so that a manual pool
   // needs no real wait.
   static constexpr std::int64_t kExitWaitBoundUs = 5000000;
   // DecomExitWaits.cpp: EndWaitsForExit; once it began, the directory contexts answer the
   // shutting-down status. The holds of maintenance work are kept with their tasks until they go.
   void EndWaitsForExit() override;
   MaintenanceWorkHold HoldMaintenanceWork(const Task& task) override;
   bool DirectoryWaitsEnded() const { return _directoryWaitsEnded.load(); }
   // Runs `write` (a write or a delete of a decommission entry) and answers true, unless the
   // waits have ended: then it answers false at once. The end of the
   // waits waits for a write being started here, so none starts after it.
   bool WriteUnlessWaitsEnded(const std::function<void()>& write);
   // Pauses for `micros` on the process's clock, as a sleep would (the virtual one under a
   // manual pool); false, at once, when the waits end first.
   bool PauseUnlessWaitsEnd(std::int64_t micros);
   // DecomStateNames.cpp: display names ("" for a value outside the enumeration); the state,
   // mode and version of an entry (mode and version may be null), 0xbad0007 for values it
   // cannot map, the state set before the mode is looked at; a fault's cause carrying the
   // fault's messages, or the fault itself without a cause.
   static const char* DecommissionModeToString(HostDecommissionMode mode);
   static const char* DecommissionStateToString(HostDecommissionState state);
   static std::int32_t DecomEntryToState(const NorvexDecomStateEntry& entry, HostDecommissionState& state,
                                         HostDecommissionMode* mode, std::uint32_t* version);
   static void UnwrapFaultCause(Brask::MethodFault* fault, Halvek::Ref<Brask::MethodFault>& result);
   // DecomEntryRead.cpp: on success ReadDecomEntry's raw entry and record are the caller's to
   // release (allocator free, ExprMsh_DeallocStructure); FindDecomEntry copies the plain fields.
   virtual void InitDecomEntryQuery(NORVEX_Query& query);
   virtual std::int32_t ReadDecomEntry(NORVEX_EntryHeader*& rawEntry, NorvexDecomStateEntry& record);
   virtual void CopyDecomEntry(const NorvexDecomStateEntry& from, NorvexDecomStateEntry& to);
   virtual std::int32_t FindDecomEntry(NorvexDecomStateEntry& record);
   virtual bool FindDecomInProgressEntry(NorvexDecomStateEntry& record);
   // DecomEntryUpdate.cpp: writes of the own entry, blocking until the directory confirms.
   virtual std::int32_t UpdateDecomEntryInt(std::uint32_t entryState, HostDecommissionMode mode, std::uint32_t version,
                                            NORVEXContext* context);
   virtual std::int32_t UpdateDecomEntry(std::uint32_t entryState, HostDecommissionMode mode, std::uint32_t version);
   virtual std::int32_t MarshalDecomEntry(NorvexDecomStateEntry& record, NORVEXContext* context);
   // DecomState.cpp: the own state (mode and version may be null); throws the decommission fault.
   virtual void GetDecommissionStateInt(HostDecommissionState& state, HostDecommissionMode* mode,
                                        std::uint32_t* version);
   void GetDecommissionState(HostDecommissionState& state, HostDecommissionMode& mode) override;
   virtual bool IsDecommissionInProgress();
   virtual void GetClusterDecomState(HostDecommissionState& state);
   // DecomEntryWait.cpp: the subscription to the own entry and the wait for the outcome.
   virtual std::int32_t NORVEXSubscribeWithContext(const NORVEX_Query& query, NORVEX_EntryCallback callback);
   virtual std::int32_t NORVEXUnsubscribeWithContext(const NORVEX_Query& query, NORVEX_EntryCallback callback);
   virtual std::int32_t NORVEXSubscribeDecomEntry();
   virtual std::int32_t NORVEXUnsubscribeDecomEntry();
   virtual std::int32_t NORVEXWaitForDecomEntry();
   virtual void HandleDecomStatusUpdate(const NORVEX_EntryHeader* entry, std::uint32_t length, NORVEX_Status status,
                                        NORVEXContext* context);
   static int NORVEXDecomEntryModified(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                       NORVEX_Status status);
   // PersistedDecomState.cpp
   virtual void PersistDecommissionState(HostDecommissionState state, HostDecommissionMode mode,
                                         std::uint32_t version);
   virtual void PersistDecommissionStateLocked(HostDecommissionState state, HostDecommissionMode mode,
                                               std::uint32_t version);
   virtual void RestoreDecommissionState();
   // DecomTransitions.cpp: SetDecommissionStateInt never throws; its fault comes back.
   void SetDecommissionState(HostDecommissionState state, HostDecommissionMode mode, Task task) override;
   virtual void SetDecommissionStateInt(HostDecommissionState state, HostDecommissionMode mode, Task task,
                                        Halvek::Ref<Brask::MethodFault>& fault);
   // The caller holds the provider's lock.
   virtual std::int32_t StartDecomEntry(HostDecommissionMode newMode, HostDecommissionState curState,
                                        HostDecommissionMode curMode);
   virtual std::int32_t ResetDecomEntry(HostDecommissionState curState);
   // DecomHeartbeat.cpp
   virtual void ScheduleDecomAbortTimer();
   // A tick acts only while the arming it was made by is the armed one.
   virtual void DecomAbortTimer(std::uint64_t arming);
   // DecomCancel.cpp: the task may be null.
   void CancelDecomOp(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task) override;
   virtual void CancelDecomOpLocked(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task);
   virtual void NodeDecomTimedOut();
   // DecomTaskProgress.cpp: the running host-daemon task with this description key, if any.
   virtual void UpdateDecomTaskProgress(Task task);
   static void FindRecentMoskTask(Task& task, Halvek::Service::Logger* logger, const std::string& descriptionKey);
   // DecomTransitionCheck.cpp: throws InvalidArgument with the badParam message.
   virtual void CheckDecomStateTransition(HostDecommissionState expected);
   // Recommission.cpp
   void RecommissionNode(Task task) override;
   // MaintenanceMode.cpp: both return at once; their work items complete the task.
   void EnterMaintenanceMode(Ostra::Host::MaintenanceSpec* spec, Task task) override;
   void ExitMaintenanceMode(Task task) override;
   // What an enter call's work item, its decommission and the cancel of its task tell each
   // other; guarded by the provider's lock.
   struct MaintenanceCall {
      bool refused = true;     // set by the decommission: true until this call's decommission started
      bool cancelled = false;  // the task was cancelled before the decommission took it on
      bool finished = false;   // the work item has ended
   };
   virtual void EnterMaintenanceModeWork(const std::function<void(HostDecommissionMode)>& decommission,
                                         const Halvek::Ref<Ostra::Host::MaintenanceSpec>& spec, const Task& task,
                                         MaintenanceCall& call);
   virtual void ExitMaintenanceModeWork(const std::function<void()>& recommission, const Task& task);
   // `call` (may be null) is the enter call the task belongs to.
   void CancelEMMTaskCallback(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task, MaintenanceCall* call = nullptr);
   // The caller holds the provider's lock.
   void CancelMaintenanceTaskLocked(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task, bool enter, bool exit);
   // "config" straight to the host daemon, not through the notification queue.
   virtual void PublishMoskConfig();
   // Evacuation.cpp: throws the decommission's fault, Timedout after its time-out.
   void EvacuateNode(HostDecommissionMode mode, std::int32_t timeout, Task task) override;
   // DecomModeChoice.cpp: throws InvalidArgument for a spec's mode this host cannot take.
   static void GetDecommissionModeFromSpec(Ostra::Host::MaintenanceSpec* spec, std::uint32_t nodeCount,
                                           HostDecommissionMode& mode, Halvek::Service::Logger* logger);
   static void GetDefaultDecommissionMode(HostDecommissionMode& mode, Halvek::Service::Logger* logger);
   // Empty when the option is unset, not a text or cannot be read.
   static void ReadDefaultDecommissionModeOption(std::string& option, Halvek::Service::Logger* logger);
   // DecomPrecheckMessage.cpp: replaces the fault's messages with the precheck message.
   static void SetDecomPrecheckMessage(int numOfNewNode, int capacityNeededByNewNodeInGB,
                                       int capacityNeededByExistingNodeInGB, const std::string& detail,
                                       Halvek::Ref<Brask::MethodFault>& fault);
   // === end decom/ ===

   // === directory/: subscriptions, callbacks, refresh and caches, entry records, capacity ===
   // HostConfigInfoCache.cpp: the caller holds the provider lock. A failed read leaves the cache
   // invalid, so the next call reads again; the last good object answers meanwhile (none: not enabled).
   virtual void RefreshHostConfigInfoCache(bool force);
   virtual bool IsQuarnEnabled();
   // What the cached configuration says, without reading it.
   bool IsQuarnEnabledInCache() const;
   void InvalidateHostConfigInfoCache();
   // NorvexEntryUpdate.cpp: writes the entry and blocks until the directory confirms it.
   virtual std::int32_t NORVEXUpdateEntry(NORVEX_EntryHeader* entry, NORVEX_EntryCallback callback,
                                          NORVEXContext* context);
   // Completion of an entry write; the cookie is a NORVEXUpdateCookie made with new, which the
   // final answer deletes.
   static int NORVEXDecomEntryUpdated(void* cookie, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                      NORVEX_Status status);
   // DecomEntryWrite.cpp: marshals a decommission record behind a header of this host and
   // writes it; `writeFailureLog` is logged when the directory refuses it.
   std::int32_t WriteDecomStateEntry(NorvexDecomStateEntry& record, const QUARNUUID& uuid, std::uint8_t type,
                                     NORVEXContext* context, const char* writeFailureLog);
   // Whether the object manager understands a cancel request (entry state 9) in this cluster.
   static bool IsDecomCancelRequestUnderstood();
   virtual void PostNodeDecommEntryUpdate(std::uint32_t status);
   virtual void PostDatastoreUpdate();
   virtual void QueueDatastoreRefresh();
   virtual void RescheduleDiskRefresh();
   void PostCapacityChangeUpdateNotify();
   // Under the provider's lock: the next reader fetches the storage information again.
   void InvalidateStorageInfo();
   bool IsStorageInfoValid();
   bool HasDiskRefreshPending();
   // The host daemon's list of the host's disks, kept; read again when empty or on refresh.
   void GetMoskDisksCached(bool refresh, Halvek::Ref<DiskArray>& disks);
   // StorageInfoCache.cpp: the caller holds the provider lock. Fills `_storageInfoCached` unless
   // valid; a read that asks for a later disk refresh arms it and leaves the cache invalid.
   virtual void GetStorageInfoCached(DiskArray* disks);
   void InvalidateStorageInfoCache();
   // Takes the provider lock itself; a running decommission keeps the cache.
   void InvalidateStorageInfoCacheIfNoDecom();
   // Refresh.cpp: the caller holds the provider lock.
   void RefreshQuarnSystem() override;
   void RefreshInternalLocked();
   void PostRefreshNotifications();
   // AccessGeneration.cpp: at most one access-generation post per period, the rest batched.
   virtual void PostAccessGenerationUpdate();
   virtual void AccessGenerationTimerFired();
   // The period as the host option "QUARN.AccessUpdatePeriod"; the first arguments are unused.
   void GetAccessUpdatePeriodOption(void* unused, Halvek::Ref<Ostra::Option::OptionValue>& option);
   void SetAccessUpdatePeriodOption(void* unused, Ostra::Option::OptionValue* option);
   // NorvexSubscriptions.cpp: under the provider lock (refresh) or from the destructor.
   virtual void NORVEXSubscribeAll();
   virtual void NORVEXSubscribeEntries();
   virtual void NORVEXUnsubscribeAll();
   virtual void NORVEXUnsubscribeEntries();
   bool IsNorvexSubscribed();
   // NorvexExitUnsubscribe.cpp: without the provider lock, which a held plug-in call may keep.
   // Once it returns no directory callback runs in the provider, whoever unsubscribed first.
   void EndDirectoryCallbacksForExit() override;
   // Every directory callback enters the provider inside one of these: not entered once the exit
   // ended the callbacks; the exit waits for every scope that entered. No provider: entered,
   // uncounted.
   class DirectoryCallbackScope {
   public:
      explicit DirectoryCallbackScope(QuarnSystemUlkProvider* provider);
      ~DirectoryCallbackScope();
      DirectoryCallbackScope(const DirectoryCallbackScope&) = delete;
      DirectoryCallbackScope& operator=(const DirectoryCallbackScope&) = delete;
      bool Entered() const { return _entered; }

   private:
      QuarnSystemUlkProvider* _provider;
      bool _entered;
   };
   // The node UUID the subscriptions read; whole, also while a refresh writes it.
   QUARNUUID GetSelfNodeUuid() const;
   // DirectoryUpdatePosts.cpp: the notifications of directory changes.
   virtual void PostMembershipUpdate(std::uint32_t status);
   virtual void PostNodeUpdate(std::uint32_t status);
   virtual void PostHostnameUpdate(std::uint32_t status);
   // DiskEntryUpdate.cpp: a disk's capacity change, once its status entry is there.
   virtual void PostCapacityUpdate(std::uint32_t status, const QUARNUUID& disk);
   virtual void NORVEXWaitForDiskStatusEntry(const QUARNUUID& disk, int retry);
   void DiskEntryUpdateWork(std::uint32_t status, const QUARNUUID& disk, bool invalidate);
   // Runs DiskEntryUpdateWork on the pool; an update that must wait for its disk's status entry
   // runs among a bounded number of them at once, in posting order.
   void QueueDiskEntryUpdateWork(std::uint32_t status, const QUARNUUID& disk, bool invalidate);
   // Logs and answers true once the exit has ended the directory waits.
   bool CapacityUpdatesEnded(const QUARNUUID& disk);
   // NorvexCallbacks.cpp: called by the directory library on its threads; each returns 0 and
   // lets no exception out.
   static int NORVEXMembershipUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                     NORVEX_Status status);
   static int NORVEXHostnameUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                   NORVEX_Status status);
   static int NORVEXNodeUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                               QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXDiskEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                    QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXNodeDecommEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                          QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXDiskStatusUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                     QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXDiskUsageUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                    QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXDiskHealthUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                     QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXDiskDecommEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                          NORVEX_Status status);
   static int NORVEXAccessUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                 QUARNUUID cluster, NORVEX_Status status);
   static int NORVEXLocalObjectEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                           NORVEX_Status status);
   // The capacity tracker learns of a change of one of this host's entries; the directory
   // delivers these one at a time.
   void FeedCapacityTracker(const QUARNUUID& cluster, std::uint8_t type, const NORVEX_EntryHeader* entry,
                            std::uint32_t length, NORVEX_Status status);
   // === end directory/ ===

   // === objects/: local object scan, node fitness, scheduler statistics, resync summary ===
   // LocalObjectScan.cpp: the scan machine; its passes run on pool timers 2 s after arming.
   virtual void PostLocalObjectUpdate(const NORVEX_EntryHeader* entry, std::uint32_t status);
   virtual void ScanLocalObjects();
   virtual void ComputeObjectAvailabilityScores();
   virtual void ConsumeQueuedObjectChanges();
   virtual void UpdateNodeFitnessValue();
   // The local-object subscription was made with this status, or (false) is not to be kept.
   void UponLocalObjectSubscription(std::int32_t status);
   void DropLocalObjectSubscription();
   std::set<std::string> GetObjectSet();
   bool IsObjectCacheReady();
   bool IsObjectScanRunning();
   // LocalObjectEvaluation.cpp
   virtual std::int32_t EvaluateLocalObject(const std::string& faultDomainId, const NORVEX_EntryHeader* entry);
   // The configuration-tree visitor; the context is the object's evaluation record.
   static std::int32_t CountComponentsByFaultDomain(const QUARNVEXO_Node* node, void* record);
   void UpdateObjectSet(const std::string& object, bool add);
   // TovoStats.cpp: no provider lock; reads only the directory.
   void QueryQuarnTovoStats(Brask::Array<std::string>* hosts, Brask::DataArray<Brask::KeyAnyValue>* vms,
                            Halvek::Ref<Ostra::Quarn::Host::TovoStats>& result) override;
   // === end objects/ ===

   // === config/: configuration read, update, validation, join and leave, status, setters ===
   using ConfigInfoExRef = Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx>;
   // GetConfig.cpp: the caller holds the provider lock. Throws SystemError when no cached
   // configuration exists to write into.
   void RefreshHostConfigInfoLocked(DiskArray* disks, Halvek::Ref<Ostra::Quarn::Host::ConfigInfo>& config);
   // The extended form's network part: one port per storage interface, with its traffic types.
   void FillNetworkInfo(const ConfigInfoExRef& config);
   // ConfigFill*.cpp: each sets its part of the extended result.
   void FillEncryptionInfo(const ConfigInfoExRef& config);
   void FillDataEfficiencyInfo(const ConfigInfoExRef& config);
   void FillResyncIopsInfo(const ConfigInfoExRef& config);
   void FillDataProtectionInfo(const ConfigInfoExRef& config);
   void FillDatastoreInfo(const ConfigInfoExRef& config);
   void FillUnicastConfig(const ConfigInfoExRef& config);
   void FillExtendedConfig(const ConfigInfoExRef& config);
   void FillUnmapConfig(const ConfigInfoExRef& config);
   void FillWitnessHostConfig(const ConfigInfoExRef& config);
   void FillDataInTransitEncryptionInfo(const ConfigInfoExRef& config);
   // MetricsConfig.cpp: the caller holds the provider lock.
   void BuildMetricsConfig(Halvek::Ref<Ostra::Quarn::MetricsConfig>& config);
   // The setters of the configuration update: each runs under the update's provider lock and
   // turns a kernel-control exception into SystemError (ConfigSetters.cpp and beside it).
   virtual void UpdateEncryptionConfig(Quarnsvc::QuarnEncryptionRecord* record, bool& deepRekey, bool& keyChanged,
                                       std::string& oldKekId, std::string& oldKmsId);
   virtual void UpdateDataInTransitEncryption(const Ostra::Quarn::Host::DataInTransitEncryptionInfo& info);
   // The pair is (dedup, compression).
   virtual void UpdateDataEfficiencyConfig(const Halvek::Optional<std::pair<bool, bool>>& efficiency);
   virtual void UpdateResyncIopsLimit(const Halvek::Optional<std::int32_t>& limit);
   virtual void UpdateExtendedConfig(const Ostra::Quarn::QuarnExtendedConfig* extended,
                                     const Ostra::Quarn::QuarnInternalExtendedConfig* internal);
   virtual void UpdateUnmapConfig(const Ostra::Quarn::QuarnUnmapConfig* unmap);
   virtual void UpdateRdmaConfig(bool enabled);
   virtual void UpdateDataProtectionArchivalConfig(const Halvek::Optional<std::string>& url);
   virtual void UpdateDataProtectionReplicationPort(std::int32_t port);
   virtual void UpdateDataProtectionDatastoreConfig(std::int32_t usageThreshold);
   virtual void UpdateFaultDomainInfo(const Ostra::Quarn::Host::ConfigInfo::FaultDomainInfo& info);
   virtual void UpdateDatastoreConfig(const std::vector<std::shared_ptr<Pellux::Quarn::QuarnDatastore>>& datastores);
   // Called without the provider lock: takes it only around its plug-in calls.
   virtual void UpdateAutoClaimStorage(const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo>& storage,
                                       bool joined, Task task);
   // DataProtectionPairing.cpp: every requested URL is parsed before any pairing changes.
   virtual void UpdateDataProtectionPairing(Brask::DataArray<Ostra::Quarn::DataProtectionPairingInfo>* pairings);
   static bool ParseLoadBalancerUrl(Halvek::Service::Logger* logger, const std::string& url, std::string& host,
                                    std::int32_t& port, std::string& path);
   virtual void UpdateMetricsConfig(const Ostra::Quarn::MetricsConfig& request);
   // HostKey.cpp: runs without the provider lock; the key-change poll sleeps on the pool's clock.
   virtual void UpdateHostKey();
   // One sub-cluster of an update's membership plan; an empty UUID: a new one (join) or the
   // current one (leave). The third text is always empty.
   struct SubClusterRecord {
      std::string clusterUuid;
      std::string preferredFaultDomain;
      std::string reserved;
   };
   struct MembershipPlan {
      bool join = false;
      std::int32_t witnessKind = 0;  // 0 no witness configuration, 1 witness, 2 metadata mode
      bool leave = false;
      bool postHostConfig = false;
   };
   // ConfigUpdate.cpp: updates run one at a time under _updateLock, then the provider lock.
   void Update(Ostra::Quarn::Host::ConfigInfo* request, bool hasNicConfigs,
               const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& nicConfigs, Task task) override;
   void Update(Ostra::Quarn::Host::ConfigInfo* request, Task task);
   // MembershipPlan.cpp: the request may be null.
   virtual void UpdateWitnessHostConfigs(Ostra::Quarn::Host::ConfigInfo* request, bool enabled, std::int32_t nodeType,
                                         std::vector<SubClusterRecord>& records, MembershipPlan& plan);
   // ConfigValidation.cpp: throws the first fault of the request; the caller holds the provider lock.
   virtual void ValidateConfig(Ostra::Quarn::Host::ConfigInfo* request, bool enabled, std::int32_t nodeType,
                               const std::vector<SubClusterRecord>& records, const MembershipPlan& plan);
   virtual void CheckClusterUuid(const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::ClusterInfo>& cluster,
                                 bool enabled, std::string& clusterUuid);
   // ConfigUpdate.cpp: steps 2 to 18 of an update, under both locks; the plan and the node type
   // come back for the steps that follow without them.
   void ApplyConfigLocked(Ostra::Quarn::Host::ConfigInfo* request, bool hasNicConfigs,
                          const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& nicConfigs,
                          std::vector<SubClusterRecord>& records, MembershipPlan& plan, std::int32_t& nodeType);
   // EncryptionUpdate.cpp: under both locks; gives the provider lock up around the host-key
   // change and the claim that follows it.
   void ApplyEncryptionInfo(const Ostra::Quarn::Host::EncryptionInfo& info);
   // ClusterMembership.cpp: the caller holds the provider lock; LeaveCluster gives it up only
   // around disabling the dependent services.
   virtual void JoinCluster(const std::string& clusterUuid, std::int32_t witnessKind,
                            const std::string& preferredFaultDomain);
   virtual void LeaveCluster(const std::string& clusterUuid);
   // === end config/ ===

   // === network/: storage network interfaces ===
   virtual void PostNetworkUpdate();
   // NetworkUpdates.cpp: run under the update's provider lock.
   virtual void UpdateNetworkConfig(const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::NetworkInfo>& networkInfo);
   virtual void UpdateAdvNetworkConfig(const std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>& nics);
   static void MakeUlknicConfigFromPort(
      const Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::NetworkInfo::PortConfig>& port,
      std::unique_ptr<Pellux::Quarn::QuarnUlkNicConfig>& out);
   // UnicastAgents.cpp: agents of other clusters only; no notification follows.
   virtual void UpdateUnicastAgents(const std::vector<UnicastAgentRecord>& agents);
   static bool HasClusterStatus(const std::string& clusterUuid);
   static bool IsSameUnicastAgent(const UnicastAgentRecord& a, const UnicastAgentRecord& b);
   // Throws SystemError "Invalid IP address: <text>" for a text of neither family.
   static Pellux::Quarn::QuarnIpAddress ParseQuarnIpAddress(const std::string& text);
   // Run by the notification worker: the interface names by traffic type as "quarnsystem.nics".
   static void PublishQuarnNics();
   static void NotifyMoskNetworkSystem();
   // === end network/ ===

   // === notify/: host-daemon notification queue and the property publishers ===
   // The notification queue: one worker runs the queued notifications one at a time.
   static void QueueMoskNotification(const std::string& tag, const Halvek::Functor<void>& function);
   void StartMoskNotification();
   // The caller holds the notification-queue mutex.
   void StartMoskNotificationLocked();
   static void UpdateMoskProperty(const std::string& propertyPath, Brask::Any* value);
   static void RefreshQuarnDatastore();
   // ConfigPublishers.cpp: the configuration, the runtime information and the interfaces.
   static void NotifyConfigUpdate(const std::string& propertyPath);
   virtual void PostHostConfigUpdate();
   static void NotifyNetworkUpdate();
   // Installed in the kernel-control library; does nothing before the factory stored the provider.
   static void SyncConfigurationCallback();
   // Publishes the runtime information under the path, taking the provider lock for the read.
   static void PublishRuntimeInfo(const std::string& propertyPath);
   // === end notify/ ===

   // Installed in the kernel-control library; called on its threads.
   static void DiskOpProgressCallback(const std::string& taskRef, int total, int index, int part);
   static void UpdateTaskProgressWithRef(const std::string& taskRef, std::uint64_t startTime, int percent);

   // The text the disk manager and the plug-in carry for a task; empty without a task.
   static std::string TaskReferenceText(const Task& task);
   static void DeserializeTaskMoRef(const std::string& text, Halvek::Ref<Brask::MoRef>& ref);
   static bool HasQuarnPrefix(const std::string& name);
   static void MergeFault(Brask::MethodFault* fault, Halvek::Ref<Brask::MethodFault>& accumulated);
   // The progress formula: never above 99, 100 is for the task's completion.
   static int ComputeProgressPercent(int total, int index, int part);

   static Halvek::Ref<QuarnSystemUlkProvider> GetInstance();
   static void SetInstance(QuarnSystemUlkProvider* provider);

   // For tests that each start and shut down an application in one process: forgets the
   // timers, queues, running work and caches a test left behind, which belong to a pool that is
   // gone, so that the next test finds the provider as made. Directory subscriptions are
   // forgotten, not undone: the caller wipes the directory.
   void ResetForTest();

private:
   struct MoskNotification {
      std::string tag;
      Halvek::Functor<void> function;
   };

   static Halvek::System::Mutex& NotificationLock();
   // An access update, or the batching timer's tick (which counts nothing itself).
   void PostAccessGeneration(bool timerTick);
   static void RunMoskNotificationWorker(Halvek::Ref<Halvek::Service::Logger> logger);
   static void UpdateDiskOpProgress(Task task, int total, int index, int part);
   static void UpdateTaskProgressWithEta(Task task, std::uint64_t startTime, int percent);

   // === disks/ members ===
   // For aborts that no removal armed: whichever removal runs, or none (the next one then clears
   // the fault).
   static constexpr std::uint64_t kAnyDiskDecom = 0;
   // Whether an abort of the removal of `generation` still applies; logs it when that removal
   // has ended.
   bool IsDiskDecomAbortableLocked(std::uint64_t generation);
   // Under the provider's lock, where removals start and end, and the member's atomic guard, under
   // which the removal reads it: leaves `reason` for the removal of `generation`. False, leaving
   // nothing, once that removal has ended.
   bool SetDiskDecomFault(std::uint64_t generation, Brask::MethodFault* reason);
   // Leaves `reason` for the removal of `generation`, logs `abortLog` (when given) and aborts the
   // kernel's disk decommission through its directory entry; without an entry only `notFoundLog`
   // is logged. Once that removal has ended it returns at once; otherwise it runs under
   // _diskDecomAbortLock, in the pool's blocking bracket.
   void AbortRunningDiskDecom(std::uint64_t generation, Brask::MethodFault* reason, const char* abortLog,
                              const char* notFoundLog);
   // The user's cancel and the time-out of the removal of `generation`.
   void CancelDiskDecomRun(std::uint64_t generation);
   void TimeOutDiskDecomRun(std::uint64_t generation);
   // Removal and unmount steps shared by the three decommission operations.
   // Under the provider's lock: takes the decommission flag; with a refusal text, refuses while
   // the automatic claim mode is on.
   void ClaimDiskDecomFlag(const char* autoClaimRefusal);
   void StartDiskDecom(const Task& task, std::int32_t timeout);
   // Runs `removeItem` for items 0 to total - 1 while no abort is pending; a management fault
   // ends the run and becomes the accumulated fault.
   void RunDiskRemoval(const Task& task, std::int32_t timeout, int total, const std::function<void(int)>& removeItem,
                       Halvek::Ref<Brask::MethodFault>& accumulated);
   void EndDiskDecom();
   // One mapping's result; its fault, when set, is also merged into the accumulated one.
   static void AppendDiskMapResult(Brask::DataArray<Ostra::Quarn::Host::DiskMapResult>* results,
                                   Ostra::Quarn::Host::DiskMapping* mapping, Brask::MethodFault* fault,
                                   Halvek::Ref<Brask::MethodFault>& accumulated);
   Halvek::Ref<Brask::MethodFault> _diskDecomFault;                   // guarded by an atomic guard on the member
   Halvek::Ref<Halvek::System::ScheduledItem> _diskRemovalTimeoutTimer;  // guarded by the provider's lock
   // Changes when a removal starts and when it ends: its callbacks match it only while it runs.
   std::uint64_t _diskDecomGeneration = kAnyDiskDecom;                 // guarded by the provider's lock
   // Held by an abort from its check to its rewrite of the entry, and taken by the start and the
   // end of a removal before they change the generation. Always taken before the provider's lock;
   // a pool thread holds it or waits for it only in the pool's blocking bracket.
   Halvek::Ref<Halvek::System::Mutex> _diskDecomAbortLock;
   std::map<std::string, Halvek::Ref<WipeDiskTask>> _wipeTasks;       // guarded by the provider's lock
   Halvek::Ref<Halvek::System::ScheduledItem> _wipeMonitorTimer;      // guarded by the provider's lock
   std::deque<Quarnsvc::ClaimUnmountedDGReq> _claimQueue;             // guarded by _claimQueueLock
   Halvek::Ref<Halvek::System::ScheduledItem> _claimTimer;            // guarded by _claimQueueLock
   Halvek::Ref<Halvek::System::Mutex> _claimQueueLock;
   // Set from the directory's thread and from pool threads, which never take the provider's
   // lock for them: a guard of their own.
   Halvek::Ref<Halvek::System::Mutex> _diskDecomTimerLock;
   Halvek::Ref<Halvek::System::ScheduledItem> _diskDecomAbortTimer;   // guarded by _diskDecomTimerLock
   Halvek::Ref<Halvek::System::ScheduledItem> _diskDecomWatchTimer;   // guarded by _diskDecomTimerLock
   // === end disks/ members ===

   // === decom/ members ===
   // Runs `read` under the provider's lock, taking it unless the calling thread holds it.
   template <typename T, typename F>
   T RunUnderProviderLock(F&& read) {
      if (IsLockHeld()) {
         return read();
      }
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      return read();
   }
   bool IsQuarnEnabledForDecom();
   // The cluster's state without the entry of the node `skipped` names (null: every entry).
   bool FindDecomInProgressEntryOf(NorvexDecomStateEntry& record, const QUARNUUID* skipped);
   void GetClusterDecomStateOf(HostDecommissionState& state, const QUARNUUID* skipped);
   // That of the other nodes: a request waits for their cancels, its own state goes by the table.
   void GetOtherNodesDecomState(HostDecommissionState& state);
   bool IsNodeDecomRunning();
   std::int32_t RunDecommission(HostDecommissionState state, HostDecommissionMode mode, const Task& task,
                                Halvek::Ref<Brask::MethodFault>& fault, bool& started);
   // Waits in 30 s passes while another node's cancel or clean-up runs; throws the abort fault,
   // or the shutting-down fault once the waits end.
   void WaitForClusterDecomCancel(HostDecommissionState& curState, HostDecommissionMode& curMode,
                                  HostDecommissionState& clusterState);
   void EndDecommissionLocked();
   // Throws the abort fault when one is set.
   void ThrowDecomAbortFaultLocked();
   void ArmDecomAbortTimerLocked();
   void UpdateMoskTasksProgressLocked();
   void PostDecomHeartbeat();
   // Ends the subscription of the wait for the outcome without waiting for its closing status.
   void DropDecomEntrySubscription();
   void ArmCancelRetryLocked(Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task);
   void RetryCancelDecomOp(const Task& task, std::uint64_t generation);
   void NodeDecomTimedOutLocked();
   // SetDecommissionState telling the call whether the change was refused before a decommission
   // started; a call whose task was cancelled before is refused with the cancel.
   void ChangeDecommissionState(HostDecommissionState state, HostDecommissionMode mode, const Task& task,
                                MaintenanceCall& call);
   void QueueMaintenanceTaskLocked(const Task& task, const std::shared_ptr<MaintenanceCall>& call);
   // The time-out and the task's cancel of an evacuation act only while that one runs.
   bool IsRunningEvacuationLocked(std::uint64_t evacuation);
   void EvacuationTimedOut(std::uint64_t evacuation);
   void EvacuationTaskCancelled(std::uint64_t evacuation, Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask* task);

   // Set under _exitMutex.
   std::atomic<bool> _directoryWaitsEnded{false};
   // Guards the writes being started, the held tasks and the directory callbacks inside the
   // provider; broadcast when the waits end (so that a pause ends at once), when a write has
   // started, when a hold goes and when the last callback leaves.
   Halvek::Ref<Halvek::System::Mutex> _exitMutex;
   Halvek::Ref<Halvek::System::Condition> _exitCondition;
   int _writesStarting = 0;
   // One task per hold of maintenance work, made by HoldMaintenanceWork.
   class MaintenanceWorkScope;
   bool MaintenanceWorkHeld();
   // Waits on _exitCondition, held by the caller, until `done` or the pool's clock reaches
   // `deadlineUs`; answers `done`.
   bool WaitForExitUntil(std::int64_t deadlineUs, const std::function<bool()>& done);
   void EndHeldTasksForExit();
   std::list<Task> _maintenanceWorkTasks;
   // All guarded by the provider's lock; the contexts by their own mutexes.
   bool _decomInProgress = false;
   Halvek::Ref<NORVEXContext> _decomEntryContext{new NORVEXContext(_logger.GetPtr(), this)};
   Halvek::Ref<NORVEXContext> _decomWaitContext{new NORVEXContext(_logger.GetPtr(), this)};
   Task _decomCallerTask;
   Task _decomTask;
   Task _emmMoskTask;
   Task _evacuateMoskTask;
   Halvek::Ref<Halvek::System::ScheduledItem> _decomAbortTimer;
   // Advanced by every arming of _decomAbortTimer; a tick carries the number it was armed with.
   std::uint64_t _decomAbortTimerArming = 0;
   Halvek::Ref<Halvek::System::ScheduledItem> _nodeDecomTimeoutTimer;
   Halvek::Ref<Halvek::System::ScheduledItem> _decomCancelRetryTimer;
   bool _nodeDecomTimedOut = false;
   std::uint32_t _decomHeartbeatMisses = 0;
   Halvek::Ref<Brask::MethodFault> _decomAbortFault;
   // Advanced each time a node decommission starts; a cancel retry armed under an earlier value
   // does nothing.
   std::uint64_t _decomGeneration = 0;
   // The decommission number the running evacuation started under; 0 while none runs.
   std::uint64_t _runningEvacuation = 0;
   // === end decom/ members ===

   // === directory/ members ===
   Halvek::Ref<Halvek::System::ScheduledItem> _diskRefreshTimer;
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx> _hostConfigInfoCache;
   bool _hostConfigInfoValid = false;
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo> _storageInfoCached;
   Halvek::Ref<DiskArray> _moskDisksCache;  // guarded by an atomic guard on the member
   bool _storageInfoValid = false;
   std::int32_t _accessUpdatePeriod;                 // guarded by _accessGenLock
   // Fed by the directory callbacks, one notification at a time.
   QuarnCapacity::HostCapacityTracker _capacityTracker;
   std::int32_t _accessGenNo = 0;                    // guarded by _accessGenLock
   std::int32_t _accessGenBatched = 0;               // guarded by _accessGenLock
   std::int64_t _accessGenLastPost = 0;              // monotonic microseconds, guarded by _accessGenLock
   Halvek::Ref<Halvek::System::Mutex> _accessGenLock;
   QUARNUUID _selfNodeUuid{};                        // guarded by an atomic guard on the member
   bool _norvexSubscribed = false;
   // Rows (by number) whose subscription is in place: undone exactly, whatever changed since.
   std::set<int> _norvexSubscribedRows;
   // Once the exit ended the subscriptions no row is subscribed again; a row's subscription is
   // made under the gate, so that the exit's unsubscription follows it.
   // A callback that comes after that, as the closing status does, does nothing.
   std::mutex _norvexExitGate;
   std::atomic<bool> _norvexSubscriptionsEnded{false};  // set under _norvexExitGate
   // The callbacks inside the provider; the exit waits for none, since an unsubscription that
   // finds its row already ended waits for no callback of it. Guarded by _exitMutex.
   int _directoryCallbacksRunning = 0;
   // === end directory/ members ===

   // === objects/ members ===
   // Arms `pass` 2 s from now as `_objectScanTimer`; the caller holds `_changedObjectsLock`.
   void ArmObjectScanPassLocked(void (QuarnSystemUlkProvider::*pass)());
   // The edge of every pass: what the pass throws is logged and a full scan armed again.
   template <typename Body>
   void RunObjectScanPass(Body&& body);
   void RetryObjectFullScan(const std::string& failure);
   Halvek::Ref<Halvek::System::Mutex> _changedObjectsLock;
   Halvek::Ref<Halvek::System::Mutex> _objectSetLock;
   std::set<std::string> _objectSet;                            // guarded by _objectSetLock
   std::set<std::string> _changedObjects;                       // guarded by _changedObjectsLock
   bool _objectFullScanPending = false;                         // guarded by _changedObjectsLock
   Halvek::Ref<Halvek::System::ScheduledItem> _objectScanTimer;  // guarded by _changedObjectsLock
   bool _objectCacheReady = false;                              // guarded by _changedObjectsLock
   // === end objects/ members ===

   // === config/ members ===
   // Taken only by Update, before the provider lock.
   Halvek::Ref<Halvek::System::Mutex> _updateLock;
   // === end config/ members ===

   // === network/ members ===
   // === end network/ members ===

   bool _daemonMode;
   Halvek::Ref<Pellux::Quarn::QuarnInfo> _plugin;

   // === notify/ members ===
   static std::list<MoskNotification>& _moskNotificationQueue;
   static Halvek::Ref<Halvek::System::Mutex> _moskNotificationLock;
   static bool _moskNotificationWorkerRunning;
   // === end notify/ members ===
};

// The factory the provider module calls once at import.
void CreateQuarnSystemUlkProvider(Halvek::Service::Logger* parentLogger, int accessUpdatePeriod, bool daemonMode,
                                  Halvek::Ref<QuarnSystemUlkProvider>& provider);

// Posts the provider's Init as a work item; what Init throws is logged there.
void ScheduleProviderInit(const Halvek::Ref<QuarnSystemUlkProvider>& provider);

} // namespace Nerra
