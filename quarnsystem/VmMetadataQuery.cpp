// Reading VM metadata back from the cluster directory: for listed VMs, or for all of them,
// optionally narrowed to one datastore.
#include "VmMetadata.h"

#include <boost/regex.hpp>

#include "NorvexHAMetadata.h"
#include "NorvexUtil.h"
#include "PyNorvexUtil.h"
#include "SubscrMgr.h"
#include "brask/Generated.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;
using Halvek::Service::kLogVerbose;

constexpr const char* kRetrieveStep = "RetrieveMetadata";
constexpr const char* kRetrieveAllStep = "RetrieveAllMetadata";
constexpr const char* kGetAllStep = "GetAllHAMD";
constexpr const char* kDsUrlToIdStep = "DsUrlToId";
constexpr uint8_t kQueryOneObject = 9;

// Context that RetrieveAllMetadata lends to GetAllHAMD. The pointers are borrowed, and the array
// behind results stays alive through the caller's local reference.
struct AllMetadataWalk {
   Halvek::Service::Logger* logger;
   QuarnNorvexUtil::NorvexUtil* norvex;
   VmMetadataResultArray* results;
};

[[noreturn]] void LogAndThrowSystemError(Halvek::Service::Logger* logger, const char* step, const std::string& text) {
   logger->Log(kLogError, "MDMgr : %1: %2", step, text);
   Brask::ThrowSystemError(text.c_str());
}

// The metadata of one VM, appended to the results; faults of the whole query are thrown.
void RetrieveOne(Halvek::Service::Logger* logger, QuarnNorvexUtil::NorvexUtil& norvex, const std::string& vmId,
                 const std::vector<std::string>& containerIds, VmMetadataResultArray* results) {
   logger->Log(kLogVerbose, "MDMgr : %1: Retrieve %2 metadata", kRetrieveStep, vmId);
   QUARNUUID object{};
   // Faults about the id itself, whether from the path check or from the UUID check below, end up
   // as this VM's result. One bad id therefore does not stop the ids after it.
   try {
      std::string homeDir;
      norvex.ParseVmIdPath(vmId, homeDir, containerIds);
      const int parsed = ParseUuidBytes(homeDir.c_str(), object);
      // The object is usable only when all 16 bytes were read; a smaller number means the
      // directory name is not a UUID.
      if (parsed != 16) {
         logger->Log(kLogError, "MDMgr : %1: Error parsing home directory '%2' (%3 results)", kRetrieveStep, homeDir,
                     parsed);
         Brask::ThrowInvalidArgument(("Invalid VMID: " + vmId).c_str());
      }
   } catch (const Brask::MethodFault::Exception& e) {
      results->Append(MakeVmMetadataResult(vmId, nullptr, e.GetFault()).GetPtr());
      return;
   }
   NORVEX_Query query{};
   query.uuid = object;
   query.type = kHaMetadataEntryType;
   query.flags = kQueryOneObject;
   QuarnNorvexUtil::FullEntry entry;
   const NORVEX_Status status = NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, entry.Out());
   // A missing entry is an answer about this one VM, so it becomes a NotFound result and the query
   // goes on.
   if (status == NORVEX_NOT_FOUND) {
      Halvek::Ref<Brask::MethodFault> fault = new Ostra::Fault::NotFound();
      Halvek::Ref<VmMetadataResult> result = MakeVmMetadataResult(vmId, nullptr, fault.GetPtr());
      logger->Log(kLogVerbose, "MDMgr : %1: Appending 'not found' result: %2", kRetrieveStep, result);
      results->Append(result.GetPtr());
      logger->Log(kLogVerbose, "MDMgr : %1: Done appending result", kRetrieveStep);
      return;
   }
   // Other directory errors are thrown out of RetrieveMetadata, so the remaining ids are not
   // looked up.
   if (status != NORVEX_OK) {
      LogAndThrowSystemError(logger, kRetrieveStep,
                             std::string("Error getting HAMD entry: ") + ULK_ReturnStatusToString(status));
   }
   DecodedHAMetadata record(kNorvexHAMetadataTable);
   const ExprMshStatus decoded = record.DecodeAttributeList(entry, kHaMetadataRecordName);
   // The raw entry is given up as soon as it is decoded, before the status is examined; the code
   // below reads only the record.
   entry.Reset();
   if (decoded != EXPRMSH_OK) {
      LogAndThrowSystemError(logger, kRetrieveStep,
                             std::string("Error unmarshaling HA metadata: ") + ULK_ReturnStatusToString(decoded));
   }
   // Tested after the lookup and the decoding, so their outcomes take precedence: a VM without an
   // entry is reported as NotFound even if its object is inaccessible.
   if (norvex.IsObjectAccessible(object)) {
      const std::string metadata = SplitHaMetadata(HaMetadataTextOf(record.record)).metadata;
      Halvek::Ref<VmMetadataResult> result = MakeVmMetadataResult(vmId, &metadata, nullptr);
      logger->Log(kLogVerbose, "MDMgr : %1: Appending result: %2", kRetrieveStep, result);
      results->Append(result.GetPtr());
   } else {
      Halvek::Ref<Brask::MethodFault> fault = new Ostra::Fault::VmMetadataInaccessibleFault();
      results->Append(MakeVmMetadataResult(vmId, nullptr, fault.GetPtr()).GetPtr());
   }
}

// The container id of a datastore URL; InvalidArgument when the URL names none.
std::string ContainerIdOfUrl(const std::string& url) {
   // "/dalk/volumes/quarn:12ab/dir" gives "quarn:12ab"; whatever follows the container is ignored.
   // A URL whose volume does not start with "quarn:" is refused.
   static const boost::regex kDatastoreUrl("^/dalk/volumes/(quarn:[^/]*).*");
   Halvek::Service::Logger* unitLogger = GetLogger();
   // This logger comes from the module rather than from the caller and may be null, so it is
   // tested before use.
   if (unitLogger != nullptr) {
      unitLogger->Log(kLogVerbose, "MDMgr : %1: Datastore URL: %2", kDsUrlToIdStep, url);
   }
   boost::smatch match;
   if (!boost::regex_match(url, match, kDatastoreUrl)) {
      Brask::ThrowInvalidArgument(("Bad datastore URL: " + url).c_str());
   }
   return match[1];
}

} // namespace

void RetrieveMetadata(Halvek::Service::Logger* logger, Brask::Array<std::string>* vmIds,
                      Halvek::Ref<VmMetadataResultArray>& results) {
   // Replaces whatever the caller passed in. A null or empty list of ids therefore yields an empty
   // array, not a null one.
   results = new VmMetadataResultArray();
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> norvex = new QuarnNorvexUtil::NorvexUtil();
   // Fetched once and shared, so all ids of the call are checked against the same set of
   // containers.
   const std::vector<std::string> containerIds = UlkCtl::Quarn::QuarnUtil::GetQuarnContainerIds();
   for (std::size_t i = 0; vmIds != nullptr && i < vmIds->GetLength(); ++i) {
      RetrieveOne(logger, *norvex, (*vmIds)[i], containerIds, results.GetPtr());
   }
}

int GetAllHAMD(void* context, const NORVEX_EntryHeader* header) {
   AllMetadataWalk& walk = *static_cast<AllMetadataWalk*>(context);
   // Inaccessible objects are passed over without a result, unlike in RetrieveOne, where the VM
   // was asked for by id and gets a fault.
   if (!walk.norvex->IsObjectAccessible(header->uuid)) {
      return NORVEX_OK;
   }
   DecodedHAMetadata record(kNorvexHAMetadataTable);
   uint32_t length = 0;
   const std::int32_t read = ReadHaMetadataEntry(walk.logger, kGetAllStep, header, record, &length);
   // A failed read becomes the status of the walk, which RetrieveAllMetadata turns into a system
   // error.
   if (read != NORVEX_OK) {
      return read;
   }
   // The length serves this log line alone. A record without text is logged as "(null)" instead of
   // passing a null string to the logger.
   walk.logger->Log(kLogVerbose, "MDMgr : %1: Type: %2; UUID: %3, ValLen: %4, ValBuff: %5", kGetAllStep,
                    NorvexEntryTypeName(kHaMetadataEntryType), QuarnUuidLogFormatter(header->uuid), length,
                    record.record.haMetadata != nullptr ? record.record.haMetadata : "(null)");
   // The VM id is taken from the stored text. RetrieveAllMetadata later parses that same id to
   // decide which datastore the VM belongs to.
   const HaMetadataText text = SplitHaMetadata(HaMetadataTextOf(record.record));
   Halvek::Ref<VmMetadataResult> result = MakeVmMetadataResult(text.vmId, &text.metadata, nullptr);
   walk.logger->Log(kLogVerbose, "MDMgr : %1: Appending result: %2", kGetAllStep, result);
   walk.results->Append(result.GetPtr());
   return NORVEX_OK;
}

void RetrieveAllMetadata(Halvek::Service::Logger* logger, const std::string& datastoreUrl,
                         Halvek::Ref<VmMetadataResultArray>& results) {
   // Collected in a local array, so a failed walk or a bad datastore URL throws before the
   // caller's results are replaced.
   Halvek::Ref<VmMetadataResultArray> all = new VmMetadataResultArray();
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> norvex = new QuarnNorvexUtil::NorvexUtil();
   const NORVEX_Query query = AllHaMetadataQuery();
   AllMetadataWalk walk{logger, norvex.GetPtr(), all.GetPtr()};
   const NORVEX_Status status = NORVEX_ForEachEntry(&query, GetAllHAMD, &walk, 0, 0, 0);
   if (status != NORVEX_OK) {
      LogAndThrowSystemError(logger, kRetrieveAllStep,
                             std::string("Error retrieving all metadata: ") + ULK_ReturnStatusToString(status));
   }
   logger->Log(kLogInfo, "MDMgr : %1: Done processing entries: %2", kRetrieveAllStep,
               ULK_ReturnStatusToString(status));
   logger->Log(kLogVerbose, "MDMgr : %1: Datastore to get HA metadata: %2", kRetrieveAllStep, datastoreUrl);
   if (datastoreUrl.empty()) {
      results = all;
   } else {
      // A list with just this container turns ParseVmIdPath into the filter, as it throws for a VM
      // stored elsewhere. With "quarn:12ab", an id under "/dalk/volumes/quarn:99ff/" is dropped;
      // an id given by name is judged by its link target.
      const std::vector<std::string> container{ContainerIdOfUrl(datastoreUrl)};
      results = new VmMetadataResultArray();
      for (std::size_t i = 0; i < all->GetLength(); ++i) {
         VmMetadataResult* result = (*all)[i];
         try {
            // The directory is not used; what counts is whether parsing it throws.
            std::string homeDir;
            norvex->ParseVmIdPath(result->vmMetadata->vmId, homeDir, container);
            results->Append(result);
         } catch (const Brask::MethodFault::Exception& e) {
            logger->Log(kLogVerbose, "MDMgr : %1: vm %2 was not found in %3: %4", kRetrieveAllStep,
                        result->vmMetadata->vmId, container[0], e.GetMessage());
         }
      }
   }
   logger->Log(kLogInfo, "MDMgr : %1: Complete (%2 results)", kRetrieveAllStep, all->GetLength());
}

} // namespace PyNorvexUtil
} // namespace Quarn
