/*
 * Keeps a process-wide table of local services by port and makes connections that call a service's
 * stub adapter directly. A service must be registered before a connect; the connection then keeps
 * its own reference, so unregistering the port stops new connections but not open ones. Calls pass
 * through a ConnectionAdapter, which checks that the connection is open before it forwards them.
 * Disconnect closes that gate and then has the calls already started answered.
 */
#include "pynarwen/SoapConnection.h"

#include "sim/SimHost.h"

#include <map>
#include <mutex>
#include <utility>

namespace PyNarwen {

namespace {

struct LocalService {
   Halvek::Ref<Brask::StubAdapter> endpoint;
   std::string serverGuid;
};

// Held for every use of Services().
std::mutex gServicesLock;
std::map<int, LocalService>& Services() {
   // Never deleted, so code that runs during static destruction can still unregister its port.
   static std::map<int, LocalService>* services = new std::map<int, LocalService>();
   return *services;
}

} // namespace

void RegisterLocalOstraService(int port, Brask::StubAdapter* endpoint, const std::string& serverGuid) {
   std::lock_guard<std::mutex> guard(gServicesLock);
   // A second registration on the same port replaces the first.
   Services()[port] = LocalService{endpoint, serverGuid};
}

void UnregisterLocalOstraService(int port) {
   std::lock_guard<std::mutex> guard(gServicesLock);
   // Erasing a port that is not registered does nothing.
   Services().erase(port);
}

// Carries calls to the service while the connection is open.
class SoapConnection::ConnectionAdapter : public Brask::StubAdapter {
public:
   ConnectionAdapter(SoapConnection* owner, Brask::StubAdapter* endpoint) : _owner(owner), _endpoint(endpoint) {}

   void Invoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
               Halvek::Ref<Brask::Any>& result, Brask::RequestContext* context) override {
      // Tested once, as the call begins: a Disconnect during the call does not stop it.
      if (!_owner->IsConnected()) {
         throw ConnectionException("Connection to the local management service on port " +
                                   std::to_string(_owner->GetPort()) + " is closed");
      }
      _endpoint->Invoke(ref, method, args, result, context);
   }

   // A started call goes to the service as it is; on a closed connection it fails as a call does.
   void StartInvoke(Brask::MoRef* ref, Brask::ManagedMethod* method, std::vector<Halvek::Ref<Brask::Any>>& args,
                    const Brask::InvokeCompletion& done, Halvek::Ref<Halvek::System::ScheduledItem>& item,
                    Brask::RequestContext* context) override {
      if (!_owner->IsConnected()) {
         Brask::StubAdapter::StartInvoke(ref, method, args, done, item, context);
         return;
      }
      _endpoint->StartInvoke(ref, method, args, done, item, context);
   }

   void AnswerStartedCalls() override { _endpoint->AnswerStartedCalls(); }

private:
   // A plain pointer, since a counted reference back to the owner would form a cycle that keeps
   // both alive.
   SoapConnection* _owner;  // the connection owns this adapter
   Halvek::Ref<Brask::StubAdapter> _endpoint;
};

// The adapter only stores this here; the connection is not complete yet.
SoapConnection::SoapConnection(Brask::StubAdapter* endpoint, std::string serverGuid, int port)
   : _connected(true), _adapter(new ConnectionAdapter(this, endpoint)), _serverGuid(std::move(serverGuid)),
     _port(port) {}

Halvek::Ref<SoapConnection> SoapConnection::ConnectToLocalOstraService(Halvek::Service::Logger* logger, int port,
                                                                       const char*) {
   // Copied under the lock, so the endpoint stays alive if another thread unregisters the port
   // meanwhile. An unknown port leaves the endpoint null.
   LocalService service;
   {
      std::lock_guard<std::mutex> guard(gServicesLock);
      auto it = Services().find(port);
      if (it != Services().end()) {
         service = it->second;
      }
   }
   std::string failure;
   // An injected failure comes first and is used up even when the port has no service.
   if (Sim::ConsumeFailure("pynarwen.connect")) {
      failure = Sim::GetSetting("pynarwen.connect.message", "Connection refused");
   } else if (!service.endpoint) {
      failure = "Connection refused";
   }
   if (!failure.empty()) {
      // For port 8081 without a service the text is "Cannot connect to the local management
      // service on port 8081: Connection refused". The logger is optional; the exception is thrown
      // either way.
      std::string text = "Cannot connect to the local management service on port " + std::to_string(port) + ": " +
                         failure;
      if (logger != nullptr) {
         logger->Log(Halvek::Service::kLogError, "%1", text);
      }
      throw ConnectionException(text);
   }
   return new SoapConnection(service.endpoint.GetPtr(), service.serverGuid, port);
}

// The flag is cleared first so that no further call is forwarded. In the other order, a call
// started between the two steps could be left unanswered.
void SoapConnection::Disconnect() {
   _connected.store(false, std::memory_order_release);
   // What was sent before the close has reached the service, which answers it.
   _adapter->AnswerStartedCalls();
}

} // namespace PyNarwen
