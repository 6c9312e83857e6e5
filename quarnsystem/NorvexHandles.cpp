/*
 * Sets up the directory library and then the compliance library behind one shared object, and
 * takes them down in reverse order. Each NorvexUtil holds a reference to that object, so the
 * handles outlive its calls.
 */
#include <atomic>

#include "NorvexUtil.h"
#include "ProcessWideInstance.h"
#include "brask/Generated.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace QuarnNorvexUtil {
namespace {

using Halvek::Service::kLogError;

// Holds one reference from publication until the process ends.
std::atomic<NorvexHandles*> norvexHandlesInstance{nullptr};

} // namespace

Halvek::Ref<NorvexHandles> NorvexHandles::GetInstance() {
   // A lost race drops its object, which undoes its set-up.
   return GetProcessWideInstance(norvexHandlesInstance);
}

NorvexHandles::NorvexHandles() : _logger(Halvek::Service::Logger::CreateLogger(nullptr, "NORVEXUtil")) {
   NORVEX_Status status = NORVEX_Initialize(1, 0, &_norvexHandle);
   // NORVEX_IN_PROGRESS counts as success here; only other statuses end the set-up.
   if (status != NORVEX_OK && status != NORVEX_IN_PROGRESS) {
      _logger->Log(kLogError, "Error initializing NORVEX: %1", ULK_ReturnStatusToString(status));
      Brask::ThrowSystemError(ULK_ReturnStatusToString(status));
   }
   _logger->Log(Halvek::Service::kLogTrivia, "Initialized NORVEX library.");
   status = QuarnCompliance_Init(&_complianceHandle);
   if (status != NORVEX_OK) {
      _logger->Log(kLogError, "Error initializing QUARN Compliance library: %1", ULK_ReturnStatusToString(status));
      // A constructor that throws never gets its destructor run, so the directory library opened
      // above must be closed here by hand.
      NORVEX_Deinitialize(_norvexHandle);
      Brask::ThrowSystemError(ULK_ReturnStatusToString(status));
   }
   _logger->Log(Halvek::Service::kLogInfo, "Initialized QUARN Compliance library.");
}

NorvexHandles::~NorvexHandles() {
   QuarnCompliance_Deinit(&_complianceHandle);
   NORVEX_Deinitialize(_norvexHandle);
}

NorvexUtil::NorvexUtil() : _handles(NorvexHandles::GetInstance()) {}

} // namespace QuarnNorvexUtil
