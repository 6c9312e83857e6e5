// "GetVexoObjects", "GetVexoObjectStats" and "GetVexoClientRoleStats": the plug-in measures,
// these only fetch and name the figures.
#include "VexoStats.h"

#include <vector>

#include "QuarnSystemExImpl.h"
#include "brask/Generated.h"
#include "ostra/host-storage.h"
#include "halvek/LogFormat.h"
#include "ulkctl/QuarnCtlException.h"

namespace {

// Words 24 to 35 are the plug-in's own.
const struct {
   // Index into the words array of CtlVexoStats, so it has to stay inside that array. The order of
   // the rows does not reach callers that use GetVexoStatsKeyValues, which sorts by name.
   int word;
   const char* name;
} kReportedWords[] = {
   {0, "readCount"},
   {1, "readBytes"},
   {2, "readLatencySumUs"},
   {3, "readLatencySqSumUs"},
   {4, "readLatencyMaxUs"},
   {5, "readCongestionSum"},
   {6, "readCachedCount"},
   {7, "readCachedBytes"},
   {8, "readCachedLatencySumUs"},
   {9, "readCachedLatencySqSumUs"},
   {10, "readCachedLatencyMaxUs"},
   {11, "readCachedCongestionSum"},
   {12, "writeCount"},
   {13, "writeBytes"},
   {14, "writeLatencySumUs"},
   {15, "writeLatencySqSumUs"},
   {16, "writeLatencyMaxUs"},
   {17, "writeCongestionSum"},
   {18, "recoveryWriteCount"},
   {19, "recoveryWriteBytes"},
   {20, "recoveryWriteLatencySumUs"},
   {21, "recoveryWriteLatencySqSumUs"},
   {22, "recoveryWriteLatencyMaxUs"},
   {23, "recoveryWriteCongestionSum"},
   {36, "ioCount"},
   {37, "numOIOSum"},
};

// Runs one plug-in call; its kernel-control exception becomes a system error with its message.
template <typename Call>
void WithPlugin(Call&& call) {
   // Both fetching the plug-in and running the call sit inside the try, so a control exception
   // from either is converted. Other exception types pass through unchanged. The local reference
   // holds the plug-in until the call returns.
   try {
      Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
      call(*plugin);
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      Brask::ThrowFaultWithMsg(new Brask::Fault::SystemError(), e.GetMessage());
   }
}

} // namespace

void VexoStatsToKeyValues(const CtlVexoStats& stats, std::map<std::string, std::uint64_t>& values) {
   for (const auto& reported : kReportedWords) {
      // Assignment overwrites a value already stored under the name and leaves unrelated keys of
      // the caller's map alone.
      values[reported.name] = stats.words[reported.word];
   }
}

void GetVexoStatsKeyValues(const CtlVexoStats& stats, Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result) {
   // The map does the sorting: "ioCount" comes out first although its row is near the end of the
   // table, and "writeLatencySumUs" comes last.
   std::map<std::string, std::uint64_t> values;
   VexoStatsToKeyValues(stats, values);
   _result = new Brask::DataArray<Ostra::KeyValue>();
   for (const auto& value : values) {
      Halvek::Ref<Ostra::KeyValue> pair = new Ostra::KeyValue();
      pair->key = value.first;
      pair->value = Halvek::Service::FormatMessage("%1", value.second);
      _result->Append(pair.GetPtr());
   }
}

void QuarnSystemExImpl::GetVexoObjects(Halvek::Ref<Brask::Array<std::string>>& _result) {
   WithPlugin([&](Pellux::Quarn::QuarnInfo& plugin) {
      std::vector<std::string> uuids;
      plugin.GetVexoObjectUuids(uuids);
      // Filled as a local and handed over last, so an exception from the plug-in leaves the
      // caller's _result as it was.
      Halvek::Ref<Brask::Array<std::string>> objects = new Brask::Array<std::string>();
      objects->GetValues().reserve(uuids.size());
      for (const std::string& uuid : uuids) {
         objects->Append(uuid);
      }
      _result = objects;
   });
}

void QuarnSystemExImpl::GetVexoObjectStats(const std::string& vexoObj,
                                           Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result) {
   WithPlugin([&](Pellux::Quarn::QuarnInfo& plugin) {
      // Zeroed first, so a word the plug-in does not set is reported as 0. If the plug-in throws,
      // _result is not yet touched.
      CtlVexoStats stats{};
      plugin.GetVexoObjectStats(vexoObj, stats);
      GetVexoStatsKeyValues(stats, _result);
   });
}

void QuarnSystemExImpl::GetVexoClientRoleStats(Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result) {
   WithPlugin([&](Pellux::Quarn::QuarnInfo& plugin) {
      // Same order as for a single object: zero the record, let the plug-in fill it, then replace
      // _result.
      CtlVexoStats stats{};
      plugin.GetVexoClientRoleStats(stats);
      GetVexoStatsKeyValues(stats, _result);
   });
}
