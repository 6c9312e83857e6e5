// The process's one connection to the host management daemon, with the client stubs of the
// daemon objects the storage service calls, each made on first use and kept.
#pragma once

#include "brask/ManagedObject.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "moskapi/MoskServices.h"
#include "ostra/host-storage.h"
#include "ostra/tasks.h"
#include "pynarwen/SoapConnection.h"

#include <string>

namespace QuarnMgmt {

class MoskConnection : public Halvek::ObjectImpl {
public:
   // The daemon's real-user value on every call: "realUser" = "quarnmgmtd".
   static const char* const kRealUserKey;
   static const char* const kRealUser;
   static const int kPort;

   // Created on first call; a failure to connect throws and leaves nothing behind.
   static MoskConnection* GetInstance();
   // For tests that start and end the module more than once in one process: releases the
   // process's connection, so that the next GetInstance connects again. No one may still use it.
   static void ResetForTest();

   Mosk::NerraManager* GetNerraManager();
   Ostra::Host::NetworkSystem* GetNetworkSystem();
   Ostra::Host::StorageSystem* GetStorageSystem();
   Ostra::Option::OptionManager* GetOptionManager();
   Ostra::TaskManager* GetTaskManager();
   Ostra::Host::DatastoreSystem* GetDatastoreSystem();
   Ostra::Encryption::CryptoManagerHost* GetCryptoManager();

   // Closes the connection; the stubs stay and their calls then fail with the connection's error.
   void Disconnect();

   PyNarwen::SoapConnection* GetConnection() const noexcept { return _connection.GetPtr(); }

   static Halvek::Ref<Brask::RequestContext> CreateRealUserRequestContext();

   // A stub of `interfaceType` for the object `id` on this connection, bound to a real-user
   // context; throws the type mismatch when the made stub is not a T.
   template <typename T>
   Halvek::Ref<T> MakeStub(Brask::ManagedObjectType* interfaceType, const std::string& id);

private:
   MoskConnection();
   template <typename T>
   T* GetCachedStub(Halvek::Ref<T>& slot, const char* id);

   Halvek::Ref<PyNarwen::SoapConnection> _connection;
   Halvek::Ref<Mosk::NerraManager> _nerraManager;
   Halvek::Ref<Ostra::Host::NetworkSystem> _networkSystem;
   Halvek::Ref<Ostra::Host::StorageSystem> _storageSystem;
   Halvek::Ref<Ostra::Option::OptionManager> _optionManager;
   Halvek::Ref<Ostra::TaskManager> _taskManager;
   Halvek::Ref<Ostra::Host::DatastoreSystem> _datastoreSystem;
   Halvek::Ref<Ostra::Encryption::CryptoManagerHost> _cryptoManager;
};

// Makes a stub on any connection's adapter; what MoskConnection::MakeStub and the task handle use.
Halvek::Ref<Brask::ManagedObject> MakeDaemonStub(PyNarwen::SoapConnection* connection,
                                                 Brask::ManagedObjectType* interfaceType, const std::string& id);

template <typename T>
Halvek::Ref<T> MoskConnection::MakeStub(Brask::ManagedObjectType* interfaceType, const std::string& id) {
   Halvek::Ref<Brask::ManagedObject> stub = MakeDaemonStub(_connection.GetPtr(), interfaceType, id);
   T* typed = dynamic_cast<T*>(stub.GetPtr());
   if (typed == nullptr) {
      Halvek::ThrowTypeMismatchException(typeid(T), typeid(*stub));
   }
   return typed;
}

} // namespace QuarnMgmt
