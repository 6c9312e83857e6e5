// The encryption part of a configuration update: the disk manager applies the requested state,
// then the host's crypto state follows the storage cluster's host key and the unmounted disk
// groups are claimed again with the keys that changed.
#include "QuarnSystemUlkProvider.h"

#include "ClaimUnmountedDGReq.h"
#include "OnScopeExit.h"
#include "QuarnEncryptionRecord.h"
#include "SetterFault.h"
#include "ulkctl/QuarnCtlException.h"

namespace Nerra {

namespace {

// Three values keep an unmentioned flag apart from one switched off: -1 for unset, 0 for false, 1
// for true.
std::int8_t TriState(const Halvek::Optional<bool>& flag) {
   if (!flag.IsSet()) {
      return -1;
   }
   return flag.GetValue() ? 1 : 0;
}

// T is deduced from both arguments, so they must agree exactly: a caller passes std::string()
// because a bare "" would not compile.
template <typename T>
T ValueOr(const Halvek::Optional<T>& value, T unset) {
   return value.IsSet() ? value.GetValue() : unset;
}

Pellux::Quarn::KmsInfo MakeKmsInfo(const Ostra::Encryption::KmipServerSpec& spec) {
   Pellux::Quarn::KmsInfo kms;
   if (spec.clusterId) {
      kms.kmsClusterId = spec.clusterId->id;
   }
   if (spec.info) {
      kms.name = spec.info->name;
      kms.address = spec.info->address;
      kms.port = spec.info->port;
      kms.proxyAddress = ValueOr(spec.info->proxyAddress, std::string());
      kms.proxyPort = ValueOr(spec.info->proxyPort, -1);
      kms.userName = ValueOr(spec.info->userName, std::string());
   }
   kms.password = ValueOr(spec.password, std::string());
   return kms;
}

// Only fields that are set are copied; the others keep the record's initial values, apart from the
// three flags, where unset becomes -1.
Quarnsvc::QuarnEncryptionRecord MakeEncryptionRecord(const Ostra::Quarn::Host::EncryptionInfo& info) {
   Quarnsvc::QuarnEncryptionRecord record;
   record.enabled = TriState(info.enabled);
   record.changing = TriState(info.changing);
   record.eraseDisksBeforeUse = TriState(info.eraseDisksBeforeUse);
   if (info.kekId.IsSet()) {
      record.kekId = info.kekId.GetValue();
   }
   if (info.hostKeyId.IsSet()) {
      record.hostKeyId = info.hostKeyId.GetValue();
   }
   if (info.clientKey.IsSet()) {
      record.clientKey = info.clientKey.GetValue();
   }
   if (info.clientCert.IsSet()) {
      record.clientCert = info.clientCert.GetValue();
   }
   if (info.dekGenerationId.IsSet()) {
      record.dekGenerationId = static_cast<std::int64_t>(info.dekGenerationId.GetValue());
   }
   // A server list that is present but empty still yields a non-null, empty vector, distinct from
   // an absent list. Certificates differ: an empty list is treated like an absent one.
   if (info.kmipServers) {
      auto servers = std::make_shared<std::vector<Pellux::Quarn::KmsInfo>>();
      for (const auto& spec : info.kmipServers->GetValues()) {
         servers->push_back(MakeKmsInfo(*spec));
      }
      record.kmipServers = servers;
   }
   if (info.kmsServerCerts && info.kmsServerCerts->GetLength() > 0) {
      record.kmsServerCerts = info.kmsServerCerts->GetValues();
   }
   return record;
}

} // namespace

// Must be entered with the provider's lock held, since the branch for enabled encryption releases
// it and takes it again.
void QuarnSystemUlkProvider::ApplyEncryptionInfo(const Ostra::Quarn::Host::EncryptionInfo& info) {
   Quarnsvc::QuarnEncryptionRecord record = MakeEncryptionRecord(info);
   try {
      // Read before UpdateEncryptionConfig, which may change the answer; the refresh below needs
      // the state from before the request.
      const bool wasOn = _plugin->IsEncryptionEnabled();
      bool deepRekey = false;
      bool keyChanged = false;
      std::string oldKekId;
      std::string oldKmsId;
      // The four arguments after the record are results, carried unchanged into the claim request
      // below.
      UpdateEncryptionConfig(&record, deepRekey, keyChanged, oldKekId, oldKmsId);
      // An unset flag takes this branch too, so a request that only changes the key servers still
      // updates the host key and claims disk groups. Only an explicit false goes to the other
      // branch.
      if (!info.enabled.IsSet() || info.enabled.GetValue()) {
         // The host-key change may wait for minutes; only _updateLock keeps other updates out.
         Unlock();
         // The guard takes the lock again however the block is left. If UpdateHostKey throws, the
         // claim is skipped and the handler below already runs with the lock held.
         OnScopeExit relock([this] { Lock(); });
         UpdateHostKey();
         Quarnsvc::ClaimUnmountedDGReq request;
         request.doWait = 2;
         request.encPostCheck = true;
         request.keyChanged = keyChanged;
         request.deepRekey = deepRekey;
         request.oldKekId = oldKekId;
         request.oldKmsId = oldKmsId;
         ClaimUnmountedDiskGroup(request);
      } else if (wasOn) {
         _logger->Log(5, "Refresh disk cache after turning off encryption");
         // Clearing the flag makes the next GetConfig rebuild its storage part instead of
         // answering from the cache.
         _storageInfoValid = false;
         RescheduleDiskRefresh();
      }
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      _logger->Log(3, "Error setting host in crypto safe state: %1", e.GetMessage());
      ThrowSystemErrorWithMessage(e.GetMessage());
   }
}

} // namespace Nerra
