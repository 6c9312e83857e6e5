#pragma once

#include "ConnectionCache.h"

#include "brask/Values.h"
#include "quarnmgmt-types/cluster/cluster.h"

#include <string>
#include <utility>
#include <vector>

namespace QuarnPerfQuery {

using EntityMetricArray = Brask::DataArray<Ostra::Cluster::QuarnPerfEntityMetricCSV>;

// One entity of a query-spec dictionary.
struct QuerySpecEntry {
   std::string entityRefId;
   std::string group;
   int interval = 0;
   // (database path, SQL text) pairs, in the caller's order.
   std::vector<std::pair<std::string, std::string>> sqlList;
};

// The entry's interval when positive, else the module's collect interval.
int EffectiveInterval(const QuerySpecEntry& entry);

// Runs every entry's queries and appends its result objects. Returns 0 or the first failure:
// SQLite's code, -1 for a wildcard id without ":", 4 for a wildcard row without a node id.
int ProcessQuerySpecs(ConnectionCache& cache, const std::vector<QuerySpecEntry>& entries, EntityMetricArray& result);

// Folds one row into the object: column 0 is the sample time, the column at `skippedColumn`
// (when >= 1) is left out, every other column continues the series of its label.
void AddRowToEntity(Ostra::Cluster::QuarnPerfEntityMetricCSV& object, int columnCount, char** values, char** names,
                    const std::string& group, int interval, int skippedColumn);

} // namespace QuarnPerfQuery
