#pragma once

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <mutex>
#include <string>
#include <vector>

namespace Halvek {

// A client session of the application.
class Session : public ObjectImpl {};

// A session with no client behind it, for work the process does on its own behalf.
class DummySession : public Session {};

namespace System {

// Credentials that come with a connection; an empty reference means none.
class AuthTokenHelper : public ObjectImpl {};

} // namespace System

namespace Authorize {

// The application's record of which session acts as which user.
class AuthorizeManager {
public:
   struct Connection {
      Ref<Session> session;
      std::string userName;
      Ref<System::AuthTokenHelper> token;
      bool trusted;
   };

   // The running application's manager; null while no application runs.
   static AuthorizeManager* GetInstance();

   void AddConnection(Session* session, const std::string& userName, System::AuthTokenHelper* token, bool trusted);
   std::vector<Connection> GetConnections() const;

private:
   mutable std::mutex _mutex;
   std::vector<Connection> _connections;
};

} // namespace Authorize
} // namespace Halvek
