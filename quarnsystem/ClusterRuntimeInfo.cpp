// "QueryClusterRuntimeInfo": per cluster of the host (or per cluster the caller names), the
// components its node has reserved there.
#include "ClusterRuntimeInfo.h"

#include <vector>

#include "NorvexEntryScopes.h"
#include "QuarnSystemExImpl.h"
#include "brask/Generated.h"
#include "quarnmgmt-types/quarn/quarn.h"
#include "norvex/Norvex.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnUtil.h"

// The decoder receives this text as the record name along with the entry's payload.
const char kNorvexNodeUsageName[] = "NorvexNodeUsage";

#define NODE_USAGE_FIELD(field) {EXPR_TYPE_UINT32, offsetof(NorvexNodeUsage, field), 0, #field, {0, 0, 0, 0}}
// Each row ties one 32-bit field to its offset in NorvexNodeUsage, so a change to the struct has
// to be made here too. The all-zero row with the null name closes the table, which makes seven
// elements for six fields.
const ExprMshAttrDesc kNorvexNodeUsageTable[7] = {
   NODE_USAGE_FIELD(maxComponents), NODE_USAGE_FIELD(dataComponents), NODE_USAGE_FIELD(componentsReserved),
   NODE_USAGE_FIELD(leafNum),       NODE_USAGE_FIELD(leafLimit),      NODE_USAGE_FIELD(numOwnerServers),
   {0, 0, 0, nullptr, {0, 0, 0, 0}},
};
#undef NODE_USAGE_FIELD

namespace {
constexpr std::uint8_t kNodeUsageType = 27;
} // namespace

// Asks for the entry that this node owns under its own UUID in the given cluster, and decodes it
// through the table. A failed lookup and a failed decode both give 0, so callers cannot tell them
// from a node that has reserved nothing.
std::uint32_t GetNorvexNodeUsage(const std::string& clusterUuid) {
   NORVEX_Query query{};
   query.type = kNodeUsageType;
   query.owner = QUARN_UUID_SELF;
   query.uuid = QUARN_UUID_SELF;
   // Text that does not convert leaves from here as an exception, before the directory is asked.
   query.cluster = UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(clusterUuid);
   query.flags = NORVEX_QUERY_REMOTE;
   QuarnNorvexUtil::FullEntry entry;
   if (NORVEX_FindFullEntryByQueryForCluster(&query, 0, &exprDefaultAlloc, entry.Out(), 0) != NORVEX_OK) {
      return 0;
   }
   QuarnNorvexUtil::Decoded<NorvexNodeUsage> usage(kNorvexNodeUsageTable);
   if (usage.Decode(entry, kNorvexNodeUsageName) != EXPRMSH_OK) {
      return 0;
   }
   return usage.record.componentsReserved;
}

void QuarnSystemExImpl::QueryClusterRuntimeInfo(
   Brask::Array<std::string>* clusterUuids, Halvek::Ref<Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>>& _result) {
   try {
      Halvek::Ref<Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>> infos =
         new Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>();
      std::vector<std::string> clusters;
      // A null array and an empty one mean the same: take the clusters the plugin reports.
      if (clusterUuids != nullptr && clusterUuids->GetLength() > 0) {
         clusters = clusterUuids->GetValues();
      } else {
         Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
         plugin->GetClusterUuids(clusters);
      }
      for (const std::string& cluster : clusters) {
         Halvek::Service::Logger::sDefaultLogger->Log(Halvek::Service::kLogInfo, "Query components count for cluster %1",
                                                      cluster);
         Halvek::Ref<Ostra::Quarn::ClusterRuntimeInfo> info = new Ostra::Quarn::ClusterRuntimeInfo();
         info->clusterUuid = cluster;
         info->totalComponentsCount = static_cast<int>(GetNorvexNodeUsage(cluster));
         infos->Append(info.GetPtr());
      }
      // The result is set only after the last cluster, so one bad UUID among several fails the
      // whole call and leaves _result as it was.
      _result = infos;
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      Brask::ThrowFaultWithMsg(new Brask::Fault::SystemError(), e.GetMessage());
   }
}
