#pragma once

#include "EntityQuery.h"

#include <string>

namespace QuarnPerfQuery {

constexpr const char* kDefaultResultFolder = "/var/run/log/quarnperfquery";

enum ResultFileForm {
   kQueryResponseFile = 3,  // the "returnval" fragment
   kWholeObjectFile = 4,    // the whole-object form that DeserializeSoapToObject reads
};

// Writes the array into a new file of the folder (the default folder when null) and returns
// its path. The file is created exclusively: another call's or process's file is never reused.
std::string WriteResultFile(const EntityMetricArray* result, int form, const char* folder, const char* version);

// Creates the default folder when it is missing; what already exists there stays. 0 or -1.
int PrepareResultFolder();

} // namespace QuarnPerfQuery
