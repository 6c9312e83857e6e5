// Joining and leaving a storage (sub-)cluster: the plug-in's membership, the directory
// subscriptions that follow the host's first join and last leave, and the host daemon's
// datastore notifications around the last leave.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "OnScopeExit.h"
#include "PyQuarnCommonUtil.h"
#include "garvo/Uuid.h"
#include "ulkctl/PelluxStrings.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include <cstdlib>
#include <memory>

namespace Nerra {

using Pellux::Lib::Quarn::QuarnCtlException;
using UlkCtl::Quarn::QuarnUtil;

namespace {

using DatastoreRefs = Brask::DataArray<Brask::MoRef>;

const char* const kQuarnDatastoreType = "quarn";
// The host services that stop working once the host is in no cluster.
const char* const kDependentServices = "perf skaf";

// Logs and throws in one step, so callers need no return path of their own after a failure;
// message becomes both the log text and the text of the thrown error.
[[noreturn]] void FailJoin(Halvek::Service::Logger& logger, const std::string& message) {
   logger.Log(3, "Error joining cluster: %1", message);
   Brask::ThrowSystemError(message.c_str());
}

std::string GenerateClusterUuid(Halvek::Service::Logger& logger) {
   // The UUID text is a C allocation, so the deleter is free rather than delete; it runs on the
   // throwing paths below as well.
   std::unique_ptr<char, decltype(&std::free)> text(UUID_CreateRandom(), &std::free);
   if (!text) {
      FailJoin(logger, "UUID generation failure");
   }
   // Packing serves only as a format check: the result is compared with null and then dropped.
   if (UUID_PackText(text.get()) == nullptr) {
      FailJoin(logger, std::string("Generated invalid UUID: ") + text.get());
   }
   // The return builds a std::string copy before the buffer is freed.
   return text.get();
}

// The references of the host's storage-system datastores, as the host daemon lists them.
Halvek::Ref<DatastoreRefs> QuarnDatastores() {
   QuarnMgmt::MoskConnection* connection = QuarnMgmt::MoskConnection::GetInstance();
   Halvek::Ref<DatastoreRefs> listed;
   connection->GetDatastoreSystem()->GetDatastore(listed);
   // Callers can take GetLength of the result without a null check, since a missing listing also
   // yields this empty array.
   Halvek::Ref<DatastoreRefs> quarn = new DatastoreRefs();
   if (!listed) {
      return quarn;
   }
   for (const Halvek::Ref<Brask::MoRef>& ref : listed->GetValues()) {
      if (!ref) {
         continue;
      }
      Halvek::Ref<Ostra::Datastore> datastore =
         connection->MakeStub<Ostra::Datastore>(Brask::GetMoType<Ostra::Datastore>(), ref->GetId());
      Halvek::Ref<Ostra::Datastore::Summary> summary;
      datastore->GetSummary(summary);
      if (summary && summary->type == kQuarnDatastoreType) {
         quarn->Append(ref.GetPtr());
      }
   }
   return quarn;
}

// The notification runs later on the pool; its failure is the pool's to handle.
void PostUnmountNotification(const char* event, const Halvek::Ref<DatastoreRefs>& datastores) {
   // The lambda outlives this call. It copies the Ref, which keeps the array alive, but only the
   // pointer to event, so callers must pass text with static lifetime such as a literal.
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([event, datastores] {
      QuarnMgmt::MoskConnection::GetInstance()->GetDatastoreSystem()->NotifyDatastoreUnmount(event,
                                                                                             datastores.GetPtr());
   });
}

} // namespace

void QuarnSystemUlkProvider::JoinCluster(const std::string& clusterUuid, std::int32_t witnessKind,
                                         const std::string& preferredFaultDomain) {
   bool wasInNoCluster = false;
   try {
      // Must be read before the join, because afterwards the host is in a cluster either way. If
      // this query throws, the flag stays false and the handler leaves existing subscriptions
      // alone.
      wasInNoCluster = !_plugin->GetClusterInfo(Pellux::emptyString).IsEnabled();
      std::string uuid = clusterUuid;
      if (uuid.empty()) {
         uuid = GenerateClusterUuid(*_logger);
         _logger->Log(5, "Join generated subcluster UUID: '%1'", uuid);
      } else {
         _logger->Log(5, "Join given subcluster UUID: '%1'", uuid);
      }
      _plugin->JoinCluster(QuarnUtil::StringToQuarnUuid(uuid), witnessKind, preferredFaultDomain, true, 0, 0);
      // Joining a second sub-cluster skips this, as the subscriptions belong to the host's
      // membership as a whole.
      if (wasInNoCluster) {
         NORVEXSubscribeAll();
         RestoreDecommissionState();
      }
   } catch (const QuarnCtlException& e) {
      if (wasInNoCluster) {
         NORVEXUnsubscribeAll();
      }
      FailJoin(*_logger, e.GetMessage());
   }
}

void QuarnSystemUlkProvider::LeaveCluster(const std::string& clusterUuid) {
   const std::string uuid = clusterUuid.empty() ? _plugin->GetLocalClusterUuid() : clusterUuid;
   std::size_t subClusters = 0;
   try {
      // Leaving a cluster the host does not belong to is a silent no-op, so a repeated leave
      // succeeds.
      if (!_plugin->GetClusterInfo(Pellux::emptyString).IsEnabled() || !_plugin->IsMemberOfSubCluster(uuid)) {
         return;
      }
      subClusters = _plugin->GetSubClusterList().size();
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error getting QUARN cluster info: %1", e.GetDetailedMessage());
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
   // With two sub-clusters the count is 2, so services, notifications and subscriptions are left
   // as they are; only a count of 1 triggers the teardown.
   const bool lastSubCluster = subClusters == 1;
   // Starts as an empty array, not null, because the handler below reads its length even when the
   // last-leave branch never ran.
   Halvek::Ref<DatastoreRefs> datastores = new DatastoreRefs();
   try {
      if (lastSubCluster) {
         datastores = QuarnDatastores();
         _logger->Log(5, "Leaving cluster UUID: %1", uuid);
         if (datastores->GetLength() > 0) {
            PostUnmountNotification("PreUnmount", datastores);
         }
         // Disabling the services may take long; other provider operations go on meanwhile,
         // while the caller's _updateLock keeps further updates out.
         Unlock();
         // Takes the lock back at the end of this block, also when disabling throws, so the
         // plug-in call and the handler run with it held.
         OnScopeExit relock([this] { Lock(); });
         QuarnUtil::DisableQuarnServices(kDependentServices);
      }
      _plugin->LeaveCluster(QuarnUtil::StringToQuarnUuid(uuid), 1);
      if (lastSubCluster) {
         // Reached only once the plug-in has left; a failed leave keeps the subscriptions.
         NORVEXUnsubscribeAll();
      }
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error leaving QUARN cluster: %1", e.GetDetailedMessage());
      // A non-empty list means PreUnmount was posted for these datastores, so this follow-up
      // reports that the unmount did not happen.
      if (datastores->GetLength() > 0) {
         PostUnmountNotification("FailedUnmount", datastores);
      }
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
}

} // namespace Nerra
