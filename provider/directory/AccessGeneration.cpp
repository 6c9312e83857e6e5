// Access-generation updates: they come in bursts, so the host daemon hears of at most one per
// period; those held back are counted and posted together one second after the period ends.
#include "QuarnSystemUlkProvider.h"

#include "PyQuarnCommonUtil.h"
#include "RuntimeInfoNotification.h"
#include "halvek/Clock.h"
#include "halvek/Exception.h"

#include <limits>
#include <typeinfo>

namespace Nerra {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
const char kPeriodOptionKey[] = "QUARN.AccessUpdatePeriod";

} // namespace

void QuarnSystemUlkProvider::PostAccessGenerationUpdate() { PostAccessGeneration(false); }

void QuarnSystemUlkProvider::PostAccessGeneration(bool timerTick) {
   bool post = false;
   {
      Halvek::System::AutoLock<Halvek::System::Mutex> guard(*_accessGenLock);
      const std::int64_t now = Halvek::System::GetMonotonicTimeUs();
      const std::int64_t elapsed = now - _accessGenLastPost;
      const std::int64_t period = static_cast<std::int64_t>(_accessUpdatePeriod) * kMicrosPerSecond;
      if (elapsed > period) {
         ++_accessGenNo;
         _logger->Log(5, "Posting QUARN access generation update (genNo: '%1', batched: %2)", _accessGenNo,
                      _accessGenBatched);
         _accessGenLastPost = now;
         _accessGenBatched = 0;
         post = true;
      } else if (timerTick ? _accessGenBatched > 0 : ++_accessGenBatched == 1) {
         // The first update held back arms the timer; a tick that finds the period not over
         // (it was made longer meanwhile) arms it again for the rest, so the batch still goes out.
         Halvek::Ref<QuarnSystemUlkProvider> self(this);
         Halvek::Ref<Halvek::System::ScheduledItem> unkept;
         Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self] { self->AccessGenerationTimerFired(); },
                                                        period + kMicrosPerSecond - elapsed, unkept);
      }
   }
   // Queued after the access-generation lock is released: no two of the provider's inner
   // locks are held at once.
   if (post) {
      QueueMoskNotification(kRuntimeInfoTag, RuntimeInfoNotification("runtime.quarnRuntimeInfo.accessGenNo", false));
   }
}

void QuarnSystemUlkProvider::AccessGenerationTimerFired() {
   _logger->Log(5, "Timer fired: posting access generation update");
   PostAccessGeneration(true);
}

void QuarnSystemUlkProvider::GetAccessUpdatePeriodOption(void*, Halvek::Ref<Ostra::Option::OptionValue>& option) {
   std::int64_t period = 0;
   {
      Halvek::System::AutoLock<Halvek::System::Mutex> guard(*_accessGenLock);
      period = _accessUpdatePeriod;
   }
   Halvek::Ref<Ostra::Option::OptionValue> made = new Ostra::Option::OptionValue();
   made->key = kPeriodOptionKey;
   made->value = new Brask::Primitive<std::int64_t>(period);
   option = made;
}

void QuarnSystemUlkProvider::SetAccessUpdatePeriodOption(void*, Ostra::Option::OptionValue* option) {
   if (option == nullptr || !option->value) {
      Brask::ThrowInvalidArgument(kPeriodOptionKey);
   }
   const auto* primitive = Brask::Narrow<Brask::Primitive<std::int64_t>>(option->value.GetPtr());
   const std::int64_t value = primitive->GetValue();
   // Cutting a larger value to 32 bits could make a huge period short.
   if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      Brask::ThrowInvalidArgument(kPeriodOptionKey);
   }
   Halvek::System::AutoLock<Halvek::System::Mutex> guard(*_accessGenLock);
   _accessUpdatePeriod = static_cast<std::int32_t>(value);
}

} // namespace Nerra
