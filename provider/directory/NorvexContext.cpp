/*
 * Parks a thread until a directory callback delivers a status, one operation per context at a
 * time. SetPending raises the mark before the call is started, Wait sleeps while it stands, and
 * Wake stores the status, drops the mark and signals; an answer that arrives before Wait is
 * therefore still found. Mark and status are guarded by the context's mutex. A process-wide list
 * of contexts lets EndWaitsOf reach the waiters of one provider.
 */
#include "NorvexContext.h"

#include "PoolBlockingScope.h"
#include "QuarnSystemUlkProvider.h"
#include "halvek/SystemFactory.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

namespace {

// The live contexts, so that the end of the waits reaches each waiter.
struct LiveContexts {
   std::mutex mutex;
   std::vector<NORVEXContext*> contexts;
};

LiveContexts& TheLiveContexts() {
   static LiveContexts* live = new LiveContexts();  // contexts may outlive static destruction
   return *live;
}

} // namespace

NORVEXContext::NORVEXContext(Halvek::Service::Logger* logger, QuarnSystemUlkProvider* provider)
   : _mutex(Halvek::System::GetSystemFactory()->CreateMutex()),
     _condition(Halvek::System::GetSystemFactory()->CreateCondition()),
     _logger(logger),
     _provider(provider) {
   // Listed last, once mutex and condition exist: EndWaitsOf may use the context as soon as it is
   // in the list.
   LiveContexts& live = TheLiveContexts();
   std::lock_guard<std::mutex> guard(live.mutex);
   live.contexts.push_back(this);
}

NORVEXContext::~NORVEXContext() {
   LiveContexts& live = TheLiveContexts();
   std::lock_guard<std::mutex> guard(live.mutex);
   live.contexts.erase(std::remove(live.contexts.begin(), live.contexts.end(), this), live.contexts.end());
}

void NORVEXContext::EndWaitsOf(const QuarnSystemUlkProvider* provider) {
   LiveContexts& live = TheLiveContexts();
   // Held for the whole loop, so no context can be destroyed while it is visited. The order is
   // list first, then context: taking the list's lock while holding a context's mutex could
   // deadlock.
   std::lock_guard<std::mutex> guard(live.mutex);
   for (NORVEXContext* context : live.contexts) {
      if (context->_provider == provider) {
         // Under the context's mutex: a waiter either sees the end before it waits or is woken.
         AutoLock<Mutex> lock(*context->_mutex);
         context->_condition->Broadcast();
      }
   }
}

bool NORVEXContext::WaitsEnded() const {
   return _provider != nullptr && _provider->DirectoryWaitsEnded();
}

bool NORVEXContext::WriteUnlessWaitsEnded(const std::function<void()>& write) const {
   if (_provider == nullptr) {
      write();
      return true;
   }
   return _provider->WriteUnlessWaitsEnded(write);
}

void NORVEXContext::Reset() {
   AutoLock<Mutex> lock(*_mutex);
   _pending = 0;
   _status = 0;
}

std::int32_t NORVEXContext::SetPending() {
   AutoLock<Mutex> lock(*_mutex);
   if (WaitsEnded()) {
      return ULK_SHUTTING_DOWN;
   }
   if (_pending != 0) {
      _logger->Log(3, "Another NORVEX operation is already pending");
      return ULK_BUSY_IN_PROGRESS;
   }
   _pending = 1;
   return 0;
}

void NORVEXContext::ClearPending() {
   // Sends no signal, so a thread already sleeping in Wait would not notice.
   AutoLock<Mutex> lock(*_mutex);
   _pending = 0;
}

std::int32_t NORVEXContext::Wait() {
   PoolBlockingScope blocking;
   AutoLock<Mutex> lock(*_mutex);
   // Each wake-up checks both conditions again, since a broadcast or a spurious wake-up does not
   // mean that the answer came.
   while (_pending != 0) {
      if (WaitsEnded()) {
         // The callback may still come; it then finds no waiter.
         _pending = 0;
         return ULK_SHUTTING_DOWN;
      }
      _condition->Wait(*_mutex);
   }
   return _status;
}

void NORVEXContext::Wake(std::int32_t status) {
   AutoLock<Mutex> lock(*_mutex);
   // An answer after the wait was given up is dropped here and leaves the stored status alone.
   if (_pending == 0) {
      _logger->Log(5, "No waiters");
      return;
   }
   _logger->Log(5, "Waking up waiter. status: %1", ULK_ReturnStatusToString(status));
   _status = status;
   _pending = 0;
   _condition->Signal();
}

} // namespace Nerra
