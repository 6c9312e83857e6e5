// "QueryVmsAccessibility": each path's own fault goes into its result, never the call's.
#include "VmsAccessibility.h"

#include <map>

#include "HostLinks.h"
#include "NorvexEntryScopes.h"
#include "ObjectServiceFaults.h"
#include "QuarnConfigurationPolicyStateRecord.h"
#include "QuarnSystemExImpl.h"
#include "QuarnUuidParsing.h"
#include "brask/Generated.h"
#include "norvex/QuarnStorage.h"
#include "ulkstatus/UlkReturnStatus.h"
#include "ostra/host-storage.h"

namespace QuarnVmsAccessibility {
namespace {

const std::string kVolumesRoot = "/dalk/volumes/";
const std::string kContainerPrefix = "quarn:";
constexpr std::uint8_t kConfigStatusType = 23;
constexpr std::size_t kMaxLinkBytes = 4095;

// The compare call throws when "at" lies past the end of the text. SplitVolumesPath therefore
// tests the root first, which proves the text is at least that long before the second test starts
// there.
bool StartsWith(const std::string& text, const std::string& prefix, std::size_t at = 0) {
   return text.compare(at, prefix.size(), prefix) == 0;
}

// "/dalk/volumes/quarn:<id>/<folder>/<file>"
bool SplitVolumesPath(const std::string& path, std::string& containerName, std::string& folder) {
   if (!StartsWith(path, kVolumesRoot) || !StartsWith(path, kContainerPrefix, kVolumesRoot.size())) {
      return false;
   }
   // With "/dalk/volumes/quarn:ab/f1/x.vmx" the root is 14 characters, containerEnd is 22 and
   // folderEnd is 25, which gives "quarn:ab" and "f1".
   const std::size_t containerEnd = path.find('/', kVolumesRoot.size());
   if (containerEnd == std::string::npos) {
      return false;
   }
   const std::size_t folderEnd = path.find('/', containerEnd + 1);
   // A folder must be non-empty and followed by a slash, so both ".../quarn:ab//x" and
   // ".../quarn:ab/f1" are refused.
   if (folderEnd == std::string::npos || folderEnd == containerEnd + 1) {
      return false;
   }
   containerName = path.substr(kVolumesRoot.size(), containerEnd - kVolumesRoot.size());
   folder = path.substr(containerEnd + 1, folderEnd - containerEnd - 1);
   return true;
}

// "[<datastore>] <folder>/<file>": the container comes from the datastore's link.
bool SplitBracketedPath(const std::string& path, std::string& containerName, std::string& folder) {
   // SplitVmPath has already seen the opening bracket and ruled out "[]", so the name starts at
   // index 1 and is not empty. For "[ds1] f1/x.vmx" close is 4, folderStart 6 and folderEnd 8,
   // which gives "ds1" and "f1".
   const std::size_t close = path.find(']');
   if (close == std::string::npos) {
      return false;
   }
   const std::string datastore = path.substr(1, close - 1);
   const std::size_t folderStart = path.find_first_not_of(" \t", close + 1);
   if (folderStart == std::string::npos) {
      return false;
   }
   const std::size_t folderEnd = path.find('/', folderStart);
   if (folderEnd == std::string::npos) {
      return false;
   }
   // The name becomes part of a host path; it must stay one entry of the volumes folder.
   std::string target;
   if (!QuarnNorvexUtil::IsPlainComponent(datastore) ||
       !QuarnNorvexUtil::ReadLinkTarget(kVolumesRoot + datastore, target, kMaxLinkBytes)) {
      return false;
   }
   // The link may hold the full path or just the entry name; both end up as "quarn:...". A target
   // that lacks that prefix is refused below.
   if (StartsWith(target, kVolumesRoot)) {
      target.erase(0, kVolumesRoot.size());
   }
   if (!StartsWith(target, kContainerPrefix)) {
      return false;
   }
   containerName = target;
   folder = path.substr(folderStart, folderEnd - folderStart);
   return true;
}

[[noreturn]] void ThrowInvalidDatastorePath(const std::string& path) {
   Halvek::Ref<Ostra::Fault::InvalidDatastorePath> fault = new Ostra::Fault::InvalidDatastorePath();
   fault->datastorePath = path;
   throw Ostra::Fault::InvalidDatastorePath::Exception(fault.GetPtr());
}

} // namespace

bool SplitVmPath(const std::string& path, std::string& containerName, std::string& folder) {
   // Has to come before the test for "[", which would also match and take the empty brackets for a
   // datastore name. What follows the brackets must be a full volumes path.
   if (StartsWith(path, "[]")) {
      const std::size_t start = path.find_first_not_of(" \t", 2);
      return start != std::string::npos && SplitVolumesPath(path.substr(start), containerName, folder);
   }
   if (StartsWith(path, "[")) {
      return SplitBracketedPath(path, containerName, folder);
   }
   return SplitVolumesPath(path, containerName, folder);
}

bool CheckObjectAccessibility(const QUARNUUID& object, const QUARNUUID& cluster) {
   NORVEX_Query query{};
   query.type = kConfigStatusType;
   query.uuid = object;
   query.cluster = cluster;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_REMOTE;
   QuarnNorvexUtil::FullEntry entry;
   NORVEX_Status status = NORVEX_FindFullEntryByQueryForCluster(&query, 0, &exprDefaultAlloc, entry.Out(), 0);
   if (status != NORVEX_OK) {
      Brask::ThrowSystemError(ULK_ReturnStatusToString(status));
   }
   // Without a healthy owner the answer is already false, and the payload is not decoded. This is
   // an ordinary answer, not a fault.
   if ((entry.Header().flags & NORVEX_ENTRY_OWNER_HEALTHY) == 0) {
      return false;
   }
   QuarnNorvexUtil::Decoded<QuarnRecords::QuarnConfigurationPolicyState> state(
      QuarnRecords::kQuarnConfigurationPolicyStateAttributes);
   ExprMshStatus decoded = state.DecodeAttributeList(entry, QuarnRecords::kQuarnConfigurationPolicyStateName);
   if (decoded != EXPRMSH_OK) {
      Brask::ThrowSystemError(ULK_ReturnStatusToString(decoded));
   }
   // Both low bits must be set: state 7 gives 3 and is accessible, state 5 gives 1 and is not.
   return (state.record.state & 3u) == 3u;
}

} // namespace QuarnVmsAccessibility

namespace {

using Ostra::Host::DatastoreSystem;

// Each container is resolved once per call.
QUARNUUID ClusterOfContainer(std::map<std::string, QUARNUUID>& clusters, const std::string& containerName) {
   auto known = clusters.find(containerName);
   if (known != clusters.end()) {
      return known->second;
   }
   QUARNUUID container{};
   if (!QuarnUuidParsing::ParseContainerName(containerName, container)) {
      QuarnNorvexUtil::ThrowInvalidArgument(containerName);
   }
   QUARNUUID cluster{};
   if (QUARN_GetClusterIdForContainerId(&container, &cluster) != 0) {
      QuarnNorvexUtil::ThrowInvalidDatastore(containerName);
   }
   // Stored only after both steps succeeded. A container that failed is tried again for the next
   // path that names it, so each such path gets a fault of its own.
   clusters.emplace(containerName, cluster);
   return cluster;
}

// False means the object's entry was found but does not read as accessible; whatever prevents an
// answer is thrown. The container is resolved before the folder is parsed, so its fault is the one
// reported when both are bad.
bool IsVmAccessible(std::map<std::string, QUARNUUID>& clusters, const std::string& path) {
   std::string containerName, folder;
   if (!QuarnVmsAccessibility::SplitVmPath(path, containerName, folder)) {
      QuarnVmsAccessibility::ThrowInvalidDatastorePath(path);
   }
   const QUARNUUID cluster = ClusterOfContainer(clusters, containerName);
   QUARNUUID object{};
   if (!QuarnUuidParsing::ParseObjectUuid(folder, object)) {
      QuarnNorvexUtil::ThrowInvalidArgument(folder);
   }
   return QuarnVmsAccessibility::CheckObjectAccessibility(object, cluster);
}

} // namespace

void QuarnSystemExImpl::QueryVmsAccessibility(
   Brask::Array<std::string>* vmIds,
   Halvek::Ref<Brask::DataArray<DatastoreSystem::VmFileAccessibilityResult>>& _result) {
   // Returns before _result is assigned, so for a null or empty list the caller's reference stays
   // as it was.
   if (vmIds == nullptr || vmIds->GetLength() == 0) {
      return;
   }
   _result = new Brask::DataArray<DatastoreSystem::VmFileAccessibilityResult>();
   // Shared by the paths of this call and dropped at its end, so no cluster id is carried into a
   // later call.
   std::map<std::string, QUARNUUID> clusters;
   for (const std::string& path : vmIds->GetValues()) {
      Halvek::Ref<DatastoreSystem::VmFileAccessibilityResult> element = new DatastoreSystem::VmFileAccessibilityResult();
      element->vmFile = path;
      // A method fault marks only this path as inaccessible and the loop goes on, which keeps one
      // result per path in input order. Other exception types are not caught here and end the
      // call.
      try {
         element->accessible = IsVmAccessible(clusters, path);
      } catch (const Brask::MethodFault::Exception& e) {
         GetLogger()->Log(Halvek::Service::kLogWarning, "Failed to check vm accessibility for '%1'.\n%2", path, e);
         element->accessible = false;
         element->fault = e.GetFault();
      }
      _result->Append(element.GetPtr());
   }
}
