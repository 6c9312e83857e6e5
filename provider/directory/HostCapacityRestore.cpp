// Rebuilding the caches from the directory: when the DISK_STATUS subscription becomes active
// and after the directory dropped notifications.
#include "HostCapacityTracker.h"

#include "NorvexEntryRecords.h"
#include "SubscrMgr.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>

namespace QuarnCapacity {

namespace {

// Clears the whole structure first, so that fields not set here are zero in the query.
NORVEX_Query MakeQuery(std::uint8_t type, const QUARNUUID& owner, const QUARNUUID& uuid, std::uint8_t flags) {
   NORVEX_Query query;
   std::memset(&query, 0, sizeof query);
   query.owner = owner;
   query.uuid = uuid;
   query.type = type;
   query.flags = flags;
   return query;
}

} // namespace

// Starts from empty caches and feeds the entries found through the same handler as live
// notifications, with publication held back so that half-built totals never go out. Only disk
// entries are traversed, because adding a disk also queries its health, status and usage.
void HostCapacityTracker::RestoreCapacityCache(const QUARNUUID& node) {
   const char* const kName = "RestoreCapacityCache";
   Halvek::Service::Logger* logger = GetLogger();
   ResetCapacityCache();

   NORVEX_EntryHeader header;
   QUARNUUID cluster{};
   const NORVEX_Query nodeQuery =
      MakeQuery(NorvexEntryTypes::kNode, QUARN_UUID_SELF, node, NORVEX_QUERY_REMOTE | NORVEX_QUERY_ANY_OWNER);
   NORVEX_Status status = NORVEX_FindEntryForCluster(&nodeQuery, 0, &header, sizeof header, &cluster);
   // Without the node entry the restore ends here, with empty caches and nothing published.
   if (status != NORVEX_OK) {
      logger->Log(3, "%1 Failed to find norvex node entry: %2", kName, ULK_ReturnStatusToString(status));
      return;
   }
   UponNorvexEntryUpdateOK(cluster, &header, true);

   const NORVEX_Query decomQuery = MakeQuery(NorvexEntryTypes::kNodeDecomState, QUARN_UUID_SELF, node, NORVEX_QUERY_REMOTE);
   QUARNUUID decomCluster{};
   // A missing entry is no reason to stop: the decommission flag stays false from the reset.
   status = NORVEX_FindEntryForCluster(&decomQuery, 0, &header, sizeof header, &decomCluster);
   if (status == NORVEX_OK) {
      cluster = decomCluster;
      UponNorvexEntryUpdateOK(cluster, &header, true);
   } else {
      logger->Log(4, "%1 Failed to find norvex node_decomm_state entry: %2", kName, ULK_ReturnStatusToString(status));
   }

   const NORVEX_Query diskQuery =
      MakeQuery(NorvexEntryTypes::kDisk, QUARN_UUID_SELF, QUARNUUID{}, NORVEX_QUERY_REMOTE | NORVEX_QUERY_ANY_UUID);
   QUARNUUID diskCluster{};
   // The first call starts the traversal with 0, the later ones continue it with 1.
   for (int next = 0;; next = 1) {
      status = NORVEX_FindEntryForCluster(&diskQuery, next, &header, sizeof header, &diskCluster);
      if (status != NORVEX_OK) {
         break;
      }
      cluster = diskCluster;
      UponNorvexEntryUpdateOK(cluster, &header, true);
   }
   // Running out of entries is the normal end. After any other failure the disks read so far are
   // still published below.
   if (status == NORVEX_NOT_FOUND) {
      status = NORVEX_OK;
   } else {
      logger->Log(4, "%1 Failed in traversing norvex disk entry: %2", kName, ULK_ReturnStatusToString(status));
   }

   // The one check of the restore, made for the cluster of the last entry found.
   CheckAndPublish(cluster);
   logger->Log(6, "%1 return: %2", kName, status);
}

} // namespace QuarnCapacity
