/*
 * Answers questions about objects through the compliance library and lists a container's top-level
 * directories from the cluster directory. The listing walks all friendly-name entries and, for
 * each, joins two more lookups: the object's own entry, by UUID, and its namespace entry, by the
 * MD5 digest of the name. Lookups go through scoped entries and records, so every early exit of an
 * iteration releases what it fetched.
 */
#include "NorvexUtil.h"

#include <cstdlib>
#include <cstring>

#include "NorvexEntryScopes.h"
#include "NorvexNameRecords.h"
#include "SubscrMgr.h"
#include "brask/Generated.h"
#include "garvo/CryptoHash.h"
#include "norvex/QuarnVexo.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace QuarnNorvexUtil {
namespace {

using Halvek::Service::kLogError;

constexpr uint8_t kYeltNameType = 11;
constexpr uint8_t kVexoObjectType = 13;
constexpr uint8_t kVexoNameType = 20;

void* VexoCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void VexoFree(void* block) { std::free(block); }
// The decoder allocates the configuration tree through these two functions, so its blocks come
// from the C heap.
const QUARNVEXO_Allocator kVexoAllocator = {VexoCalloc, VexoFree};

// Matches one UUID in one cluster whichever node owns the entry.
NORVEX_Query ObjectQuery(uint8_t type, const QUARNUUID& uuid, const QUARNUUID& cluster) {
   NORVEX_Query query{};
   query.type = type;
   query.uuid = uuid;
   query.cluster = cluster;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   return query;
}

// The text goes in as an argument to "%1", so percent signs inside it are not read as placeholders
// of the format.
[[noreturn]] void LogAndThrow(Halvek::Service::Logger* logger, const std::string& text) {
   logger->Log(kLogError, "%1", text);
   Brask::ThrowSystemError(text.c_str());
}

} // namespace

bool NorvexUtil::IsObjectAccessible(const QUARNUUID& object) {
   int accessible = 0;
   int32_t status = QuarnCompliance_IsObjectAccessible(_handles->GetComplianceHandle(), &object, &accessible);
   // A failed check is logged and answered like an inaccessible object.
   if (status != NORVEX_OK) {
      Log()->Log(kLogError, "Failed to check accessibility state for object '%1': %2", QuarnUuidLogFormatter(object),
                 ULK_ReturnStatusToString(status));
      return false;
   }
   return accessible != 0;
}

// The raw status goes back to the caller, who hands the filled result to WhatIfDecomDestroy
// afterwards.
int32_t NorvexUtil::WhatIfDecom(const QUARNUUID& object, QuarnWhatIf_DecomResult* result) {
   return QuarnWhatIf_Decom(_handles->GetComplianceHandle(), &object, result);
}

void NorvexUtil::WhatIfDecomDestroy(QuarnWhatIf_DecomResult* result) { QuarnWhatIf_DecomDestroy(result); }

// True means that a listing should leave the object out: it has no entry, or its configuration
// carries the skip mark. Any other failure, in lookup or decoding, gives false, so an unreadable
// entry does not hide the object.
bool NorvexUtil::IsObjectEntryMissingOrFlagged(const QUARNUUID& object, const QUARNUUID& cluster) {
   NORVEX_Query query = ObjectQuery(kVexoObjectType, object, cluster);
   FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQueryForCluster(&query, 0, &exprDefaultAlloc, entry.Out(), 0);
   if (status == NORVEX_NOT_FOUND) {
      return true;
   }
   if (status != NORVEX_OK) {
      Log()->Log(kLogError, "Error querying NORVEX for UUID %1: %2", QuarnUuidLogFormatter(object),
                 ULK_ReturnStatusToString(status));
      return false;
   }
   QUARNVEXO_Configuration* configuration = nullptr;
   if (QUARNVEXO_UmshSingleConfiguration(&kVexoAllocator, 0, entry.Payload(), entry.Length(), &configuration) !=
       NORVEX_OK) {
      return false;
   }
   // The flag is copied out first because the tree is released on the next line.
   const bool skip = configuration->skip != 0;
   QUARNVEXO_DeallocConfiguration(configuration);
   return skip;
}

void NorvexUtil::ListTopLevelDirectories(const QUARNUUID& container, const QUARNUUID& cluster,
                                         std::vector<std::pair<std::string, std::string>>& directories) {
   NORVEX_Query query{};
   query.type = kVexoNameType;
   query.cluster = cluster;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
   NORVEX_EntryHeader header{};
   QUARNUUID entryCluster{};
   // The first pass asks for the first match and later passes for the one after it, so query and
   // header must keep their contents between rounds.
   for (int next = 0;; next = 1) {
      NORVEX_Status status = NORVEX_FindEntryForCluster(&query, next, &header, sizeof header, &entryCluster);
      if (status == NORVEX_NOT_FOUND) {
         return;
      }
      if (status != NORVEX_OK) {
         LogAndThrow(Log(), std::string("Error reading directory entries: ") + ULK_ReturnStatusToString(status));
      }
      // This and the lookups below use the cluster the entry was found in, as reported by the
      // walk, rather than the argument.
      if (IsObjectEntryMissingOrFlagged(header.uuid, entryCluster)) {
         continue;
      }
      FullEntry entry;
      if (NORVEX_FindFullEntryByHeaderForCluster(&header, 0, &exprDefaultAlloc, 1, entry.Out(), &entryCluster) !=
          NORVEX_OK) {
         LogAndThrow(Log(), "Cannot retrieve full NORVEX_NAME entry.");
      }
      Decoded<NorvexVexoName> name(kNorvexVexoNameTable);
      if (name.Decode(entry, "NorvexVexoName") != EXPRMSH_OK) {
         LogAndThrow(Log(), "Cannot unmarshal NORVEX_NAME entry.");
      }
      // The query cannot filter by container, so names that belong to other containers are dropped
      // here, after decoding.
      if (std::memcmp(name.record.cid.bytes, container.bytes, sizeof container.bytes) != 0) {
         continue;
      }
      const std::string uuidText = QuarnUuidToText(header.uuid);
      // The 8-4-4-4-12 form has 32 digits and 4 dashes, 36 characters in all; any other length
      // counts as a failed conversion and ends the listing.
      if (uuidText.size() != 36) {
         LogAndThrow(Log(), "Cannot convert quarn uuid to string");
      }
      if (name.record.ufn == nullptr) {
         continue;
      }
      // Namespace entries are keyed by the digest of the name, and an MD5 digest has 16 bytes, the
      // size of a UUID, so it can stand in the query's uuid field.
      QUARNUUID digest{};
      CryptoHash_ComputeMD5(name.record.ufn, std::strlen(name.record.ufn), digest.bytes);
      NORVEX_Query yeltQuery = ObjectQuery(kYeltNameType, digest, entryCluster);
      FullEntry yeltEntry;
      NORVEX_Status yeltStatus =
         NORVEX_FindFullEntryByQueryForCluster(&yeltQuery, 0, &exprDefaultAlloc, yeltEntry.Out(), 0);
      if (yeltStatus == NORVEX_OK) {
         Decoded<NorvexYeltName> yelt(kNorvexYeltNameTable);
         yeltStatus = yelt.Decode(yeltEntry, "NorvexYeltName");
         // Only a record that was read and has this bit set hides the directory: flags of 6
         // contain the 4 and skip it, flags of 3 do not.
         if (yeltStatus == EXPRMSH_OK && (yelt.record.flags & kYeltNameSkipFlag) != 0) {
            continue;
         }
      }
      // Reached with the lookup's or the decoder's status. Either failure is only logged, and the
      // directory is still listed.
      if (yeltStatus != NORVEX_OK) {
         Log()->Log(kLogError, "%1", std::string("Failed to acquire YELT flags: ") +
                                        ULK_ReturnStatusToString(yeltStatus));
      }
      directories.emplace_back(name.record.ufn, uuidText);
   }
}

} // namespace QuarnNorvexUtil
