#include "QuarnLibManager.h"

#include "garvo/Panic.h"
#include "halvek/Application.h"
#include "halvek/Session.h"
#include "halvek/SystemFactory.h"

#include <mutex>

namespace Quarnsvc {

namespace {

std::mutex gSingletonLock;
Halvek::Ref<QuarnManagerImpl> gInstance;

std::mutex gUnitLock;
Halvek::Ref<Halvek::Service::Logger> gUnitLogger;
Halvek::Ref<Halvek::Session> gSystemSession;

} // namespace

namespace Util {

QuarnUtil::QuarnUtil(Halvek::Service::Logger* logger) {
   std::lock_guard<std::mutex> guard(gUnitLock);
   gUnitLogger = logger;
}

QuarnUtil::~QuarnUtil() {
   std::lock_guard<std::mutex> guard(gUnitLock);
   gUnitLogger = nullptr;
}

Halvek::Service::Logger* GetUnitLogger() {
   std::lock_guard<std::mutex> guard(gUnitLock);
   return gUnitLogger ? gUnitLogger.GetPtr() : Halvek::Service::Logger::sDefaultLogger;
}

void QuarnUtil::AddSystemConnection(Halvek::Ref<Halvek::Session>& session) {
   std::lock_guard<std::mutex> guard(gUnitLock);
   if (gSystemSession) {
      session = gSystemSession;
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
   gSystemSession = made;
   session = made;
}

} // namespace Util

Halvek::Ref<QuarnManagerImpl> QuarnManagerImpl::GetInstance() {
   std::lock_guard<std::mutex> guard(gSingletonLock);
   return gInstance;
}

void QuarnManagerImpl::ResetForTest() {
   Halvek::Ref<QuarnManagerImpl> dropped;
   {
      std::lock_guard<std::mutex> guard(gSingletonLock);
      dropped.Swap(gInstance);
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
      return false;
   }
}

void CreateQuarnManagerImpl(Halvek::Service::Logger* logger, PluginHolder* plugin) {
   logger->Log(5, "CreateQuarnManagerImpl instantiating ulkos provider.");
   std::lock_guard<std::mutex> guard(gSingletonLock);
   if (gInstance) {
      Panic("VERIFY %s:%d\n", "quarn/mosk/QuarnLibManager", __LINE__);
   }
   gInstance = new QuarnManagerImpl(logger, plugin);
   logger->Log(5, "CreateQuarnManagerImpl instantiated ulkos provider.");
}

} // namespace Quarnsvc
