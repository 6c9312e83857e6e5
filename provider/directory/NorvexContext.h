// Turns one asynchronous directory call into a blocking one: the caller marks the context
// pending, starts the call and waits; the directory's callback wakes it with the outcome.
#pragma once

#include "halvek/Condition.h"
#include "halvek/Logger.h"
#include "halvek/Mutex.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <cstdint>
#include <functional>

namespace Nerra {

class QuarnSystemUlkProvider;

class NORVEXContext : public Halvek::ObjectImpl {
public:
   NORVEXContext(Halvek::Service::Logger* logger, QuarnSystemUlkProvider* provider);
   ~NORVEXContext() override;

   void Reset();
   // 0xbad00da ("Operation already in progress") while another call is pending; the
   // shutting-down status once the provider's waits have ended, so no new call starts.
   std::int32_t SetPending();
   void ClearPending();
   // Blocks while pending; returns the status the wake left, or the shutting-down status when
   // the provider's waits end first.
   std::int32_t Wait();
   void Wake(std::int32_t status);

   // Ends every wait of the provider's contexts, now and later (the process is ending). The
   // provider's DirectoryWaitsEnded() must already answer true.
   static void EndWaitsOf(const QuarnSystemUlkProvider* provider);
   // Whether the provider's waits have ended (a flag of the provider's, set once): nothing new
   // may be written then.
   bool WaitsEnded() const;
   // Runs `write` unless the waits have ended, atomically with respect to their end (the
   // provider's WriteUnlessWaitsEnded); false when it did not run.
   bool WriteUnlessWaitsEnded(const std::function<void()>& write) const;

   QuarnSystemUlkProvider* GetProvider() const { return _provider; }
   Halvek::Service::Logger* GetLogger() const { return _logger.GetPtr(); }

private:
   Halvek::Ref<Halvek::System::Mutex> _mutex;
   Halvek::Ref<Halvek::System::Condition> _condition;
   std::int32_t _pending = 0;
   std::int32_t _status = 0;
   Halvek::Ref<Halvek::Service::Logger> _logger;
   QuarnSystemUlkProvider* _provider;  // not owned: handed to the subscription callback
};

// The cookie of one entry write: how often it was retried, and whom to wake. Made with new;
// the write's final answer deletes it.
struct NORVEXUpdateCookie {
   std::uint32_t retryCount = 0;
   Halvek::Ref<NORVEXContext> context;
};

} // namespace Nerra
