// Module start-up: the application and its logging, daemon mode, the storage-object library,
// the provider, the object services' logger and the object "quarnSystemEx", the task-cancel
// interception, the idle monitor, then the exit cleanup.
#include "CancelTaskInterceptor.h"
#include "IdleMonitor.h"
#include "MethodTable.h"
#include "ModuleLifecycle.h"
#include "ModuleState.h"
#include "ObjectServiceOverrides.h"
#include "PyNorvexUtil.h"

#include "LogContextScope.h"
#include "QuarnObjectStateMonitor.h"
#include "QuarnSystemUlkProvider.h"
#include "TaskMonitor.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/ForkedChild.h"
#include "halvek/Logger.h"
#include "halvek/SystemFactory.h"
#include "kestan/Kestan.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/ModuleCall.h"
#include "pynarwen/PyNarwen.h"
#include "halvek/Exception.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include <string>

namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

const char* const kConfigFilePath = "/etc/corvane/quarn/quarnmgmt-config.xml";
const char* const kDaemonMainFile = "quarnperfsvc.py";
const int kBuildNumber = 1;

PyModuleDef gModuleDef = {
   PyModuleDef_HEAD_INIT, "PyQuarnMOProvider", nullptr, -1, gProviderMethods, nullptr, nullptr, nullptr, nullptr,
};

void CreateApplicationIfNone() {
   if (Halvek::Service::IsAppInitialized()) {
      return;
   }
   Halvek::Ref<Halvek::Service::Config> config = Halvek::Service::CreateScratchConfig();
   config->SetString("log/directory", "/var/log/");
   config->SetString("log/name", "quarnmgmt-tools");
   config->SetBool("log/outputToFiles", true);
   config->SetBool("log/compressOnRoll", true);
   config->SetBool("log/outputToSyslog", false);
   config->SetBool("log/outputToConsole", false);
   config->SetInt("log/maxFileSize", 524288);
   config->SetInt("log/maxFileNum", 5);
   Halvek::Ref<Halvek::Service::Config> fileConfig = Halvek::Service::CreateXmlFileConfig(kConfigFilePath);
   config->Merge(*fileConfig);
   Halvek::Service::SetAppInfo("PyQuarnMOProvider", "0.1", kBuildNumber);
   Halvek::Service::InitApp(config.GetPtr());
   appInitializedHere = true;
   Halvek::System::InstallErrorHandlers();
}

// Daemon mode: Python's __main__ comes from the daemon's main file.
void DecideDaemonMode() {
   PyObject* main = PyDict_GetItemString(PyImport_GetModuleDict(), "__main__");
   if (main == nullptr) {
      return;
   }
   PyObject* fileName = PyModule_GetFilenameObject(main);
   if (fileName == nullptr) {
      PyErr_Clear();
      return;
   }
   const char* text = PyUnicode_AsUTF8(fileName);
   if (text == nullptr) {
      PyErr_Clear();
   } else {
      quarnSystemLogger->Log(5, "__main__ is from %1", text);
      isMgmtDaemon = std::string(text).find(kDaemonMainFile) != std::string::npos;
   }
   Py_DECREF(fileName);
}

void ReadModuleConfig() {
   Halvek::Ref<Halvek::Service::Config> section =
      Halvek::Service::GetApp()->GetConfig()->GetSection("PyQuarnMOProvider");
   if (!section) {
      return;
   }
   quarnAccessUpdateTime = section->GetIntOr("quarnSystem/quarnAccessUpdateTime", 60);
   quarnSystemLogger->Log(5, "Loaded config, quarnAccessUpdateTime:%1", quarnAccessUpdateTime);
}

// A later import (after a failed one) keeps the library it already opened: exit closes it once.
void InitializeKestan() {
   if (kestanInitialized) {
      return;
   }
   if (KESTAN_FAILED(Kestan_Init())) {
      quarnSystemLogger->Log(3, "Failed to initialize kestan!");
   } else {
      kestanInitialized = true;
   }
}

// Throws what the provider's creation throws.
void CreateProvider() {
   if (!quarnSystemProvider) {
      Halvek::Ref<Nerra::QuarnSystemUlkProvider> made;
      Nerra::CreateQuarnSystemUlkProvider(quarnSystemLogger.GetPtr(), quarnAccessUpdateTime, isMgmtDaemon, made);
      quarnSystemProvider = made;
      if (isMgmtDaemon) {
         Nerra::ScheduleProviderInit(made);
      }
   }
}

// True when the object was made now: its overrides and the monitor's start go with it.
bool CreateQuarnSystemExObject() {
   if (quarnSystemExObject) {
      return false;
   }
   quarnSystemExObject = new QuarnSystemExImpl("quarnSystemEx");
   if (isMgmtDaemon) {
      RegisterObjectServiceOverrides(quarnSystemExObject.GetPtr());
   }
   return true;
}

void StartObjectStateMonitor() {
   try {
      QuarnObjectStateMonitor::GetInstance()->Init();
   } catch (const Halvek::Exception& e) {
      quarnSystemLogger->Log(3, "Failed to start the object-state monitor: %1", e.GetMessage());
   }
}

// Every step after the module object; false with the Python error set when the import fails.
bool InitializeModuleState() {
   CreateApplicationIfNone();
   if (!quarnSystemLogger) {
      Halvek::Service::UseFastLogPath();
      quarnSystemLogger = Halvek::Service::Logger::CreateLogger(Halvek::Service::Logger::sDefaultLogger, "QuarnSystem");
   }
   DecideDaemonMode();
   ReadModuleConfig();
   LogContextScope opIdScope(Halvek::Service::kOpIdKey, "Main");
   if (!UlkCtl::Quarn::QuarnUtil::InitLibLogger(Halvek::Service::GetBaseLogFunction(), 125)) {
      quarnSystemLogger->Log(4, "Log facility for library initialization failed!");
   }
   if (!idleMonitorLock) {
      idleMonitorLock = Halvek::System::GetSystemFactory()->CreateMutex();
   }
   if (isMgmtDaemon) {
      TaskMonInit();
   }
   if (!PyNarwenLib_Init()) {
      quarnSystemLogger->Log(3, "Failed to initialize PyNarwen library!");
   }
   if (isMgmtDaemon) {
      InitializeKestan();
   }
   try {
      CreateProvider();
      Quarn::PyNorvexUtil::SetLogger(quarnSystemLogger.GetPtr());
      if (CreateQuarnSystemExObject() && isMgmtDaemon) {
         StartObjectStateMonitor();
      }
      if (isMgmtDaemon) {
         RegisterCancelTaskInterceptor();
      }
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      PyErr_SetString(PyExc_RuntimeError, ("QuarnCtlException: " + e.GetDetailedMessage()).c_str());
      return false;
   } catch (const Halvek::Exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.GetMessage().c_str());
      return false;
   }
   goingDown.store(false);
   ScheduleIdleMonitor();
   if (Py_AtExit(ProviderModuleCleanup) != 0) {
      quarnSystemLogger->Log(3, "Failed to register cleanup function for PyQuarnMOProvider!");
   }
   return true;
}

} // namespace

PyObject* StartProviderModule() {
   // The start would use the application, directory and host daemon of a parent whose threads may
   // have held their locks at the fork.
   if (Halvek::System::InheritedOtherThreads()) {
      PyNarwen::RaiseForkedChildRefusal();
      return nullptr;
   }
   PyObject* module = PyModule_Create2(&gModuleDef, 1013);
   if (module == nullptr) {
      return nullptr;
   }
   bool initialized = false;
   // Nothing native may leave the import: any other failure also becomes a failed import.
   try {
      initialized = InitializeModuleState();
   } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
   } catch (const PyNarwen::ThreadEnd&) {
      throw;
   } catch (...) {
      PyErr_SetString(PyExc_RuntimeError, "PyQuarnMOProvider start-up failed");
   }
   if (!initialized) {
      Py_DECREF(module);
      return nullptr;
   }
   return module;
}
