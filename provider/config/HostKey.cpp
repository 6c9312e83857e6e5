// The host's crypto state brought in line with the storage cluster's host key, through the host
// daemon's host object and crypto manager. The key material is never logged.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "PoolBlockingScope.h"
#include "QuarnAsyncTask.h"
#include "garvo/Base64.h"
#include "ostra/tasks.h"
#include "ulkctl/QuarnCtlException.h"

#include <cstdlib>

namespace Nerra {

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;

// Forty pauses of 3,000,000 microseconds make 120 seconds, the longest total pause before
// UpdateHostKey gives up on the task.
const int kChangeKeyPolls = 40;
const std::int64_t kChangeKeyPollUs = 3000000;
const int kTaskSuccess = 2;
const int kTaskError = 3;

// Missing runtime information and an unset state count as incapable too. After a false result the
// caller may therefore dereference the runtime and read its crypto state.
bool IsIncapable(const Ostra::Host::HostRuntimeInfo* runtime) {
   return runtime == nullptr || !runtime->cryptoState.IsSet() ||
          runtime->cryptoState.GetValue() == Ostra::HostSystem::CRYPTOSTATE_INCAPABLE;
}

Halvek::Ref<Ostra::Host::HostRuntimeInfo> ReadRuntime(Ostra::HostSystem& host) {
   Halvek::Ref<Ostra::Host::HostRuntimeInfo> runtime;
   host.GetRuntime(runtime);
   return runtime;
}

// Both provider ids absent counts as the same key, one absent as another.
bool HasSameKey(const Ostra::Host::HostRuntimeInfo* runtime, const Ostra::Encryption::CryptoKeyId& ours) {
   const Ostra::Encryption::CryptoKeyId* current = runtime != nullptr ? runtime->cryptoKeyId.GetPtr() : nullptr;
   if (current == nullptr || current->keyId != ours.keyId) {
      return false;
   }
   const Ostra::Encryption::KeyProviderId* a = current->providerId.GetPtr();
   const Ostra::Encryption::KeyProviderId* b = ours.providerId.GetPtr();
   if (a == nullptr || b == nullptr) {
      return a == b;
   }
   return a->id == b->id;
}

// The encoder allocates the buffer and this function owns it, so the text is copied into a string
// before the buffer is freed.
std::string EncodeKey(const std::vector<std::uint8_t>& material) {
   char* encoded = nullptr;
   if (!Base64_EasyEncode(material.data(), material.size(), &encoded) || encoded == nullptr) {
      throw QuarnCtlException("Unable to encode the host key");
   }
   std::string text(encoded);
   std::free(encoded);
   return text;
}

} // namespace

// The host's state picks the path. Safe with the same key needs nothing, a host that isn't safe
// gets the key through Enable, and a safe one with another key gets it through ChangeKey, whose
// task is then polled. The call can block for minutes, which is why ApplyEncryptionInfo releases
// the provider's lock around it.
void QuarnSystemUlkProvider::UpdateHostKey() {
   if (_plugin->IsCoreDumpEncryptionDisabled()) {
      _logger->Log(5, "Core dump encryption is disabled in SUNDR");
      return;
   }
   bool flag = false;
   std::string keyId;
   std::string kmsClusterId;
   _plugin->GetHostKeyInfo(flag, keyId, kmsClusterId);
   // An empty key id is always refused; an empty KMS cluster id is accepted only when the flag is
   // set.
   if (keyId.empty() || (!flag && kmsClusterId.empty())) {
      throw QuarnCtlException("Host key not valid");
   }
   Halvek::Ref<Ostra::Encryption::CryptoKeyId> ours = new Ostra::Encryption::CryptoKeyId();
   ours->keyId = keyId;
   // The provider is set even when its id is empty. A host key without any provider therefore
   // counts as a different key in HasSameKey.
   ours->providerId = new Ostra::Encryption::KeyProviderId();
   ours->providerId->id = kmsClusterId;

   QuarnMgmt::MoskConnection* connection = QuarnMgmt::MoskConnection::GetInstance();
   Halvek::Ref<Ostra::HostSystem> host =
      connection->MakeStub<Ostra::HostSystem>(Brask::GetMoType<Ostra::HostSystem>(), "ha-host");
   Ostra::Encryption::CryptoManagerHost* cryptoManager = connection->GetCryptoManager();

   Halvek::Ref<Ostra::Host::HostRuntimeInfo> runtime = ReadRuntime(*host);
   if (IsIncapable(runtime.GetPtr())) {
      try {
         // InvalidState is only logged, because the second reading of the runtime decides: if the
         // host is still incapable, the method throws.
         cryptoManager->Prepare();
      } catch (const Ostra::Fault::InvalidState::Exception&) {
         _logger->Log(5, "Failed to prepare host crypto state");
      }
      runtime = ReadRuntime(*host);
      if (IsIncapable(runtime.GetPtr())) {
         throw QuarnCtlException("Cannot prepare host crypto state");
      }
   }
   const bool safe = runtime->cryptoState.GetValue() == Ostra::HostSystem::CRYPTOSTATE_SAFE;
   const bool sameKey = HasSameKey(runtime.GetPtr(), *ours);
   // Tested before the key material is fetched, so a host that is already in order doesn't depend
   // on the KMS being reachable.
   if (safe && sameKey) {
      _logger->Log(5, "Host is already safe with the same key (keyId:%1 KmsClusterId:%2)", keyId, kmsClusterId);
      return;
   }
   std::vector<std::uint8_t> material;
   try {
      material = _plugin->GetHostKeyMaterial();
   } catch (const QuarnCtlException& e) {
      _logger->Log(4, "Failed to retrieve host key from KMS: %1", e.GetMessage());
      // A host that isn't safe has no working key to fall back on, so the original exception goes
      // on to the caller.
      if (!safe) {
         throw;
      }
      // Only the key change is left, and it would replace the working key with nothing.
      _logger->Log(4, "Host key material unavailable, keeping the current host key (keyId:%1 KmsClusterId:%2)", keyId,
                   kmsClusterId);
      return;
   }
   Halvek::Ref<Ostra::Encryption::CryptoKeyPlain> plain = new Ostra::Encryption::CryptoKeyPlain();
   plain->keyId = ours;
   plain->algorithm = "AES-256";
   plain->keyData = EncodeKey(material);

   // Safe with the same key has already returned, so a matching key gets here only on a host that
   // isn't safe. What remains after this block is a safe host with a different key.
   if (sameKey || !safe) {
      try {
         cryptoManager->Enable(plain.GetPtr());
      } catch (const Ostra::Fault::AlreadyExists::Exception& e) {
         _logger->Log(4, "Host is already in crypto safe state with a different host key: %1", e.GetMessage());
         // The method returns normally and the host keeps the key it has, so the caller still goes
         // on to claim the disk groups.
         return;
      }
      _logger->Log(5, "Initial host key set to keyId:%1 (KmsClusterId:%2)", keyId, kmsClusterId);
      return;
   }
   Halvek::Ref<Brask::MoRef> taskRef;
   try {
      // ChangeKey only starts the work and hands back a task reference; the outcome has to be read
      // from the task.
      cryptoManager->ChangeKey(plain.GetPtr(), taskRef);
   } catch (const Ostra::Fault::InvalidState::Exception& e) {
      _logger->Log(4, "Failed to change host key: %1", e.GetMessage());
      return;
   }
   Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask> task =
      new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask(taskRef ? taskRef->GetId() : std::string());
   // Read 0 comes at once and reads 1 to 40 each follow a pause, so there are at most 41 reads.
   // Any state other than success or error leads to another round.
   for (int read = 0; read <= kChangeKeyPolls; ++read) {
      if (read > 0) {
         SleepInBlockingScope(kChangeKeyPollUs);
      }
      Halvek::Ref<Ostra::TaskInfo> info;
      task->GetInfo(info, true);
      // A read that fails yields no information and counts as still running.
      if (!info) {
         continue;
      }
      if (info->state == kTaskSuccess) {
         _logger->Log(5, "Host key changed to keyId:%1 (KmsClusterId:%2)", keyId, kmsClusterId);
         return;
      }
      // A task that ends in error is logged and the method returns normally, unlike a timeout,
      // which throws.
      if (info->state == kTaskError) {
         _logger->Log(4, "Failed to change host key with error: %1", Brask::SkipUnsetFormatter(info->error.GetPtr()));
         return;
      }
   }
   Brask::ThrowSystemError("ChangeKey task timed out");
}

} // namespace Nerra
