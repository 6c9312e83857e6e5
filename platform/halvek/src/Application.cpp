/*
 * Holds the process's one Application and its AppInfo behind a single mutex, and builds and tears
 * the application down. InitApp constructs it: log level and sinks come from the config, then the
 * thread pool starts. ShutdownApp stops the pool, detaches the sinks and deletes the object, so a
 * pointer from GetApp() must not be used after that.
 */
#include "halvek/Application.h"

#include "halvek/Exception.h"
#include "halvek/Logger.h"
#include "sim/SimHost.h"

#include <mutex>
#include <strings.h>

namespace Halvek {
namespace Service {

namespace {

struct AppState {
   std::mutex mutex;
   AppInfo info;
   Application* app = nullptr;
};

// Allocated once and not deleted, so code that runs during static destruction can still use it.
AppState& State() {
   static AppState* state = new AppState();
   return *state;
}

// Accepts a level's name in any letter case or its plain number: "3" gives 3, while "9" and "03"
// give the fallback.
int ParseLevel(const std::string& text, int fallback) {
   for (int level = 0; level <= 7; ++level) {
      if (::strcasecmp(text.c_str(), LogLevelName(level)) == 0 || text == std::to_string(level)) {
         return level;
      }
   }
   return fallback;
}

// Any mode other than the two named here leaves both flags false, which means real threads on the
// real clock.
System::ThreadPoolOptions PoolOptionsFromHost() {
   System::ThreadPoolOptions options;
   const std::string mode = Sim::GetSetting("halvek.threadPool.mode");
   options.manual = mode == "manual";
   options.virtualClock = mode == "virtual-clock";
   options.threadCount = static_cast<int>(Sim::GetIntSetting("halvek.threadPool.threads", options.threadCount));
   return options;
}

} // namespace

void SetAppInfo(const std::string& name, const std::string& version, int buildNumber, int patchNumber) {
   AppState& state = State();
   std::lock_guard<std::mutex> lock(state.mutex);
   state.info = AppInfo{name, version, buildNumber, patchNumber};
}

AppInfo GetAppInfo() {
   AppState& state = State();
   std::lock_guard<std::mutex> lock(state.mutex);
   return state.info;
}

// The temporary Ref to the scratch config lives until this initialiser ends, so the object still
// exists while _config is set from it.
Application::Application(Config* config) : _config(config != nullptr ? config : CreateScratchConfig().GetPtr()) {
   std::string level;
   if (_config->GetString("log/level", level)) {
      Logger::sDefaultLogger->SetLevel(ParseLevel(level, Logger::sDefaultLogger->GetLevel()));
   }
   if (_config->GetBoolOr("log/outputToFiles", false)) {
      _sinks.emplace_back(new FileLogSink(_config->GetStringOr("log/directory", "/var/log/"),
                                          _config->GetStringOr("log/name", GetLoggerIdentifier()),
                                          _config->GetInt64Or("log/maxFileSize", 524288),
                                          _config->GetIntOr("log/maxFileNum", 5)));
   }
   if (_config->GetBoolOr("log/outputToConsole", false)) {
      _sinks.emplace_back(new ConsoleLogSink());
   }
   if (_config->GetBoolOr("log/outputToSyslog", false)) {
      _sinks.emplace_back(new SyslogLogSink());
   }
   for (const Ref<LogSink>& sink : _sinks) {
      AddLogSink(sink.GetPtr());
   }
   _pool = System::ThreadPool::Create(PoolOptionsFromHost());
}

void Application::Shutdown() {
   AppState& state = State();
   {
      // Test and clear happen under one lock, so just one caller goes on to the teardown. The lock
      // ends before the pool stops, since work still running there may call GetApp() and would
      // block on it.
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.app != this) {
         return;
      }
      state.app = nullptr;
   }
   // The pool goes first because its queued work may still run and log through the sinks.
   _pool->Shutdown();
   for (const Ref<LogSink>& sink : _sinks) {
      RemoveLogSink(sink.GetPtr());
   }
   delete this;
}

void Application::AddSession(Session* session) {
   std::lock_guard<std::mutex> lock(_sessionMutex);
   _sessions.emplace_back(session);
}

std::vector<Ref<Session>> Application::GetSessions() const {
   // Returns a copy, so the caller can iterate without the lock while its Refs keep the sessions
   // alive.
   std::lock_guard<std::mutex> lock(_sessionMutex);
   return _sessions;
}

bool IsAppInitialized() {
   AppState& state = State();
   std::lock_guard<std::mutex> lock(state.mutex);
   return state.app != nullptr;
}

void InitApp(Config* config) {
   AppState& state = State();
   // Held while the constructor runs, so nothing called from there may use GetApp() or
   // GetAppInfo(). If the constructor throws, app stays null and InitApp can be tried again.
   std::lock_guard<std::mutex> lock(state.mutex);
   if (state.app != nullptr) {
      throw Exception("The application is already initialised");
   }
   state.app = new Application(config);
}

Application* GetApp() {
   AppState& state = State();
   std::lock_guard<std::mutex> lock(state.mutex);
   return state.app;
}

void ShutdownApp() {
   Application* app = GetApp();
   if (app != nullptr) {
      // Stopped while the application is still registered, so remaining work still gets it from
      // GetApp(). Shutdown() clears that pointer before its own call to the pool.
      app->GetThreadPool()->Shutdown();
      app->Shutdown();
   }
}

} // namespace Service
} // namespace Halvek
