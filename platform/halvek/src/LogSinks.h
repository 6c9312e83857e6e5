#pragma once

#include "halvek/LogSink.h"

namespace Halvek {
namespace Service {

// Hands a record to every registered sink. Internal to the library.
void DispatchLogRecord(const LogRecord& record);

} // namespace Service
} // namespace Halvek
