// A remote client starts or stops the host's watch on the status of a list of objects in the
// datastore container it names.
#include "ObjectServiceFaults.h"
#include "QuarnObjectStateMonitor.h"
#include "QuarnSystemExImpl.h"
#include "QuarnUuidParsing.h"
#include "norvex/QuarnStorage.h"

#include <exception>

namespace {

using MonitorOperation = void (QuarnObjectStateMonitor::*)(const QUARNUUID& cluster, const QUARNUUID& object);

// The cluster that holds the named container; all zeros when none is named.
QUARNUUID ResolveContainer(const Halvek::Optional<std::string>& cid) {
   QUARNUUID cluster{};
   const std::string text = cid.IsSet() ? cid.GetValue() : std::string();
   // An unset container and an empty one are treated alike: neither is parsed or looked up.
   if (text.empty()) {
      return cluster;
   }
   // The prefix is added before parsing, so both faults below carry the prefixed name: for "abc"
   // the caller sees "quarn:abc".
   const std::string containerName = "quarn:" + text;
   QUARNUUID container{};
   if (!QuarnUuidParsing::ParseContainerName(containerName, container)) {
      QuarnNorvexUtil::ThrowInvalidArgument(containerName);
   }
   if (QUARN_GetClusterIdForContainerId(&container, &cluster) != 0) {
      QuarnNorvexUtil::ThrowInvalidDatastore(containerName);
   }
   return cluster;
}

// The container is resolved before the list is looked at, so a bad container throws to the client
// even when there are no objects to handle.
void ApplyToObjects(Halvek::Service::Logger* logger, Brask::Array<std::string>* objUuids,
                    const Halvek::Optional<std::string>& cid, MonitorOperation operation, const char* failureLine) {
   const QUARNUUID cluster = ResolveContainer(cid);
   if (objUuids == nullptr || objUuids->GetLength() == 0) {
      return;
   }
   for (const std::string& text : objUuids->GetValues()) {
      // The try block sits inside the loop so that a std::exception raised for one object is
      // logged with that object's text and the remaining objects are still handled.
      try {
         QUARNUUID object{};
         if (!QuarnUuidParsing::ParseObjectUuid(text, object)) {
            QuarnNorvexUtil::ThrowInvalidArgument(text);
         }
         (QuarnObjectStateMonitor::GetInstance().GetPtr()->*operation)(cluster, object);
      } catch (const std::exception&) {
         logger->Log(Halvek::Service::kLogWarning, failureLine, text, QuarnNorvexUtil::FailureText(std::current_exception()));
      }
   }
}

} // namespace

void QuarnSystemExImpl::VmMonitorWatchObjects(Brask::Array<std::string>* objUuids,
                                              const Halvek::Optional<std::string>& cid) {
   ApplyToObjects(GetLogger(), objUuids, cid, &QuarnObjectStateMonitor::WatchObject,
                  "Failed to watch object '%1': %2");
}

// The container is resolved here too and can still raise a fault, although UnwatchObject ignores
// the cluster it is given and uses the one stored when the watch began.
void QuarnSystemExImpl::VmMonitorUnwatchObjects(Brask::Array<std::string>* objUuids,
                                                const Halvek::Optional<std::string>& cid) {
   ApplyToObjects(GetLogger(), objUuids, cid, &QuarnObjectStateMonitor::UnwatchObject,
                  "Failed to unwatch object '%1': %2");
}
