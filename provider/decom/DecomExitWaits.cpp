// At exit nothing may wait on the directory without a time-out: the answer might come hours
// later, or never once the pool is shut down. A running decommission then stops where it is,
// and its task learns that the service is stopping before the host-daemon connection closes.
#include "QuarnSystemUlkProvider.h"

#include "halvek/Clock.h"

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

void QuarnSystemUlkProvider::EndWaitsForExit() {
   _directoryWaitsEnded.store(true);
   NORVEXContext::EndWaitsOf(this);
   {
      // Under the pause's mutex: a pause either sees the end before it waits or is woken.
      AutoLock<Mutex> lock(*_exitPauseMutex);
      _exitPauseCondition->Broadcast();
   }
   std::unique_lock<std::mutex> lock(_maintenanceWorkMutex);
   _maintenanceWorkEnded.wait(lock, [this] { return _maintenanceWorkRunning == 0; });
}

bool QuarnSystemUlkProvider::PauseUnlessWaitsEnd(std::int64_t micros) {
   AutoLock<Mutex> lock(*_exitPauseMutex);
   const std::int64_t deadline = Halvek::System::GetMonotonicTimeUs() + micros;
   while (!DirectoryWaitsEnded()) {
      const std::int64_t left = deadline - Halvek::System::GetMonotonicTimeUs();
      if (left <= 0) {
         return true;
      }
      _exitPauseCondition->TimedWait(*_exitPauseMutex, left);
   }
   return false;
}

QuarnSystemUlkProvider::MaintenanceWorkScope::MaintenanceWorkScope(QuarnSystemUlkProvider& provider)
   : _provider(provider) {
   std::lock_guard<std::mutex> lock(_provider._maintenanceWorkMutex);
   ++_provider._maintenanceWorkRunning;
}

QuarnSystemUlkProvider::MaintenanceWorkScope::~MaintenanceWorkScope() {
   std::lock_guard<std::mutex> lock(_provider._maintenanceWorkMutex);
   if (--_provider._maintenanceWorkRunning == 0) {
      _provider._maintenanceWorkEnded.notify_all();
   }
}

} // namespace Nerra
