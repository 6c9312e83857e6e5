/*
 * Runs the SQL of each query spec and folds the rows into entity objects, where a row is one
 * sample and a column one metric, both kept as comma-joined texts. ProcessQuerySpecs gets
 * connections from the cache and runs each query through RunSelect, whose row callbacks pass the
 * row on to AddRowToEntity. An id containing '*' yields one object per nodeId found, any other id
 * a single object. A database that cannot be opened is skipped, while a failing query ends the
 * whole run.
 */
#include "EntityQuery.h"

#include "DatabaseAccess.h"
#include "ModuleState.h"
#include "SampleTime.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace QuarnPerfQuery {

using Ostra::Cluster::QuarnPerfEntityMetricCSV;
using Ostra::Cluster::QuarnPerfMetricId;
using Ostra::Cluster::QuarnPerfMetricSeriesCSV;

namespace {

// The text "None" counts as no group, just like an empty one.
bool HasGroup(const std::string& group) {
   return !group.empty() && group != "None";
}

// Travels through SQLite as the callback's void pointer. Its pointers are borrowed and need to
// hold only while RunSelect runs.
struct EntityContext {
   QuarnPerfEntityMetricCSV* object;
   const std::string* group;
   int interval;
};

// Node objects in the order they first appear, with a lookup by node id.
struct NodeMap {
   std::vector<Halvek::Ref<QuarnPerfEntityMetricCSV>> objects;
   // Borrowed pointers into `objects`, which holds the references. Growth of that vector moves the
   // references, not the objects, so these pointers stay valid.
   std::unordered_map<std::string, QuarnPerfEntityMetricCSV*> byNode;
};

struct WildcardContext {
   NodeMap* nodes;
   const std::string* prefix;
   const std::string* group;
   int interval;
};

// Finds the series by label text, first at `guess`, then by a scan from the start. Null tells the
// caller to create the series.
QuarnPerfMetricSeriesCSV* FindSeries(Brask::DataArray<QuarnPerfMetricSeriesCSV>& series, const char* label,
                                     std::size_t guess) {
   auto& values = series.GetValues();
   auto matches = [label](const QuarnPerfMetricSeriesCSV* s) {
      return s->metricId && s->metricId->label == label;
   };
   // Columns keep their order from row to row, so the series is nearly always where it was.
   if (guess < values.size() && matches(values[guess].GetPtr())) {
      return values[guess].GetPtr();
   }
   for (const auto& s : values) {
      if (matches(s.GetPtr())) {
         return s.GetPtr();
      }
   }
   return nullptr;
}

int EntityRowCallback(void* context, int columnCount, char** values, char** names) {
   const EntityContext& entity = *static_cast<EntityContext*>(context);
   AddRowToEntity(*entity.object, columnCount, values, names, *entity.group, entity.interval, -1);
   return 0;
}

int WildcardRowCallback(void* context, int columnCount, char** values, char** names) {
   const WildcardContext& wildcard = *static_cast<WildcardContext*>(context);
   int nodeColumn = -1;
   for (int i = 0; i < columnCount; ++i) {
      if (names[i] != nullptr && std::strcmp(names[i], "nodeId") == 0) {
         nodeColumn = i;
         break;
      }
   }
   if (nodeColumn < 0) {
      ModuleLogger()->Log(3, "No nodeId from query result");
      // A non-zero return makes sqlite3_exec stop with SQLITE_ABORT (4), which becomes the result
      // of the whole run.
      return 1;
   }
   if (values[nodeColumn] == nullptr) {
      ModuleLogger()->Log(3, "NULL nodeId in query result");
      return 1;
   }
   NodeMap& nodes = *wildcard.nodes;
   const std::string nodeId(values[nodeColumn]);
   // The reference points into the map: a new id is inserted with null, and assigning `object`
   // below fills that slot, so the node's next row finds the same object.
   QuarnPerfEntityMetricCSV*& object = nodes.byNode[nodeId];
   if (object == nullptr) {
      Halvek::Ref<QuarnPerfEntityMetricCSV> created(new QuarnPerfEntityMetricCSV());
      created->entityRefId = *wildcard.prefix + nodeId;
      object = created.GetPtr();
      nodes.objects.push_back(std::move(created));
   }
   AddRowToEntity(*object, columnCount, values, names, *wildcard.group, wildcard.interval, nodeColumn);
   return 0;
}

int RunPlainEntityQuery(sqlite3* db, const QuerySpecEntry& entry, const std::string& sql,
                        QuarnPerfEntityMetricCSV& object) {
   Halvek::Service::Logger* logger = ModuleLogger();
   logger->Log(6, "Ready to exec query: %1", sql);
   EntityContext context{&object, &entry.group, EffectiveInterval(entry)};
   const int rc = RunSelect(db, sql, &EntityRowCallback, &context, [] { return std::string("Performed query successfully"); });
   logger->Log(6, "Exec query %1 with return code %2", sql, rc);
   return rc;
}

int RunWildcardEntityQuery(sqlite3* db, const QuerySpecEntry& entry, const std::string& sql, NodeMap& nodes) {
   Halvek::Service::Logger* logger = ModuleLogger();
   logger->Log(6, "Ready to exec query: %1", sql);
   const std::size_t colon = entry.entityRefId.find(':');
   if (colon == std::string::npos) {
      logger->Log(3, "Invalid entityId: %1", entry.entityRefId);
      return -1;
   }
   // The prefix keeps the colon: "host:*" gives "host:", and a row with nodeId 17 then belongs to
   // "host:17".
   const std::string prefix = entry.entityRefId.substr(0, colon + 1);
   WildcardContext context{&nodes, &prefix, &entry.group, EffectiveInterval(entry)};
   const int rc = RunSelect(db, sql, &WildcardRowCallback, &context, [&nodes] {
      return Halvek::Service::FormatMessage("Performed wildcard query successfully, got %1 objects",
                                            nodes.objects.size());
   });
   logger->Log(6, "Processed wildcard query: %1 with code %2, get %3 objects", sql, rc, nodes.objects.size());
   return rc;
}

} // namespace

int EffectiveInterval(const QuerySpecEntry& entry) {
   return entry.interval >= 1 ? entry.interval : GetCollectInterval();
}

// For columns time, cpu, mem and rows (t1, 5, 7) and (t2, 6, NULL), sampleInfo holds the two
// formatted times joined by a comma, cpu reads "5,6" and mem "7,".
void AddRowToEntity(QuarnPerfEntityMetricCSV& object, int columnCount, char** values, char** names,
                    const std::string& group, int interval, int skippedColumn) {
   Brask::DataArray<QuarnPerfMetricSeriesCSV>& series = *object.GetValue();
   if (columnCount < 1) {
      return;
   }
   const std::string sampleTime = FormatSampleTime(values[0], interval);
   // The test is whether the text is set, not whether it is empty, so an empty first time still
   // gets its comma and later times keep their place.
   if (!object.sampleInfo.IsSet()) {
      object.sampleInfo = sampleTime;
   } else {
      std::string& info = object.sampleInfo.GetValue();
      info += ',';
      info += sampleTime;
   }
   // Counts metric columns without the time and the skipped one, to match indexes in the series.
   // With column 1 skipped, columns 2 and 3 look at series 0 and 1.
   std::size_t position = 0;
   for (int i = 1; i < columnCount; ++i) {
      if (i == skippedColumn) {
         continue;
      }
      const char* label = names[i] != nullptr ? names[i] : "";
      // NULL becomes an empty value whose comma is still written below. Without it, later values
      // would shift against their sample times.
      const char* value = values[i] != nullptr ? values[i] : "";
      QuarnPerfMetricSeriesCSV* found = FindSeries(series, label, position++);
      if (found != nullptr) {
         std::string& text = found->values.GetValue();
         text += ',';
         text += value;
         continue;
      }
      Halvek::Ref<QuarnPerfMetricSeriesCSV> added(new QuarnPerfMetricSeriesCSV());
      added->metricId = new QuarnPerfMetricId();
      added->metricId->label = label;
      added->metricId->metricsCollectInterval = interval;
      if (HasGroup(group)) {
         added->metricId->group = group;
         ModuleLogger()->Log(6, "Set group %1 for : %2", group, label);
      }
      added->values = std::string(value);
      series.Append(added.GetPtr());
   }
}

// On failure the objects of earlier entries are still in `result`, so a caller has to check the
// code before using it.
int ProcessQuerySpecs(ConnectionCache& cache, const std::vector<QuerySpecEntry>& entries, EntityMetricArray& result) {
   Halvek::Service::Logger* logger = ModuleLogger();
   for (const QuerySpecEntry& entry : entries) {
      logger->Log(6, "Ready to process: %1", entry.entityRefId);
      if (entry.entityRefId.find('*') == std::string::npos) {
         // One object serves all databases of the entry, so samples from several files follow each
         // other in list order. It is appended even when no file could be opened.
         Halvek::Ref<QuarnPerfEntityMetricCSV> object(new QuarnPerfEntityMetricCSV());
         object->entityRefId = entry.entityRefId;
         for (const auto& pair : entry.sqlList) {
            sqlite3* db = cache.GetOrOpen(pair.first, false);
            if (db == nullptr) {
               logger->Log(6, "Failed to open %1", pair.first);
               continue;
            }
            const int rc = RunPlainEntityQuery(db, entry, pair.second, *object);
            if (rc != 0) {
               return rc;
            }
         }
         result.Append(object.GetPtr());
         continue;
      }
      // Declared outside the loop over databases, so a node that occurs in several of them still
      // gets one object.
      NodeMap nodes;
      for (const auto& pair : entry.sqlList) {
         sqlite3* db = cache.GetOrOpen(pair.first, false);
         if (db == nullptr) {
            logger->Log(6, "Failed to open %1, skip it", pair.first);
            continue;
         }
         const int rc = RunWildcardEntityQuery(db, entry, pair.second, nodes);
         if (rc != 0) {
            return rc;
         }
      }
      // A pattern without any rows is answered by one object under the pattern itself, so the
      // entry does not vanish from the result.
      if (nodes.objects.empty()) {
         logger->Log(5, "Add empty results for: %1", entry.entityRefId);
         Halvek::Ref<QuarnPerfEntityMetricCSV> empty(new QuarnPerfEntityMetricCSV());
         empty->entityRefId = entry.entityRefId;
         empty->sampleInfo = std::string();
         empty->GetValue();
         result.Append(empty.GetPtr());
      }
      // Appended only after every query of the entry has succeeded, in the order the nodes first
      // appeared.
      for (const auto& object : nodes.objects) {
         result.Append(object.GetPtr());
      }
   }
   logger->Log(5, "Processed: %1 query spec successfully", entries.size());
   return 0;
}

} // namespace QuarnPerfQuery
