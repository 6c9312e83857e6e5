// What interpreter exit releases: the object "quarnSystemEx", the idle-monitor timer, the
// directory waits of running work, the directory subscriptions, the host-daemon connection, the
// storage-object library and, when this module made it, the application.
#include "ModuleLifecycle.h"
#include "ModuleState.h"

#include "MoskConnection.h"
#include "halvek/Application.h"
#include "halvek/ForkedChild.h"
#include "kestan/Kestan.h"

namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

// The pool is asked whether it is shutting down; a pool that is may not be used for the
// disconnect's call.
bool MayDisconnect() {
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   return app != nullptr && !app->GetThreadPool()->IsShutdown();
}

} // namespace

void ProviderModuleCleanup() {
   // What the parent started is its own: ending it here would wait on locks that the parent's
   // threads held at the fork, and the child started nothing, as it was refused every call.
   if (Halvek::System::InheritedOtherThreads()) {
      return;
   }
   Halvek::Ref<QuarnSystemExImpl> object = quarnSystemExObject;
   quarnSystemExObject = nullptr;
   object = nullptr;

   if (idleMonitorLock) {
      Halvek::System::AutoLock<Halvek::System::Mutex> guard(idleMonitorLock.GetPtr());
      if (idleMonitorItem) {
         idleMonitorItem->Cancel();
         idleMonitorItem = nullptr;
      }
      goingDown.store(true);
   } else {
      goingDown.store(true);
   }

   if (quarnSystemProvider) {
      // A wait on the directory without a time-out would hold the exit up for good; the tasks of
      // the work it ends get their reports while the connection is still open.
      quarnSystemProvider->EndWaitsForExit();
      // The directory library's threads are not the application's: without this, a callback
      // could enter the provider while the process's exit handlers destroy what it uses.
      quarnSystemProvider->EndDirectoryCallbacksForExit();
   }

   if (MayDisconnect()) {
      // Exit reports nothing; a connection that cannot be made has nothing to close.
      try {
         QuarnMgmt::MoskConnection::GetInstance()->Disconnect();
      } catch (...) {
      }
   }

   // Cleared so that a second run of the cleanup closes nothing more.
   if (kestanInitialized) {
      Kestan_Exit();
      kestanInitialized = false;
   }

   if (appInitializedHere) {
      Halvek::Service::Application* app = Halvek::Service::GetApp();
      if (app != nullptr) {
         Halvek::Ref<Halvek::System::ThreadPool> pool = app->GetThreadPool();
         pool->Shutdown();
         app->Shutdown();
      }
      appInitializedHere = false;
   }
}
