/*
 * Turns a directory entry type number into its name by indexing a constant table, with one fixed
 * text for numbers the table does not cover. The returned pointers are string literals, so a
 * caller may keep them and must not free them.
 */
#include "SubscrMgr.h"

namespace {

// The position in the table is the entry type, so order matters: a name inserted in the middle
// shifts those after it. ACCESS_GENERATION, for example, stands at index 26, the number
// SubscrMgr.cpp subscribes with.
const char* const kEntryTypeNames[] = {
    nullptr,
    "SUB_CLUSTER",
    "CLUSTER",
    "NODE",
    "DISK",
    "SUBNET",
    "NET_INTERFACE",
    "HEALTH_STATUS",
    "NORVEX_MASTER",
    "NORVEX_BACKUP_MASTER",
    "TIME_REFERENCE",
    "YELT_NAME",
    "TARSK_OBJECT",
    "VEXO_OBJECT",
    "SUB_CLUSTER_MEMBERSHIP",
    "DISK_USAGE",
    "DISK_STATUS",
    "OBJECT_STATUS",
    "SYMBOL",
    "QEXBENCH",
    "VEXO_NAME",
    "POLICY",
    "HA_METADATA",
    "CONFIG_STATUS",
    "NODE_DECOM_STATE",
    "NODE_DECOM_FAILED",
    "ACCESS_GENERATION",
    "NODE_USAGE",
    "VEXO_STALE_OWNER",
    "HOSTNAME",
    "DISK_INCOMING",
    "VEXO_OWNER_CANDIDATE",
    "NODE_FAULT_DOMAIN",
    "VEXO_OBJECT_DELETED",
    "DISK_DECOM_STATE",
    "DISCARDED_COMPONENTS",
    "PREFERRED_FAULT_DOMAIN",
    "QUARN_ISCSI_TARGET_CONFIG",
    "QUARN_ISCSI_TARGET_NET_IF_ADDRESS",
    "VEXO_PROXY_OBJECT",
    "DP_CONSISTENCY_GROUP",
    "DISK_OUTGOING",
    "DEATH_ON_ARRIVAL",
    "TEST_SYMBOL",
    "SKAF",
    "WITNESS_DECIDING",
    "NODE_FITNESS",
    "LOCAL_SYMBOL",
    "SKAF_DECOMMISSIONED",
    "FS_CONFIG_NOTIFY",
    "FS_HOST_HEALTH",
    "FS_OWNER_HOST",
    "FLEX_DISK_OUTGOING",
    "WHAT_IF_PROGRESS",
    "FS_REFERRAL_NOTIFY",
    "SLACK_SPACE_RESYNC_BYTES",
    "OBJECT_FORMAT_CHANGE",
    "OBJECT_FORMAT_CHANGE_STATUS",
    "QUARN_FORMAT_VERSION",
    "FAILED_DELTA_DECOM",
    "FSVM_STATUS",
    "PAVIN_TRANSIENT_Q_LOCK",
    "QUARN_HOST_CAPACITY",
    "QUARN_CLUSTER_CAPACITY",
};

constexpr uint32_t kEntryTypeCount = sizeof kEntryTypeNames / sizeof kEntryTypeNames[0];
static_assert(kEntryTypeCount == 64, "entry types 1 to 63");

}  // namespace

const char* NorvexEntryTypeName(uint32_t entryType) {
  // Type 0 lies inside the array, but its slot is null, so it needs its own test; 64 is the first
  // number past the end.
  if (entryType == 0 || entryType >= kEntryTypeCount) return "UNKNOWN ENTRY TYPE";
  return kEntryTypeNames[entryType];
}
