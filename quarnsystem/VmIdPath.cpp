// VM ids: "[datastore] directory/file.kcf" or "[]/dalk/volumes/<container>/directory/file.kcf".
#include <boost/regex.hpp>
#include <cstdio>

#include "HostLinks.h"
#include "NorvexUtil.h"
#include "ObjectServiceFaults.h"
#include "SubscrMgr.h"
#include "brask/BraskTypes.h"
#include "brask/Generated.h"
#include "garvo/Panic.h"

namespace QuarnNorvexUtil {
namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;

const std::string kVolumesFolder = "/dalk/volumes/";

// Exact, case-sensitive comparison; an empty list accepts no datastore.
bool InList(const std::string& name, const std::vector<std::string>& datastores) {
   for (const std::string& datastore : datastores) {
      if (datastore == name) {
         return true;
      }
   }
   return false;
}

} // namespace

void NorvexUtil::ParseVmIdPath(const std::string& vmId, std::string& homeDir,
                               const std::vector<std::string>& datastores) {
   // "[ds1] dir/vm.kcf" gives "ds1" and "dir". The directory group excludes slashes and white
   // space, so it takes just the first path part.
   static const boost::regex kByName("^\\[([^\\]]*)\\][\\s]*([^/\\s]*)/.*\\.kcf$");
   // "[]/dalk/volumes/quarn:12ab/dir/vm.kcf" gives "/dalk/volumes/quarn:12ab" and "dir".
   static const boost::regex kByUrl("^\\[\\][^/]*(/dalk/volumes/[^/]*)/([^/]*)/.*\\.kcf$");
   std::string datastoreName, datastoreUrl, directory;
   boost::smatch match;
   // The "[]" prefix alone selects the form; an id that starts with it is never tried as a name.
   // When the chosen pattern does not match, directory stays empty and the check below rejects the
   // id.
   if (vmId.compare(0, 2, "[]") == 0) {
      if (boost::regex_match(vmId, match, kByUrl)) {
         datastoreUrl = match[1];
         directory = match[2];
      }
   } else if (boost::regex_match(vmId, match, kByName)) {
      datastoreName = match[1];
      directory = match[2];
   }
   // The directory comes back to callers that build paths and queries from it; it is one path
   // part, so only a part that is ".." leaves the datastore ("a..b" is an ordinary name).
   if (directory.empty() || directory == "..") {
      Log()->Log(kLogError, "Error parsing vmID path: %1", vmId);
      ThrowInvalidArgument("Malformed VMID: '" + vmId + "'");
   }
   // A matched URL contains at least the volumes folder, so an empty one means the id was given by
   // name.
   if (datastoreUrl.empty()) {
      std::string target;
      bool accepted = false;
      // The name is tested before it is joined to the folder. The list holds link targets rather
      // than names, so the name is resolved first and its target is what gets compared.
      if (IsPlainComponent(datastoreName) &&
          ReadLinkTarget(kVolumesFolder + datastoreName, target, 1023)) {
         Log()->Log(kLogInfo, "quarnDatastore real path: %1", target);
         accepted = InList(target, datastores);
      }
      if (!accepted) {
         Log()->Log(kLogError, "Error looking up datastore by name: %1", datastoreName);
         ThrowInvalidDatastore(datastoreName);
      }
   } else {
      // The pattern guarantees the 14-character prefix, so the cut is within range:
      // "/dalk/volumes/quarn:12ab" becomes "quarn:12ab".
      const std::string component = datastoreUrl.substr(kVolumesFolder.size());
      if (!IsPlainComponent(component) || !InList(component, datastores)) {
         Log()->Log(kLogError, "Error looking up datastore by URL: %1", datastoreUrl);
         ThrowInvalidDatastore(datastoreUrl);
      }
   }
   // Set only after the datastore was accepted, so a throw leaves the caller's string unchanged.
   homeDir = directory;
}

void NorvexUtil::MapVmIdToUuid(const std::string& vmId, QUARNUUID* uuid, const std::vector<std::string>& datastores) {
   VERIFY(uuid != nullptr);
   std::string homeDir;
   ParseVmIdPath(vmId, homeDir, datastores);
   // The x conversion stores an unsigned int, hence the wide array that is narrowed at the end. It
   // is left unset here and read only when all 16 conversions succeeded.
   unsigned bytes[16];
   int read = std::sscanf(homeDir.c_str(), "%2x%2x%2x%2x-%2x%2x-%2x%2x-%2x%2x-%2x%2x%2x%2x%2x%2x", &bytes[0], &bytes[1],
                          &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7], &bytes[8], &bytes[9],
                          &bytes[10], &bytes[11], &bytes[12], &bytes[13], &bytes[14], &bytes[15]);
   // sscanf stops at the first mismatch and returns the conversions made, so text that breaks off
   // after four pairs gives 4. It returns a negative value when the input ends before the first
   // conversion, which the log shows as 0.
   if (read != 16) {
      Log()->Log(kLogError, "Error parsing home directory '%1' (%2 results)", homeDir, read < 0 ? 0 : read);
      ThrowInvalidArgument("Invalid VMID: " + vmId);
   }
   for (int i = 0; i < 16; ++i) {
      uuid->bytes[i] = static_cast<uint8_t>(bytes[i]);
   }
   Log()->Log(kLogInfo, "Complete: Mapped VMID '%1' --> '%2'", vmId, QuarnUuidLogFormatter(*uuid));
}

} // namespace QuarnNorvexUtil
