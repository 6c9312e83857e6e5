// The host's cluster status, runtime information and limits, as the plug-in reports them.
#include "QuarnSystemUlkProvider.h"

#include "ulkctl/QuarnUtil.h"

#include "ulkctl/PelluxStrings.h"
#include "ulkctl/QuarnCtlException.h"

#include <map>

namespace Nerra {

using Halvek::System::AutoLock;
using Pellux::Lib::Quarn::QuarnCtlException;

namespace {

// Maps the plug-in's role name to the node state the API reports. The match is exact and
// case-sensitive, so "JOINING" gives NODESTATE_STARTING, while "joining", an empty string or a
// role missing from the table gives NODESTATE_ERROR. Two roles share NODESTATE_STARTING, so the
// role can't be recovered from the state.
const char* NodeStateOfRole(const std::string& role) {
   // Built on the first call and shared by later ones. It is const, which is why the lookup uses
   // find and not the inserting operator[].
   static const std::map<std::string, const char*> states = {
      {"DISCOVERY", Ostra::Quarn::Host::NODESTATE_STARTING}, {"JOINING", Ostra::Quarn::Host::NODESTATE_STARTING},
      {"AGENT", Ostra::Quarn::Host::NODESTATE_AGENT},        {"MASTER", Ostra::Quarn::Host::NODESTATE_MASTER},
      {"BACKUP", Ostra::Quarn::Host::NODESTATE_BACKUP},      {"STANDALONE", Ostra::Quarn::Host::NODESTATE_STOPPING},
   };
   auto state = states.find(role);
   return state != states.end() ? state->second : Ostra::Quarn::Host::NODESTATE_ERROR;
}

// Translates the plug-in's health text. Anything but the two exact spellings, an empty text
// included, counts as unknown and not as unhealthy.
const char* HealthStateOf(const std::string& health) {
   if (health == "HEALTHY") {
      return Ostra::Quarn::Host::HEALTHSTATE_HEALTHY;
   }
   if (health == "UNHEALTHY") {
      return Ostra::Quarn::Host::HEALTHSTATE_UNHEALTHY;
   }
   return Ostra::Quarn::Host::HEALTHSTATE_UNKNOWN;
}

} // namespace

// Fills status for the given cluster, or for the local one when clusterUuid is empty. The result
// is built in a local object and assigned at the end, so a host outside the cluster, or a failing
// plug-in call, leaves the caller's reference as it was.
void QuarnSystemUlkProvider::QueryHostStatus(Halvek::Ref<Ostra::Quarn::Host::ClusterStatus>& status,
                                             const std::string& clusterUuid) {
   using Ostra::Quarn::Host::ClusterStatus;
   try {
      // The membership check is skipped for an empty UUID, which stands for the local cluster. For
      // a non-member the method returns normally, so callers must be ready for a status that was
      // not set.
      if (!clusterUuid.empty() && !_plugin->IsMemberOfSubCluster(clusterUuid)) {
         _logger->Log(3, "Current node is not joined to cluster %1", clusterUuid);
         return;
      }
      const Pellux::Quarn::QuarnClusterInfo cluster = _plugin->GetClusterInfo(clusterUuid);
      Halvek::Ref<ClusterStatus> made = new ClusterStatus();
      Halvek::Ref<ClusterStatus::State> state = new ClusterStatus::State();
      if (cluster.IsEnabled()) {
         // An empty request is answered with the local cluster's real UUID, so the caller learns
         // which cluster was described.
         made->uuid = clusterUuid.empty() ? _plugin->GetLocalClusterUuid() : clusterUuid;
         made->nodeUuid = cluster.GetNodeUuid();
         made->health = HealthStateOf(cluster.GetHealth());
         Brask::Array<std::string>* members = made->GetMemberUuid();
         // The members map is keyed by node UUID with the host name as value; the key alone is
         // reported here.
         for (const auto& member : cluster.GetMembers()) {
            members->Append(member.first);
         }
         state->state = NodeStateOfRole(cluster.GetRole());
      } else {
         // A disabled cluster still yields a status, with unknown health, the disabled state and
         // no UUIDs.
         made->health = Ostra::Quarn::Host::HEALTHSTATE_UNKNOWN;
         state->state = Ostra::Quarn::Host::NODESTATE_DISABLED;
      }
      made->nodeState = state;
      status = made;
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error querying host status: %1", e.GetMessage());
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
   // Reached only once status has been assigned, since the non-member path returns and the catch
   // block ends in a throw. The UUID and member list may still be unset when the cluster is
   // disabled, hence the two checks.
   _logger->Log(5, "Complete, cluster: %1, nodeCount: %2, status: %3",
                status->uuid.IsSet() ? status->uuid.GetValue() : std::string("<unset>"),
                status->memberUuid ? status->memberUuid->GetLength() : 0, status);
}

// Collects the membership list, the disk issues and the access generation. Unlike QueryHostStatus,
// a plug-in failure is logged and not passed on: info is still replaced, but its membershipList
// stays unset. A list that is set but empty means the reads worked and there was nothing to list.
void QuarnSystemUlkProvider::GetQuarnRuntimeInfo(Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo>& info) {
   using Ostra::Quarn::Host::MembershipInfo;
   Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo> made = new Ostra::Quarn::Host::QuarnRuntimeInfo();
   try {
      const Pellux::Quarn::QuarnClusterInfo cluster = _plugin->GetClusterInfo(Pellux::emptyString);
      const std::int32_t nodeType = _plugin->GetNodeType();
      Halvek::Ref<Brask::DataArray<MembershipInfo>> members = new Brask::DataArray<MembershipInfo>();
      // Members are listed just for node type 0 in an enabled cluster; otherwise the list stays
      // empty.
      if (nodeType == 0 && cluster.IsEnabled()) {
         const std::map<std::string, std::string> witnesses = _plugin->GetWitnessNodes();
         if (witnesses.empty()) {
            _logger->Log(4, "Unable to retrieve witness host info from NORVEX. NODE entry may not pop up completely "
                            "if it is a stretched cluster");
         }
         for (const auto& member : cluster.GetMembers()) {
            // Witnesses are left out of the list. With members a, b and w and witness w, the
            // result holds a and b. If no witness is known, the whole member map is listed.
            if (witnesses.count(member.first) == 0) {
               Halvek::Ref<MembershipInfo> entry = new MembershipInfo();
               entry->nodeUuid = member.first;
               entry->hostname = member.second;
               members->Append(entry.GetPtr());
            }
         }
      }
      made->membershipList = members;
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error retrieving membership list: %1", e.GetMessage());
   }
   // The returned value is dropped, so the call matters only for its effect on made. The other
   // array getters here likewise hand back an array that can be appended to at once.
   made->GetDiskIssues();
   {
      // The generation number has its own mutex, held just for this copy and not during the
      // plug-in calls above.
      AutoLock<Halvek::System::Mutex> guard(*_accessGenLock);
      made->accessGenNo = _accessGenNo;
   }
   info = made;
   _logger->Log(5, "Complete, nodeCount: %1, runtime info: %2",
                made->membershipList ? made->membershipList->GetLength() : 0, made);
}

// Copies the local cluster's configuration generation field by field while holding the provider
// lock. Nothing is caught here, so a plug-in exception reaches the caller and generation keeps its
// old value.
void QuarnSystemUlkProvider::GetConfigGeneration(Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration>& generation) {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   const CtlConfigGeneration read = _plugin->GetConfigGeneration(Pellux::emptyString);
   Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration> made = new Ostra::Cluster::QuarnConfigGeneration();
   made->mrdUuid = read.mrdUuid;
   made->genNum = read.genNum;
   made->genTime = read.genTime;
   generation = made;
}

void QuarnSystemUlkProvider::GetResyncIops(Halvek::Ref<Ostra::Quarn::ResyncIopsInfo>& info) {
   // With the feature off, info is left as the caller passed it, so an unset reference means
   // unsupported and not a limit of zero.
   if (!UlkCtl::Quarn::QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_RESYNC_IOPS_LIMIT)) {
      return;
   }
   // The level is checked first so that the plug-in is not asked for a value that would be logged
   // nowhere.
   if (_logger->GetLevel() > 4) {
      _logger->Log(5, "Bandwidth: %1", _plugin->GetResyncThroughput());
   }
   Halvek::Ref<Ostra::Quarn::ResyncIopsInfo> made = new Ostra::Quarn::ResyncIopsInfo();
   made->resyncIops = _plugin->GetResyncThroughput();
   info = made;
}

bool QuarnSystemUlkProvider::IsLargeScaleClusterSupportEnabled() {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   return _plugin->IsLargeScaleClusterSupportEnabled();
}

bool QuarnSystemUlkProvider::IsQuarnClusterEnabled() {
   AutoLock<QuarnSystemUlkProvider> lock(*this);
   return _plugin->GetClusterInfo(Pellux::emptyString).IsEnabled();
}

} // namespace Nerra
