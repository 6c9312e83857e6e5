// Blocking writes of decommission entries: the directory answers "Already exists" while it is
// still busy with an earlier version, so such answers are retried every 3 s, at most 10 times.
#include "QuarnSystemUlkProvider.h"

#include "PyQuarnCommonUtil.h"
#include "halvek/LogContext.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Nerra {

namespace {

constexpr std::int32_t kAlreadyExists = 0x0bad0005;
constexpr std::uint32_t kMaxRetries = 10;
constexpr std::int64_t kRetryDelayUs = 3000000;

// Whole words, so that the copy is aligned like a header.
using EntryCopy = std::vector<std::uint64_t>;

void RetryDecomEntryUpdate(const std::shared_ptr<EntryCopy>& entry, NORVEXUpdateCookie* cookie) {
   ++cookie->retryCount;
   auto* header = reinterpret_cast<NORVEX_EntryHeader*>(entry->data());
   const NORVEX_Status status =
      NORVEX_UpdateEntry(header, &QuarnSystemUlkProvider::NORVEXDecomEntryUpdated, cookie);
   if (status != NORVEX_OK) {
      cookie->context->GetLogger()->Log(3, "Failed to call update entry in retry: %1", ULK_ReturnStatusToString(status));
      cookie->context->Wake(status);
   }
}

} // namespace

std::int32_t QuarnSystemUlkProvider::NORVEXUpdateEntry(NORVEX_EntryHeader* entry, NORVEX_EntryCallback callback,
                                                       NORVEXContext* context) {
   std::int32_t status = context->SetPending();
   if (status != 0) {
      _logger->Log(3, "Cannot set pending for norvexCtx: %1", ULK_ReturnStatusToString(status));
      return status;
   }
   // Lives until the wait ends: every callback and retry comes before the wake.
   NORVEXUpdateCookie cookie;
   cookie.context = context;
   status = NORVEX_UpdateEntry(entry, callback, &cookie);
   if (status != NORVEX_OK) {
      _logger->Log(3, "Failed to call update entry: %1", ULK_ReturnStatusToString(status));
      context->ClearPending();
      return status;
   }
   return context->Wait();
}

int QuarnSystemUlkProvider::NORVEXDecomEntryUpdated(void* cookieArg, const NORVEX_EntryHeader* entry,
                                                    std::uint32_t length, NORVEX_Status status) {
   if (Halvek::Service::GetOpId().empty()) {
      Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, "NORVEXDecomEntryUpdated");
   }
   auto* cookie = static_cast<NORVEXUpdateCookie*>(cookieArg);
   if (status == kAlreadyExists && cookie->retryCount < kMaxRetries && entry != nullptr) {
      cookie->context->GetLogger()->Log(4, "Receiving status: %1, schedule retry %2", ULK_ReturnStatusToString(status),
                                        cookie->retryCount);
      // The directory's copy of the entry is only valid during this callback.
      const std::uint32_t size = length >= NORVEX_HEADER_SIZE ? length : NORVEX_HEADER_SIZE + entry->length;
      auto copy = std::make_shared<EntryCopy>((size + 7) / 8);
      std::memcpy(copy->data(), entry, size);
      Halvek::Ref<Halvek::System::ScheduledItem> item;
      Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([copy, cookie] { RetryDecomEntryUpdate(copy, cookie); },
                                                     kRetryDelayUs, item);
      return 0;
   }
   cookie->context->Wake(status);
   return 0;
}

} // namespace Nerra
