/*
 * Holds the logger in an atomic pointer, so it can be set and read from different threads without
 * a lock.
 */
#include "CapacityLogger.h"

#include <atomic>

namespace QuarnCapacity {

namespace {

std::atomic<Halvek::Service::Logger*> gLogger{nullptr};

} // namespace

void SetLogger(Halvek::Service::Logger* logger) { gLogger = logger; }

Halvek::Service::Logger* GetLogger() {
   // Loaded once, so the pointer tested is the one returned.
   Halvek::Service::Logger* logger = gLogger.load();
   return logger != nullptr ? logger : Halvek::Service::Logger::sDefaultLogger;
}

} // namespace QuarnCapacity
