#pragma once

#include "halvek/Config.h"
#include "halvek/LogSink.h"
#include "halvek/Ref.h"
#include "halvek/Session.h"
#include "halvek/ThreadPool.h"

#include <mutex>
#include <string>
#include <vector>

namespace Halvek {
namespace Service {

struct AppInfo {
   std::string name;
   std::string version;
   int buildNumber = 0;
   int patchNumber = 0;
};

void SetAppInfo(const std::string& name, const std::string& version, int buildNumber = 0, int patchNumber = 0);
AppInfo GetAppInfo();

// The process's one application: its configuration, its logging and its thread pool.
class Application {
public:
   Config* GetConfig() const { return _config.GetPtr(); }
   System::ThreadPool* GetThreadPool() const { return _pool.GetPtr(); }
   // The application keeps the session until it shuts down.
   void AddSession(Session* session);
   std::vector<Ref<Session>> GetSessions() const;
   Authorize::AuthorizeManager* GetAuthorizeManager() { return &_authorizeManager; }
   // Ends the application: its log sinks go, and a later InitApp may start a new one.
   // Shut the thread pool down first.
   void Shutdown();

private:
   friend void InitApp(Config* config);
   Application(Config* config);

   Ref<Config> _config;
   Ref<System::ThreadPool> _pool;
   std::vector<Ref<LogSink>> _sinks;
   mutable std::mutex _sessionMutex;
   std::vector<Ref<Session>> _sessions;
   Authorize::AuthorizeManager _authorizeManager;
};

bool IsAppInitialized();
// Starts the application with the configuration. Logging follows its "log/..." keys
// ("directory", "name", "outputToFiles", "outputToConsole", "outputToSyslog", "maxFileSize",
// "maxFileNum", "level"). The pool runs real threads on the real clock unless the simulated host's
// setting "halvek.threadPool.mode" is "manual" (no threads, virtual clock) or "virtual-clock"
// (real threads, virtual clock); "halvek.threadPool.threads" gives the thread count.
// Throws Exception when an application is already running.
void InitApp(Config* config);
// Null while no application runs.
Application* GetApp();
// Shuts the application's pool and then the application down; nothing when none runs.
void ShutdownApp();

} // namespace Service

namespace System {

// On a fatal signal or an uncaught exception: write what happened and a backtrace to standard
// error and the default logger, then end the process as the signal would.
void InstallErrorHandlers();

} // namespace System
} // namespace Halvek
