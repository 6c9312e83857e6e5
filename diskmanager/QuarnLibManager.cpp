/*
 * Creates the process's one disk manager, hands it out, and keeps the state that the disk helpers
 * share with it: the unit logger and the "System" session. All of this sits in one structure with
 * two locks, one for the manager and one for the helpers' state. Creation holds the instance lock
 * while the manager's constructor takes the unit lock through QuarnUtil, so code that holds the
 * unit lock must not ask for the instance lock.
 */
#include "QuarnLibManager.h"

#include "garvo/Panic.h"
#include "halvek/Application.h"
#include "halvek/Session.h"
#include "halvek/SystemFactory.h"

#include <mutex>

namespace Quarnsvc {

namespace {

// Never destroyed: pool work may still reach the manager and its unit while the process's
// exit handlers run.
struct Singletons {
   std::mutex instanceLock;
   Halvek::Ref<QuarnManagerImpl> instance;
   std::mutex unitLock;
   Halvek::Ref<Halvek::Service::Logger> unitLogger;
   Halvek::Ref<Halvek::Session> systemSession;
};

Singletons& TheSingletons() {
   // Initialising a function-local static is thread-safe, so the first callers may race here
   // without a lock.
   static Singletons* singletons = new Singletons();
   return *singletons;
}

} // namespace

namespace Util {

QuarnUtil::QuarnUtil(Halvek::Service::Logger* logger) {
   Singletons& s = TheSingletons();
   std::lock_guard<std::mutex> guard(s.unitLock);
   s.unitLogger = logger;
}

QuarnUtil::~QuarnUtil() {
   Singletons& s = TheSingletons();
   std::lock_guard<std::mutex> guard(s.unitLock);
   // From here on GetUnitLogger falls back to the default logger.
   s.unitLogger = nullptr;
}

Halvek::Service::Logger* GetUnitLogger() {
   Singletons& s = TheSingletons();
   std::lock_guard<std::mutex> guard(s.unitLock);
   return s.unitLogger ? s.unitLogger.GetPtr() : Halvek::Service::Logger::sDefaultLogger;
}

// The unit lock is held throughout, so two first callers cannot each register a session.
void QuarnUtil::AddSystemConnection(Halvek::Ref<Halvek::Session>& session) {
   Singletons& s = TheSingletons();
   std::lock_guard<std::mutex> guard(s.unitLock);
   if (s.systemSession) {
      session = s.systemSession;
      return;
   }
   Halvek::Ref<Halvek::Session> made = new Halvek::DummySession();
   if (Halvek::Service::Application* app = Halvek::Service::GetApp()) {
      app->AddSession(made.GetPtr());
   }
   Halvek::Authorize::AuthorizeManager* manager = Halvek::Authorize::AuthorizeManager::GetInstance();
   if (manager == nullptr) {
      Brask::ThrowSystemError("Failed to get authorized instance.");
   }
   manager->AddConnection(made.GetPtr(), "System", nullptr, true);
   // Stored only once the registration went through: after a throw above, systemSession is still
   // empty and the next call tries again.
   s.systemSession = made;
   session = made;
}

} // namespace Util

Halvek::Ref<QuarnManagerImpl> QuarnManagerImpl::GetInstance() {
   Singletons& s = TheSingletons();
   std::lock_guard<std::mutex> guard(s.instanceLock);
   return s.instance;
}

void QuarnManagerImpl::ResetForTest() {
   Singletons& s = TheSingletons();
   // Declared outside the locked block so that the old manager, if this was its last reference, is
   // destroyed after the instance lock is released.
   Halvek::Ref<QuarnManagerImpl> dropped;
   {
      std::lock_guard<std::mutex> guard(s.instanceLock);
      dropped.Swap(s.instance);
   }
}

QuarnManagerImpl::QuarnManagerImpl(Halvek::Service::Logger* logger, PluginHolder* plugin)
   : _logger(logger), _util(new Util::QuarnUtil(logger)),
     _cacheLock(Halvek::System::GetSystemFactory()->CreateMutex()), _plugin(plugin) {}

QuarnManagerImpl::~QuarnManagerImpl() = default;

bool CreateQuarnPluginMgr(PluginHolder* plugin) {
   try {
      Halvek::Ref<Halvek::Service::Logger> logger =
         Halvek::Service::Logger::CreateLogger(Halvek::Service::Logger::sDefaultLogger, "QuarnPluginMgr");
      CreateQuarnManagerImpl(logger.GetPtr(), plugin);
      return true;
   } catch (...) {
      // Whatever creation throws ends here, so callers have only the return value to go by.
      return false;
   }
}

void CreateQuarnManagerImpl(Halvek::Service::Logger* logger, PluginHolder* plugin) {
   logger->Log(5, "CreateQuarnManagerImpl instantiating ulkos provider.");
   Singletons& s = TheSingletons();
   std::lock_guard<std::mutex> guard(s.instanceLock);
   if (s.instance) {
      Panic("VERIFY %s:%d\n", "quarn/mosk/QuarnLibManager", __LINE__);
   }
   // Built under the lock, so GetInstance sees either no manager or a complete one. If the
   // constructor throws, the instance stays empty and creation can be repeated.
   s.instance = new QuarnManagerImpl(logger, plugin);
   logger->Log(5, "CreateQuarnManagerImpl instantiated ulkos provider.");
}

} // namespace Quarnsvc
