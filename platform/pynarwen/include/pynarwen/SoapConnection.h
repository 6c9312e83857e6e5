#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Exception.h"
#include "halvek/Logger.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <atomic>
#include <string>

namespace PyNarwen {

// A call on a closed connection, or a connection that could not be opened.
class ConnectionException : public Halvek::Exception {
public:
   using Exception::Exception;
   Halvek::Exception* CloneException() const override { return new ConnectionException(*this); }
   [[noreturn]] void Throw() const override { throw ConnectionException(*this); }
};

// The host's local management service as this process reaches it: whoever serves it (the host
// daemon) registers the adapter that carries calls to its objects, per port.
void RegisterLocalOstraService(int port, Brask::StubAdapter* endpoint, const std::string& serverGuid);
void UnregisterLocalOstraService(int port);

// A connection to the host's local management service.
class SoapConnection : public Halvek::ObjectImpl {
public:
   // Fails with ConnectionException when nothing serves the port, or when the simulated host's
   // failure switch "pynarwen.connect" fires. `version` null means the default API version.
   static Halvek::Ref<SoapConnection> ConnectToLocalOstraService(Halvek::Service::Logger* logger, int port,
                                                                 const char* version = nullptr);

   // Calls made after this fail with ConnectionException; stubs made on the connection stay.
   // The calls started before it are answered before it returns.
   void Disconnect();
   bool IsConnected() const noexcept { return _connected.load(std::memory_order_acquire); }

   // The adapter that stubs of this connection are bound to.
   Brask::StubAdapter* GetStubAdapter() const noexcept { return _adapter.GetPtr(); }
   const std::string& GetServerGuid() const noexcept { return _serverGuid; }
   int GetPort() const noexcept { return _port; }

private:
   class ConnectionAdapter;
   SoapConnection(Brask::StubAdapter* endpoint, std::string serverGuid, int port);

   std::atomic<bool> _connected;
   Halvek::Ref<Brask::StubAdapter> _adapter;
   std::string _serverGuid;
   int _port;
};

} // namespace PyNarwen
