// At exit nothing may wait on the directory without a time-out: the answer might come hours
// later, or never once the pool is shut down. A running decommission then stops where it is,
// and its task learns that the service is stopping before the host-daemon connection closes.
#include "QuarnSystemUlkProvider.h"

#include "halvek/Application.h"
#include "halvek/Clock.h"

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

class QuarnSystemUlkProvider::MaintenanceWorkScope {
public:
   explicit MaintenanceWorkScope(QuarnSystemUlkProvider* provider) : _provider(provider) {
      std::lock_guard<std::mutex> lock(_provider->_maintenanceWorkMutex);
      ++_provider->_maintenanceWorkRunning;
   }
   ~MaintenanceWorkScope() {
      std::lock_guard<std::mutex> lock(_provider->_maintenanceWorkMutex);
      if (--_provider->_maintenanceWorkRunning == 0) {
         _provider->_maintenanceWorkEnded.notify_all();
      }
   }
   MaintenanceWorkScope(const MaintenanceWorkScope&) = delete;
   MaintenanceWorkScope& operator=(const MaintenanceWorkScope&) = delete;

private:
   Halvek::Ref<QuarnSystemUlkProvider> _provider;
};

QuarnSystemProvider::MaintenanceWorkHold QuarnSystemUlkProvider::HoldMaintenanceWork() {
   return std::make_shared<const MaintenanceWorkScope>(this);
}

bool QuarnSystemUlkProvider::MaintenanceWorkHeld() {
   std::lock_guard<std::mutex> lock(_maintenanceWorkMutex);
   return _maintenanceWorkRunning != 0;
}

void QuarnSystemUlkProvider::EndWaitsForExit() {
   _directoryWaitsEnded.store(true);
   NORVEXContext::EndWaitsOf(this);
   {
      // Under the pause's mutex: a pause either sees the end before it waits or is woken.
      AutoLock<Mutex> lock(*_exitPauseMutex);
      _exitPauseCondition->Broadcast();
   }
   // A manual pool runs work only on the thread that drives it, this one at exit: the held items
   // run here, as a pool's threads would run them.
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   Halvek::System::ThreadPool* pool = app != nullptr ? app->GetThreadPool() : nullptr;
   if (pool != nullptr && pool->IsManual()) {
      while (MaintenanceWorkHeld() && pool->RunPending() > 0) {
      }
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

} // namespace Nerra
