// The resynchronisation summary of the cluster's objects: active, queued and suspended bytes,
// objects and estimated times to finish, and a page of the syncing objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "NorvexUtil.h"
#include "halvek/Ref.h"
#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnVexo.h"
#include "quarnmgmt-types/cluster/cluster.h"
#include "quarnmgmt-types/quarn/host/host.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Payload of a SLACK_SPACE_RESYNC_BYTES (55) entry: queued resync intents.
struct NorvexSlackSpaceResyncItem {
   std::uint32_t intentFlags;  // component-flag bits
   std::uint32_t objectCount;
   std::uint64_t bytesToSync;
};
struct NorvexSlackSpaceResyncBytes {
   std::uint32_t numEntries;
   NorvexSlackSpaceResyncItem items[EXPR_CUSTOM_LIST_ITEMS];
};
extern const ExprMshAttrDesc kNorvexSlackSpaceResyncBytesTable[3];
extern const char kNorvexSlackSpaceResyncBytesName[];

// The working record of one summary.
struct ResyncSummaryContext {
   std::int64_t counter = 0;  // queued intents add unsigned 32-bit counts: wider than they are
   std::int32_t offset = 0;
   std::int32_t numberOfObjects = 0;
   bool objectHasComponent = false;
   std::string resyncType;
   std::string resyncStatus;
   std::uint64_t queuedBytes = 0;
   std::uint64_t suspendedBytes = 0;
   std::uint64_t activeBytes = 0;
   std::uint64_t totalBytes = 0;
   std::uint64_t maxDiskGroupEta = 0;
   std::uint64_t activeEta = 0;
   std::uint64_t queuedEta = 0;
   std::uint64_t suspendedEta = 0;
   std::uint64_t activeObjects = 0;
   std::uint64_t queuedObjects = 0;
   std::uint64_t suspendedObjects = 0;
   bool firstActive = false;
   bool firstSuspended = false;
   std::uint8_t wbUsedPhase1 = 0;
   std::uint8_t wbUsedPhase2 = 0;
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> directoryAccess;
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::QuarnObjectSyncState>> objects;
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::QuarnComponentSyncState>> components;
   // disk UUID text -> (owner node UUID text, disk-group UUID text)
   std::map<std::string, std::pair<std::string, std::string>> diskCache;
   // disk-group UUID text -> bytes of its counted components
   std::map<std::string, std::uint64_t> diskGroupBytes;
};

// The cluster's resync bandwidth (bytes per second), averaged over the summaries so far.
extern std::atomic<std::int64_t> clusterResyncBandwidth;

// Throws Brask::Fault::InvalidArgument for a bad filter and Brask::Fault::SystemError when the
// object walk fails. No filter reads as a filter with no field set.
void QuerySyncingQuarnObjectsSummary(const Ostra::Cluster::QuarnSyncingObjectFilter* filter,
                                     Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult>& result);

int SyncingObjectsSummaryCb(void* context, const NORVEX_EntryHeader* header);
std::int32_t BuildSyncingObjectStates(const QUARNVEXO_Node* node, void* context);

// The reason names of a flag word; "stale" alone when no known bit is set.
void ComponentFlagsToSyncReasons(std::uint32_t flags, Halvek::Ref<Brask::Array<std::string>>& reasons);
const char* SyncStatusToString(std::uint8_t suspended);
bool SyncStatusEquals(const std::string& a, const std::string& b);

// The disk's owner node and disk group, as texts; 0 or the directory's status.
std::int32_t GetNorvexDiskEntry(const QUARNUUID& disk, std::string& owner, std::string& diskGroup);
void AccumulateDiskGroupResyncBytes(ResyncSummaryContext& context, const std::string& diskGroup,
                                    std::uint64_t bytes);

// The estimates of the disk groups raise maxDiskGroupEta and activeEta.
void ComputeResyncEta(ResyncSummaryContext& context);
void ComputeDiskGroupResyncEta(ResyncSummaryContext& context, const std::string& diskGroup, std::uint64_t bytes);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
