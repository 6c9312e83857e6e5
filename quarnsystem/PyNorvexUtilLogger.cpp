#include "PyNorvexUtil.h"

#include <atomic>

namespace Quarn {
namespace PyNorvexUtil {

namespace {

// Holds one reference once set; never released, as the unit logs until the process ends.
std::atomic<Halvek::Service::Logger*> gUnitLogger{nullptr};

} // namespace

void SetLogger(Halvek::Service::Logger* logger) {
   if (logger == nullptr) {
      return;
   }
   logger->IncRef();
   Halvek::Service::Logger* expected = nullptr;
   if (!gUnitLogger.compare_exchange_strong(expected, logger)) {
      logger->DecRef();
   }
}

Halvek::Service::Logger* GetLogger() { return gUnitLogger.load(); }

void ResetLoggerForTest() {
   if (Halvek::Service::Logger* logger = gUnitLogger.exchange(nullptr)) {
      logger->DecRef();
   }
}

} // namespace PyNorvexUtil
} // namespace Quarn
