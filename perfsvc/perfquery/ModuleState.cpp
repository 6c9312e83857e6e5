#include "ModuleState.h"

#include <atomic>

namespace QuarnPerfQuery {

namespace {
std::atomic<int> gCollectInterval{kDefaultCollectInterval};
}

Halvek::Service::Logger* ModuleLogger() {
   // Loggers live as long as the process, so one lookup serves every call.
   static Halvek::Service::Logger* const logger =
      Halvek::Service::Logger::CreateLogger(nullptr, "QuarnPerfQuery").GetPtr();
   return logger;
}

int GetCollectInterval() {
   return gCollectInterval.load(std::memory_order_relaxed);
}

void SetCollectInterval(int seconds) {
   gCollectInterval.store(seconds, std::memory_order_relaxed);
}

} // namespace QuarnPerfQuery
