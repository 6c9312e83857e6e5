// At exit nothing may wait on the directory without a time-out: the answer might come hours
// later, or never once the pool is shut down. A running decommission then stops where it is,
// and its task learns that the service is stopping before the host-daemon connection closes.
#include "QuarnSystemUlkProvider.h"

namespace Nerra {

void QuarnSystemUlkProvider::EndWaitsForExit() {
   _directoryWaitsEnded.store(true);
   NORVEXContext::EndWaitsOf(this);
   std::unique_lock<std::mutex> lock(_maintenanceWorkMutex);
   _maintenanceWorkEnded.wait(lock, [this] { return _maintenanceWorkRunning == 0; });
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
