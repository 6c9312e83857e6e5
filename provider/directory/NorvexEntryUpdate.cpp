// Blocking writes of decommission entries: the directory answers "Already exists" while it is
// still busy with an earlier version, so such answers are retried every 3 s, at most 10 times.
#include "QuarnSystemUlkProvider.h"

#include "NorvexDecomStateEntry.h"
#include "PyQuarnCommonUtil.h"
#include "halvek/LogContext.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>
#include <memory>

namespace Nerra {

namespace {

constexpr std::uint32_t kMaxRetries = 10;
constexpr std::int64_t kRetryDelayUs = 3000000;

void RetryDecomEntryUpdate(const std::shared_ptr<NorvexEntryBuffer>& entry, std::unique_ptr<NORVEXUpdateCookie> cookie) {
   NORVEX_Status status = NORVEX_OK;
   const bool written = cookie->context->WriteUnlessWaitsEnded([&] {
      ++cookie->retryCount;
      status = NORVEX_UpdateEntry(entry->Header(), &QuarnSystemUlkProvider::NORVEXDecomEntryUpdated, cookie.get());
   });
   if (!written) {
      // At exit nothing new is written; the writer, if it still waits, learns why.
      cookie->context->Wake(ULK_SHUTTING_DOWN);
      return;
   }
   if (status != NORVEX_OK) {
      cookie->context->GetLogger()->Log(3, "Failed to call update entry in retry: %1", ULK_ReturnStatusToString(status));
      cookie->context->Wake(status);
      return;
   }
   cookie.release();  // the answer owns it now
}

// Whether the directory holds the entry as it was written. At exit the wait for a write's answer
// ends while that answer may still be on its way (queued behind other callbacks); no write is
// starting any more by then, so the entry the directory holds tells how the write ended.
bool DirectoryHoldsWrite(const NORVEX_EntryHeader* entry) {
   NORVEX_EntryHeader* stored = nullptr;
   if (NORVEX_FindFullEntryByHeader(entry, 0, &exprDefaultAlloc, 0, &stored) != NORVEX_OK) {
      return false;
   }
   const bool same = stored->length == entry->length &&
                     std::memcmp(reinterpret_cast<const char*>(stored) + NORVEX_HEADER_SIZE,
                                 reinterpret_cast<const char*>(entry) + NORVEX_HEADER_SIZE, entry->length) == 0;
   exprDefaultAlloc.free(&exprDefaultAlloc, stored);
   return same;
}

} // namespace

std::int32_t QuarnSystemUlkProvider::NORVEXUpdateEntry(NORVEX_EntryHeader* entry, NORVEX_EntryCallback callback,
                                                       NORVEXContext* context) {
   std::int32_t status = context->SetPending();
   if (status != 0) {
      _logger->Log(3, "Cannot set pending for norvexCtx: %1", ULK_ReturnStatusToString(status));
      return status;
   }
   // Owned by the write's answers, not by this frame: at exit the wait ends before the answer
   // comes, and the answer must still find its cookie.
   auto cookie = std::make_unique<NORVEXUpdateCookie>();
   cookie->context = context;
   if (!WriteUnlessWaitsEnded([&] { status = NORVEX_UpdateEntry(entry, callback, cookie.get()); })) {
      context->ClearPending();
      return ULK_SHUTTING_DOWN;
   }
   if (status != NORVEX_OK) {
      _logger->Log(3, "Failed to call update entry: %1", ULK_ReturnStatusToString(status));
      context->ClearPending();
      return status;
   }
   cookie.release();
   status = context->Wait();
   if (status == ULK_SHUTTING_DOWN && DirectoryHoldsWrite(entry)) {
      _logger->Log(4, "The service is stopping before the directory answered; the entry holds the write");
      return 0;
   }
   return status;
}

int QuarnSystemUlkProvider::NORVEXDecomEntryUpdated(void* cookieArg, const NORVEX_EntryHeader* entry,
                                                    std::uint32_t length, NORVEX_Status status) {
   if (Halvek::Service::GetOpId().empty()) {
      Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "NORVEXDecomEntryUpdated");
   }
   std::unique_ptr<NORVEXUpdateCookie> cookie(static_cast<NORVEXUpdateCookie*>(cookieArg));
   if (status == ULK_EXISTS && cookie->retryCount < kMaxRetries && entry != nullptr) {
      cookie->context->GetLogger()->Log(4, "Receiving status: %1, schedule retry %2", ULK_ReturnStatusToString(status),
                                        cookie->retryCount);
      // The directory's copy of the entry is only valid during this callback.
      const std::uint32_t size = length >= NORVEX_HEADER_SIZE ? length : NORVEX_HEADER_SIZE + entry->length;
      auto copy = std::make_shared<NorvexEntryBuffer>(size);
      std::memcpy(copy->Header(), entry, size);
      // The timer owns the cookie until it runs; a timer cancelled at shutdown drops it.
      auto held = std::make_shared<std::unique_ptr<NORVEXUpdateCookie>>(std::move(cookie));
      Halvek::Ref<Halvek::System::ScheduledItem> item;
      try {
         Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper(
            [copy, held] { RetryDecomEntryUpdate(copy, std::move(*held)); }, kRetryDelayUs, item);
         return 0;
      } catch (const Halvek::Exception& e) {
         cookie = std::move(*held);
         // Without a pool (shutting down) there is no retry; the writer must not wait forever.
         cookie->context->GetLogger()->Log(3, "Failed to schedule retry: %1", e.GetMessage());
      }
   }
   cookie->context->Wake(status);
   return 0;
}

} // namespace Nerra
