// What the module's start-up made process-wide, dropped again, so that the next start-up in this
// process runs as the first did: for fixtures that start the interpreter per test.
#pragma once

#include "ModuleState.h"
#include "MoskConnection.h"
#include "ObjectServicesReset.h"
#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "TaskMonitor.h"
#include "halvek/Application.h"
#include "pynarwen/PyMoManager.h"

namespace QuarnTest {

// Call it after Py_FinalizeEx.
inline void ResetModuleProcessState() {
   // A failed import registered no exit cleanup: the application it made is still up.
   if (Halvek::Service::IsAppInitialized()) {
      Halvek::Service::ShutdownApp();
   }
   if (Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider = Nerra::QuarnSystemUlkProvider::GetInstance()) {
      provider->ResetForTest();
   }
   // The manager points into the provider: it goes first.
   Quarnsvc::QuarnManagerImpl::ResetForTest();
   Quarn::PyQuarnMOProviderUtil::ResetModuleStateForTest();
   Nerra::QuarnSystemUlkProvider::SetInstance(nullptr);
   QuarnMgmt::MoskConnection::ResetForTest();
   Quarn::PyQuarnMOProviderUtil::TaskMonResetForTest();
   PyNarwen::PyMoManager::Instance()->ResetForTest();
   ResetObjectServices();
}

} // namespace QuarnTest
