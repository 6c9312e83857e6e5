#pragma once

#include "halvek/LogSink.h"

namespace Halvek {
namespace Service {

// Hands a record to every registered sink. Internal to the library.
void DispatchLogRecord(const LogRecord& record);

// Whether any sink is registered; cheap enough for every level check.
bool AnyLogSinkAttached();

// Around a fork (ProcessFork.h): the sinks and the identifier are held across it.
void LockLoggingForFork();
void UnlockLoggingAfterFork();
void LockIdentifierForFork();
void UnlockIdentifierAfterFork();

} // namespace Service
} // namespace Halvek
