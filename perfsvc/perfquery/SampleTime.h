#pragma once

#include <string>

namespace QuarnPerfQuery {

// UTC calendar text ("%Y-%m-%d %H:%M:%S") of a stored sample time, which counts sampling
// intervals since the epoch. Empty for SQL NULL, and for a time no calendar can show.
std::string FormatSampleTime(const char* value, int intervalSeconds);

} // namespace QuarnPerfQuery
