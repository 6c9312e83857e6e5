// What membership, node and host-name changes of the directory tell the host daemon.
#include "RuntimeInfoNotification.h"

#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

const char kRuntimeInfoTag[] = "quarnRuntimeInfo";

// The path is captured by value, so the notification can run after the caller's string is gone.
// The runtime info is published first; the datastore refresh follows only when it was asked for.
Halvek::Functor<void> RuntimeInfoNotification(const std::string& path, bool refreshDatastore) {
   return [path, refreshDatastore] {
      QuarnSystemUlkProvider::PublishRuntimeInfo(path);
      if (refreshDatastore) {
         QuarnSystemUlkProvider::RefreshQuarnDatastore();
      }
   };
}

namespace {

const char kRuntimeInfoPath[] = "runtime.quarnRuntimeInfo";

// ULK_IS_ENABLED counts like a change, so the runtime info is also posted when a subscription
// becomes active. A removal (ULK_NOT_FOUND) or lost notifications (ULK_EOVERFLOW) post nothing.
bool IsChangeOrEnabled(std::uint32_t status) {
   return status == static_cast<std::uint32_t>(ULK_OK) || status == static_cast<std::uint32_t>(ULK_IS_ENABLED);
}

const char* StatusText(std::uint32_t status) { return ULK_ReturnStatusToString(static_cast<ULK_ReturnStatus>(status)); }

} // namespace

void QuarnSystemUlkProvider::PostMembershipUpdate(std::uint32_t status) {
   _logger->Log(5, "Membership update triggered (status: %1)", StatusText(status));
   if (IsChangeOrEnabled(status)) {
      QueueMoskNotification(kRuntimeInfoTag, RuntimeInfoNotification(kRuntimeInfoPath, true));
   }
}

void QuarnSystemUlkProvider::PostNodeUpdate(std::uint32_t status) {
   _logger->Log(5, "Update triggered (status: %1)", StatusText(status));
   if (IsChangeOrEnabled(status)) {
      QueueMoskNotification(kRuntimeInfoTag, RuntimeInfoNotification(kRuntimeInfoPath, true));
   }
}

// Stricter than the membership and node handlers: only ULK_OK posts, ULK_IS_ENABLED does not, and
// the notification leaves the datastore alone.
void QuarnSystemUlkProvider::PostHostnameUpdate(std::uint32_t status) {
   _logger->Log(5, "Hostname update triggered (status: %1)", StatusText(status));
   if (status == static_cast<std::uint32_t>(ULK_OK)) {
      QueueMoskNotification(kRuntimeInfoTag, RuntimeInfoNotification(kRuntimeInfoPath, false));
   }
}

} // namespace Nerra
