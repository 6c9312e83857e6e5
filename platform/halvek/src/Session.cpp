/*
 * Finds the current application's authorize manager and keeps a list of connections that one mutex
 * guards.
 */
#include "halvek/Session.h"

#include "halvek/Application.h"

namespace Halvek {

namespace Authorize {

AuthorizeManager* AuthorizeManager::GetInstance() {
   Service::Application* app = Service::GetApp();
   // Null while there is no application, so callers must check.
   return app != nullptr ? app->GetAuthorizeManager() : nullptr;
}

void AuthorizeManager::AddConnection(Session* session, const std::string& userName, System::AuthTokenHelper* token,
                                     bool trusted) {
   std::lock_guard<std::mutex> lock(_mutex);
   _connections.push_back(Connection{Ref<Session>(session), userName, Ref<System::AuthTokenHelper>(token), trusted});
}

std::vector<AuthorizeManager::Connection> AuthorizeManager::GetConnections() const {
   std::lock_guard<std::mutex> lock(_mutex);
   // The copy is made under the lock, so a caller can walk it while others add connections.
   return _connections;
}

} // namespace Authorize
} // namespace Halvek
