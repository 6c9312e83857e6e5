// At exit nothing may wait on the directory without a time-out: the answer might come hours
// later, or never once the pool is shut down. A running decommission then stops where it is,
// and its task learns that the service is stopping before the host-daemon connection closes.
#include "QuarnSystemUlkProvider.h"

#include "OnScopeExit.h"
#include "PoolBlockingScope.h"
#include "halvek/Application.h"
#include "halvek/Clock.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <vector>

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

class QuarnSystemUlkProvider::MaintenanceWorkScope {
public:
   MaintenanceWorkScope(QuarnSystemUlkProvider* provider, const Task& task) : _provider(provider) {
      AutoLock<Mutex> lock(*_provider->_exitMutex);
      _held = _provider->_maintenanceWorkTasks.insert(_provider->_maintenanceWorkTasks.end(), task);
   }
   ~MaintenanceWorkScope() {
      AutoLock<Mutex> lock(*_provider->_exitMutex);
      _provider->_maintenanceWorkTasks.erase(_held);
      _provider->_exitCondition->Broadcast();
   }
   MaintenanceWorkScope(const MaintenanceWorkScope&) = delete;
   MaintenanceWorkScope& operator=(const MaintenanceWorkScope&) = delete;

private:
   Halvek::Ref<QuarnSystemUlkProvider> _provider;
   std::list<Task>::iterator _held;
};

QuarnSystemProvider::MaintenanceWorkHold QuarnSystemUlkProvider::HoldMaintenanceWork(const Task& task) {
   return std::make_shared<const MaintenanceWorkScope>(this, task);
}

bool QuarnSystemUlkProvider::MaintenanceWorkHeld() {
   AutoLock<Mutex> lock(*_exitMutex);
   return !_maintenanceWorkTasks.empty();
}

bool QuarnSystemUlkProvider::WriteUnlessWaitsEnded(const std::function<void()>& write) {
   {
      AutoLock<Mutex> lock(*_exitMutex);
      if (DirectoryWaitsEnded()) {
         return false;
      }
      ++_writesStarting;
   }
   OnScopeExit started([this] {
      AutoLock<Mutex> lock(*_exitMutex);
      if (--_writesStarting == 0) {
         _exitCondition->Broadcast();
      }
   });
   write();
   return true;
}

bool QuarnSystemUlkProvider::WaitForExitUntil(std::int64_t deadlineUs, const std::function<bool()>& done) {
   while (!done()) {
      const std::int64_t left = deadlineUs - Halvek::System::GetMonotonicTimeUs();
      if (left <= 0) {
         return false;
      }
      _exitCondition->TimedWait(*_exitMutex, left);
   }
   return true;
}

void QuarnSystemUlkProvider::EndHeldTasksForExit() {
   std::vector<Task> tasks;
   {
      AutoLock<Mutex> lock(*_exitMutex);
      tasks.assign(_maintenanceWorkTasks.begin(), _maintenanceWorkTasks.end());
   }
   _logger->Log(3, "Maintenance work still held after %1 seconds of the exit; its tasks end as the service stops",
                kExitWaitBoundUs / 1000000);
   Halvek::Ref<Brask::MethodFault> fault;
   MakeDecomFault(ULK_SHUTTING_DOWN, fault);
   for (const Task& task : tasks) {
      // One task that cannot be reported (no connection to the host daemon) must not keep the
      // rest of the exit from running.
      try {
         task->EndReportsWithError(fault.GetPtr());
      } catch (const Halvek::Exception& e) {
         _logger->Log(3, "Failed to end task %1 as the service stops: %2", task->GetTaskMoId(), e.GetMessage());
      }
   }
}

void QuarnSystemUlkProvider::EndWaitsForExit() {
   const std::int64_t deadline = Halvek::System::GetMonotonicTimeUs() + kExitWaitBoundUs;
   {
      AutoLock<Mutex> lock(*_exitMutex);
      // Under the mutex: a pause either sees the end before it waits or is woken, and a write
      // either passed its check before, and is waited for here, or never starts.
      _directoryWaitsEnded.store(true);
      _exitCondition->Broadcast();
      if (_writesStarting != 0) {
         _logger->Log(5, "Waiting for %1 writes being started before the waits end", _writesStarting);
      }
      WaitForExitUntil(deadline, [this] { return _writesStarting == 0; });
   }
   NORVEXContext::EndWaitsOf(this);
   // A wait for an entry the object manager has not written yet (a capacity update's) would hold
   // its thread, and the pool's shutdown, for its whole time-out.
   NORVEX_EndWaits();
   // A manual pool runs work only on the thread that drives it, this one at exit: the held items
   // run here, as a pool's threads would run them.
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   Halvek::System::ThreadPool* pool = app != nullptr ? app->GetThreadPool() : nullptr;
   if (pool != nullptr && pool->IsManual()) {
      while (MaintenanceWorkHeld() && pool->RunPending() > 0) {
      }
   }
   bool ended = false;
   {
      AutoLock<Mutex> lock(*_exitMutex);
      ended = WaitForExitUntil(deadline, [this] { return _maintenanceWorkTasks.empty(); });
   }
   if (!ended) {
      EndHeldTasksForExit();
   }
}

bool QuarnSystemUlkProvider::PauseUnlessWaitsEnd(std::int64_t micros) {
   PoolBlockingScope blocking;
   AutoLock<Mutex> lock(*_exitMutex);
   const std::int64_t deadline = Halvek::System::GetMonotonicTimeUs() + micros;
   return !WaitForExitUntil(deadline, [this] { return DirectoryWaitsEnded(); });
}

} // namespace Nerra
