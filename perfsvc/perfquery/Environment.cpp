#include "Environment.h"

#include "ModuleState.h"

#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/Exception.h"
#include "halvek/ForkedChild.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/PyNarwen.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <ctime>

namespace QuarnPerfQuery {

namespace {

// Written only with the interpreter lock held.
bool gEnvironmentReady = false;
// The application this module made still needs the bridge.
bool gBridgePending = false;

constexpr const char* kBridgeFailure = "Failed to init PyNarwenLib";

// The application this module made goes with the interpreter: its pool threads must not run
// module work while the process's exit handlers destroy what that work uses. Registered before
// any later module's cleanup, so it runs after them (the last registered runs first).
void ShutDownOwnApplication() {
   if (Halvek::System::InheritedOtherThreads()) {
      return;  // the parent's application, which the child neither used nor may end
   }
   Halvek::Service::ShutdownApp();
}

} // namespace

int SetupEnvironment() {
   if (gEnvironmentReady) {
      return 0;
   }
   Halvek::Service::Logger* logger = ModuleLogger();
   try {
      logger->Log(6, "Init logger");
      if (!Halvek::Service::IsAppInitialized()) {
         Halvek::Service::SetLoggerIdentifier("QuarnPerfQuery");
         Halvek::Service::SetAppInfo("QuarnPerfQuery", "6.7", 1, 0);
         {
            Halvek::Ref<Halvek::Service::Config> config = Halvek::Service::CreateScratchConfig();
            Halvek::Service::InitApp(config.GetPtr());
         }
         if (Py_AtExit(ShutDownOwnApplication) != 0) {
            logger->Log(3, "Failed to register cleanup function for QuarnPerfQuery!");
         }
         Halvek::System::InstallErrorHandlers();
         gBridgePending = true;
      } else if (!gBridgePending) {
         logger->Log(6, "Halvek lib has been initialized");
      }
      if (gBridgePending) {
         if (!PyNarwenLib_Init()) {
            PyErr_SetString(PyExc_RuntimeError, kBridgeFailure);
            logger->Log(3, kBridgeFailure);
            return -1;
         }
         gBridgePending = false;
         logger->Log(6, "Halvek lib was initialized");
      }
      std::srand(static_cast<unsigned>(std::time(nullptr)));
   } catch (const std::exception& e) {
      logger->Log(3, "Failed to init halvek lib because: %1", e.what());
      return -1;
   } catch (const PyNarwen::ThreadEnd&) {
      throw;
   } catch (...) {
      logger->Log(3, "Failed to init with unknown error");
      return -1;
   }
   gEnvironmentReady = true;
   return 0;
}

bool EnsureEnvironment() {
   if (SetupEnvironment() == 0) {
      return true;
   }
   PyErr_SetString(PyExc_RuntimeError, "Failed to init env for quarn perf query.");
   return false;
}

} // namespace QuarnPerfQuery
