// Following the host's own entry until the cluster's object manager reports how the
// decommission ended.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "NorvexDecomStateEntry.h"
#include "PyQuarnCommonUtil.h"
#include "halvek/LogContext.h"

#include <cstring>

namespace Nerra {

namespace {

using SubscriptionCall = NORVEX_Status (*)(const NORVEX_Query*, NORVEX_EntryCallback, void*);

// Starts the call with the context as cookie and waits for the callback that ends it.
std::int32_t CallAndWait(NORVEXContext* context, SubscriptionCall call, const NORVEX_Query& query,
                         NORVEX_EntryCallback callback) {
   std::int32_t status = context->SetPending();
   if (status != 0) {
      return status;
   }
   status = call(&query, callback, context);
   if (status != NORVEX_OK) {
      context->ClearPending();
      return status;
   }
   return context->Wait();
}

} // namespace

std::int32_t QuarnSystemUlkProvider::NORVEXSubscribeWithContext(const NORVEX_Query& query,
                                                                NORVEX_EntryCallback callback) {
   return CallAndWait(_decomWaitContext.GetPtr(), &NORVEX_Subscribe, query, callback);
}

std::int32_t QuarnSystemUlkProvider::NORVEXUnsubscribeWithContext(const NORVEX_Query& query,
                                                                  NORVEX_EntryCallback callback) {
   return CallAndWait(_decomWaitContext.GetPtr(), &NORVEX_Unsubscribe, query, callback);
}

std::int32_t QuarnSystemUlkProvider::NORVEXSubscribeDecomEntry() {
   NORVEX_Query query;
   InitDecomEntryQuery(query);
   return NORVEXSubscribeWithContext(query, &QuarnSystemUlkProvider::NORVEXDecomEntryModified);
}

std::int32_t QuarnSystemUlkProvider::NORVEXUnsubscribeDecomEntry() {
   NORVEX_Query query;
   InitDecomEntryQuery(query);
   return NORVEXUnsubscribeWithContext(query, &QuarnSystemUlkProvider::NORVEXDecomEntryModified);
}

std::int32_t QuarnSystemUlkProvider::NORVEXWaitForDecomEntry() {
   const std::int32_t result = NORVEXSubscribeDecomEntry();
   if (result == ULK_SHUTTING_DOWN) {
      // The service is stopping: the subscription goes without a wait for its last callback.
      DropDecomEntrySubscription();
   } else if (result != ULK_IS_DISABLED) {
      const std::int32_t status = NORVEXUnsubscribeDecomEntry();
      if (status != ULK_IS_DISABLED) {
         _logger->Log(4, "Warning: NORVEXUnsubscribeDecomEntry returned unexpected error: %1",
                      ULK_ReturnStatusToString(status));
      }
   }
   _logger->Log(5, "Complete. Status: %1", ULK_ReturnStatusToString(result));
   return result;
}

void QuarnSystemUlkProvider::DropDecomEntrySubscription() {
   NORVEX_Query query;
   InitDecomEntryQuery(query);
   NORVEX_Unsubscribe(&query, &QuarnSystemUlkProvider::NORVEXDecomEntryModified, _decomWaitContext.GetPtr());
}

void QuarnSystemUlkProvider::PostDecomHeartbeat() {
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   try {
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([self] { self->ScheduleDecomAbortTimer(); });
   } catch (const Halvek::Exception& e) {
      // The outcome still reaches the waiter: without a heartbeat only the abort timer is late.
      _logger->Log(3, "Failed to post decommission heartbeat: %1", e.GetMessage());
   }
}

void QuarnSystemUlkProvider::HandleDecomStatusUpdate(const NORVEX_EntryHeader*, std::uint32_t, NORVEX_Status status,
                                                     NORVEXContext* context) {
   std::int32_t outcome = 0;
   if (status == ULK_IS_DISABLED || status == ULK_NOT_FOUND) {
      outcome = status;
   } else if (status == NORVEX_OK || status == ULK_IS_ENABLED || status == ULK_EOVERFLOW) {
      NorvexDecomStateEntry record;
      std::memset(&record, 0, sizeof record);
      if (FindDecomEntry(record) != 0) {
         outcome = ULK_NOT_FOUND;
      } else {
         PostDecomHeartbeat();
         switch (record.decomState) {
         case kDecomStateDecommissioned:
            outcome = 0;
            break;
         case kDecomStateFailed:
         case kDecomStateCleanup:
            // A failed end without its code must not read as success.
            outcome = record.errorCode != 0 ? static_cast<std::int32_t>(record.errorCode) : kDecomFailure;
            break;
         case 0:
         case kDecomStateCancelRequested:
            outcome = kDecomIoAborted;
            break;
         default:
            return;  // still running: the waiter keeps waiting
         }
      }
   } else {
      _logger->Log(3, "Unexpected status update from NORVEX: %1", ULK_ReturnStatusToString(status));
      outcome = kDecomFailure;
   }
   _logger->Log(5, "NORVEX Decommission Status Update: norvexStatus: %1 decomOpStatus: %2",
                ULK_ReturnStatusToString(status), ULK_ReturnStatusToString(outcome));
   context->Wake(outcome);
}

int QuarnSystemUlkProvider::NORVEXDecomEntryModified(void* contextArg, const NORVEX_EntryHeader* entry,
                                                     std::uint32_t length, NORVEX_Status status) {
   auto* context = static_cast<NORVEXContext*>(contextArg);
   // What the directory still delivers after the exit's end of the callbacks, as the closing
   // status of its unsubscription, stays out of the provider; the exit waits for one that entered.
   QuarnSystemUlkProvider* provider = context->GetProvider();
   DirectoryCallbackScope gate(provider);
   if (!gate.Entered()) {
      return 0;
   }
   if (Halvek::Service::GetOpId().empty()) {
      Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "NORVEXDecomEntryModified");
   }
   try {
      provider->HandleDecomStatusUpdate(entry, length, status, context);
   } catch (const std::exception& e) {
      // Nothing may unwind into the directory's thread; the waiter learns of a failure.
      context->GetLogger()->Log(3, "Failed to handle decommission status update: %1", e.what());
      context->Wake(kDecomFailure);
   } catch (...) {
      context->GetLogger()->Log(3, "Failed to handle decommission status update");
      context->Wake(kDecomFailure);
   }
   return 0;
}

} // namespace Nerra
