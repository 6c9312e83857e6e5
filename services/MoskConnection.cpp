/*
 * Keeps one shared connection to the local Ostra service and hands out client stubs made on it.
 * GetInstance connects on first use and publishes the object through an atomic pointer; each
 * getter then makes its stub on first use and stores it in a slot of that object. Neither path
 * takes a lock, so threads may race to create, and callers get plain pointers that they do not
 * own.
 */
#include "MoskConnection.h"

#include "RefSlot.h"
#include "halvek/Exception.h"

#include <atomic>

namespace QuarnMgmt {

const char* const MoskConnection::kRealUserKey = "realUser";
const char* const MoskConnection::kRealUser = "quarnmgmtd";
const int MoskConnection::kPort = 80;

namespace {

// Never reset: the connection lives until the process ends.
std::atomic<MoskConnection*> moskConnectionInstance{nullptr};

using Quarn::RefSlot::PublishOnce;

} // namespace

Halvek::Ref<Brask::ManagedObject> MakeDaemonStub(PyNarwen::SoapConnection* connection,
                                                 Brask::ManagedObjectType* interfaceType, const std::string& id) {
   // Checked first because the type's name and stub factory are used below; the message names the
   // object id, the only clue to which type is missing.
   if (interfaceType == nullptr) {
      throw Halvek::Exception("The managed-object type of \"" + id + "\" is not registered");
   }
   Halvek::Ref<Brask::RequestContext> context = MoskConnection::CreateRealUserRequestContext();
   Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef(interfaceType->GetName(), id);
   // The reference takes its server id from the same connection whose adapter carries the calls,
   // so the two must not come from different connections.
   ref->SetServerGuid(connection->GetServerGuid());
   return interfaceType->CreateStub(ref.GetPtr(), connection->GetStubAdapter(), context.GetPtr());
}

MoskConnection::MoskConnection()
   : _connection(PyNarwen::SoapConnection::ConnectToLocalOstraService(nullptr, kPort)) {}

// Threads that find no instance may each connect, but only one exchange succeeds. The returned
// pointer carries no reference for the caller.
MoskConnection* MoskConnection::GetInstance() {
   MoskConnection* current = moskConnectionInstance.load(std::memory_order_acquire);
   if (current != nullptr) {
      return current;
   }
   Halvek::Ref<MoskConnection> fresh = new MoskConnection();
   MoskConnection* expected = nullptr;
   // The atomic holds a bare pointer that counts for nothing, so without this the object would die
   // with the local Ref on return.
   fresh->IncRef();  // the process's reference
   if (moskConnectionInstance.compare_exchange_strong(expected, fresh.GetPtr(), std::memory_order_acq_rel)) {
      return fresh.GetPtr();
   }
   // Another thread won. This takes back the extra reference, and the local Ref then frees the
   // unused connection.
   fresh->DecRef();
   // The failed exchange has stored the winner's pointer here.
   return expected;
}

void MoskConnection::ResetForTest() {
   // The exchange lets only one caller see the pointer, so a repeated reset releases nothing
   // twice.
   if (MoskConnection* current = moskConnectionInstance.exchange(nullptr, std::memory_order_acq_rel)) {
      current->DecRef();
   }
}

Halvek::Ref<Brask::RequestContext> MoskConnection::CreateRealUserRequestContext() {
   Halvek::Ref<Brask::RequestContext> context = new Brask::RequestContext();
   context->SetValue(kRealUserKey, kRealUser);
   return context;
}

template <typename T>
T* MoskConnection::GetCachedStub(Halvek::Ref<T>& slot, const char* id) {
   // Reads the Ref as a bare pointer, which works only while Ref keeps its pointer as its first
   // member. The acquire order lets a thread that sees the stub also see its contents.
   T* cached = __atomic_load_n(reinterpret_cast<T**>(&slot), __ATOMIC_ACQUIRE);
   if (cached != nullptr) {
      return cached;
   }
   // If MakeStub throws, for an unregistered type or a stub of the wrong class, the slot stays
   // empty and the next call tries again.
   return PublishOnce(slot, MakeStub<T>(Brask::GetMoType<T>(), id));
}

// Each getter needs a slot of its own, since a filled slot is returned without looking at the id
// again.
Mosk::NerraManager* MoskConnection::GetNerraManager() { return GetCachedStub(_nerraManager, "ha-internalsvc-nerramgr"); }
Ostra::Host::NetworkSystem* MoskConnection::GetNetworkSystem() { return GetCachedStub(_networkSystem, "networkSystem"); }
Ostra::Host::StorageSystem* MoskConnection::GetStorageSystem() { return GetCachedStub(_storageSystem, "storageSystem"); }
Ostra::Option::OptionManager* MoskConnection::GetOptionManager() { return GetCachedStub(_optionManager, "ha-adv-options"); }
Ostra::TaskManager* MoskConnection::GetTaskManager() { return GetCachedStub(_taskManager, "ha-taskmgr"); }
Ostra::Host::DatastoreSystem* MoskConnection::GetDatastoreSystem() {
   return GetCachedStub(_datastoreSystem, "ha-datastoresystem");
}
Ostra::Encryption::CryptoManagerHost* MoskConnection::GetCryptoManager() {
   return GetCachedStub(_cryptoManager, "ha-crypto-manager");
}

// Leaves the published instance in place, so GetInstance goes on returning this closed connection
// and does not connect again.
void MoskConnection::Disconnect() { _connection->Disconnect(); }

} // namespace QuarnMgmt
