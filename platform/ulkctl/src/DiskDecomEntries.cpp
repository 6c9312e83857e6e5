/*
 * Serves disk decommission queries and changes on a simulated host. Settings supply the plain
 * answers, while decommission entries are looked up in and removed from the directory. Lookup
 * unmarshals the payload into a record of the caller's choice, described by the table it passes
 * in.
 */
#include <cstdlib>
#include <cstring>

#include "InjectedFailure.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnCtlException.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnUtil.h"

namespace UlkCtl {
namespace Quarn {

namespace {

constexpr uint8_t kDiskDecomStateEntryType = 34;

}  // namespace

// Passes the feature on as its decimal number, in text, to the overload that takes a string.
bool QuarnUtil::IsQuarnFeatureEnabled(QUARNFeature feature) {
  return IsQuarnFeatureEnabled(std::to_string(static_cast<int32_t>(feature)));
}

uint32_t QuarnUtil::GetMaxDiskVersionInCluster() {
  Sim::Record("ulkctl.util", "GetMaxDiskVersionInCluster");
  return static_cast<uint32_t>(Sim::GetIntSetting("ulkctl.maxDiskVersionInCluster", 0));
}

// A null `disk` matches any uuid, and `ownOnly` false widens the search to any owner. On success
// the caller receives both the filled record and the raw entry, which is not freed here; on
// failure *rawEntry is null.
bool QuarnUtil::FindDiskDecommEntry(const QUARNUUID* disk, bool ownOnly, NORVEX_EntryHeader** rawEntry,
                                    const ExprMshAttrDesc* table, const char* recordName, void* record) {
  *rawEntry = nullptr;
  NORVEX_Query query;
  std::memset(&query, 0, sizeof query);
  query.owner = QUARN_UUID_SELF;
  query.type = kDiskDecomStateEntryType;
  query.flags = NORVEX_QUERY_REMOTE;
  if (disk != nullptr) {
    query.uuid = *disk;
  } else {
    query.flags |= NORVEX_QUERY_ANY_UUID;
  }
  if (!ownOnly) query.flags |= NORVEX_QUERY_ANY_OWNER;
  NORVEX_EntryHeader* entry = nullptr;
  if (NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &entry) != NORVEX_OK || entry == nullptr) {
    return false;
  }
  const char* payload = reinterpret_cast<const char*>(entry) + NORVEX_HEADER_SIZE;
  if (ExprMsh_UmshSingleStructure(&exprDefaultAlloc, table, payload, entry->length, recordName, record) != EXPRMSH_OK) {
    // The entry was found but is not handed out, so it has to be released here.
    exprDefaultAlloc.free(&exprDefaultAlloc, entry);
    return false;
  }
  *rawEntry = entry;
  return true;
}

// Removes only an entry owned by this node and throws if there is none. The call is recorded
// before an injected failure can fire, so failed attempts show up as well.
void QuarnUtil::DeleteDiskDecomEntry(const std::string& uuidText) {
  Sim::Record("ulkctl.util", "DeleteDiskDecomEntry " + uuidText);
  FailIfInjected("DeleteDiskDecomEntry");
  const QUARNUUID disk = ConvertFromQuarnUuidStr(uuidText);
  if (!Norvex::Test::RemoveLocalEntry(kDiskDecomStateEntryType, disk, QUARN_UUID_SELF)) {
    throw Pellux::Lib::Quarn::QuarnCtlException("No disk decommission entry for " + uuidText);
  }
}

}  // namespace Quarn
}  // namespace UlkCtl
