#pragma once

#include "halvek/LogSink.h"

namespace Halvek {
namespace Service {

// Hands a record to every registered sink. Internal to the library.
void DispatchLogRecord(const LogRecord& record);

// Whether any sink is registered; cheap enough for every level check.
bool AnyLogSinkAttached();

} // namespace Service
} // namespace Halvek
