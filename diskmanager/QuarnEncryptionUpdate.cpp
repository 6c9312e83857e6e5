// A requested encryption record checked and applied to the plug-in, in a fixed order: client
// credentials, KEK id, host key id, CA certificates, DEK generation, KMS servers, then the flags.
#include "QuarnLibManager.h"

namespace Quarnsvc {

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;

// An unset flag counts as true in the update.
bool IsOnOrUnset(std::int8_t flag) { return flag != 0; }

// Call only when kmipServers is set. The first server can speak for all because validation has
// rejected mixed clusters.
std::string RequestedKmsCluster(const QuarnEncryptionRecord& record) {
   const auto& servers = record.kmipServers.GetValue();
   return servers && !servers->empty() ? servers->front().kmsClusterId : std::string();
}

// Runs one guarded plug-in call: its failure is logged before it passes on.
template <typename Call>
void Guarded(Halvek::Service::Logger* logger, const char* text, Call call) {
   try {
      call();
   } catch (const QuarnCtlException& e) {
      logger->Log(3, text, e.GetMessage());
      throw;
   }
}

} // namespace

// Throws at the first broken rule and changes nothing. It has to pass before the first setter
// runs, since UpdateEncryption does not roll back steps already applied.
void QuarnManagerImpl::ValidateEncryptionUpdate(const QuarnEncryptionRecord& record) {
   if (Plugin().IsAutoClaimEnabled()) {
      // An unset flag keeps encryption as it is, which is on only when the plug-in says so.
      const bool turnsOn = record.enabled == 1 || (record.enabled == -1 && !Plugin().IsEncryptionEnabled());
      if (turnsOn) {
         throw QuarnCtlException("Cannot turn on encryption when autoclaim is on");
      }
   }
   // An unset list means no change of servers, whereas a set but null or empty one is rejected.
   if (record.kmipServers.IsSet()) {
      const auto& servers = record.kmipServers.GetValue();
      if (!servers || servers->empty()) {
         throw QuarnCtlException("No KMS in the cluster");
      }
      const std::string& first = servers->front().kmsClusterId;
      if (first.empty()) {
         throw QuarnCtlException("Empty KMS cluster ID");
      }
      for (const Pellux::Quarn::KmsInfo& server : *servers) {
         if (server.kmsClusterId != first) {
            throw QuarnCtlException("Found KMS from different clusters");
         }
      }
   }
   // Unset is allowed and leaves the key alone; only an id that is set but empty is an error.
   if (record.kekId.IsSet() && record.kekId.GetValue().empty()) {
      throw QuarnCtlException("Empty KEK ID");
   }
   if (record.hostKeyId.IsSet() && record.hostKeyId.GetValue().empty()) {
      throw QuarnCtlException("Empty host key ID");
   }
   if (record.kmsServerCerts.IsSet()) {
      for (const std::string& cert : record.kmsServerCerts.GetValue()) {
         if (cert.empty()) {
            throw QuarnCtlException("Empty KMS CA cert");
         }
      }
   }
}

// deepRekey and keyChanged are only ever raised here, so the caller must start them at false. The
// old ids are not written when the call returns early or validation throws.
void QuarnManagerImpl::UpdateEncryption(QuarnEncryptionRecord* record, bool& deepRekey, bool& keyChanged,
                                        std::string& oldKekId, std::string& oldKmsId) {
   if (record == nullptr) {
      return;
   }
   Pellux::Quarn::QuarnInfo& plugin = Plugin();
   const bool current = plugin.IsEncryptionEnabled();
   // Turning off what is already off ends here, before validation, so the rest of such a record is
   // not even checked. An unset flag goes on.
   if (record->enabled == 0 && !current) {
      _logger->Log(5, "Encryption is not enabled, ignore update");
      return;
   }
   ValidateEncryptionUpdate(*record);
   const bool changing = record->changing == 1;

   // Read before SetKmsClusterId below overwrites it.
   oldKmsId = plugin.GetKmsClusterId();
   std::string newKms;
   bool kmsIdChanged = false;
   bool kmsReplaced = false;
   if (record->kmipServers.IsSet()) {
      newKms = RequestedKmsCluster(*record);
      // From "" to "A" only the id changes, as a first setup; from "A" to "B" it is also a
      // replacement, which raises keyChanged and is passed on to the credential, certificate and
      // server setters.
      if (newKms != oldKmsId) {
         kmsIdChanged = true;
         if (!oldKmsId.empty()) {
            kmsReplaced = true;
            keyChanged = true;
            _logger->Log(5, "Replace kms cluster %1", oldKmsId + " with " + newKms);
         }
      }
   }
   // Key and certificate are applied as a pair; one without the other is ignored.
   if (record->clientCert.IsSet() && record->clientKey.IsSet()) {
      Guarded(_logger.GetPtr(), "Error updating client key and cert: %1", [&] {
         plugin.SetClientKeyAndCert(record->clientKey.GetValue(), record->clientCert.GetValue(), kmsReplaced);
      });
   }
   oldKekId = plugin.GetKekId();
   if (record->kekId.IsSet() && record->kekId.GetValue() != oldKekId) {
      plugin.SetKekId(record->kekId.GetValue());
      // A first KEK has nothing to replace, so it does not count as a key change.
      if (!oldKekId.empty()) {
         keyChanged = true;
         _logger->Log(5, "KEK %1 is rekeyed with KEK %2", oldKekId, record->kekId.GetValue());
      }
   }
   const std::string oldHostKeyId = plugin.GetHostKeyId();
   // A new host key leaves keyChanged alone and so does not cause a key fetch by itself.
   if (record->hostKeyId.IsSet() && record->hostKeyId.GetValue() != oldHostKeyId) {
      plugin.SetHostKeyId(record->hostKeyId.GetValue());
      _logger->Log(5, "HostKey %1 rekeyed with %2", oldHostKeyId, record->hostKeyId.GetValue());
   }
   if (record->kmsServerCerts.IsSet()) {
      Guarded(_logger.GetPtr(), "Failed to update KMS certs: %1",
              [&] { plugin.SetKmsServerCerts(record->kmsServerCerts.GetValue(), kmsReplaced); });
   }
   // Any difference, higher or lower, starts a new generation. The requested number is only
   // compared and is not passed to the plug-in.
   if (record->dekGenerationId.IsSet() &&
       static_cast<std::uint64_t>(record->dekGenerationId.GetValue()) != plugin.GetDekGenerationId()) {
      plugin.StartNewDekGeneration();
      deepRekey = true;
   }
   if (record->kmipServers.IsSet()) {
      Guarded(_logger.GetPtr(), "Error updating KMS: %1",
              [&] { plugin.SetKmsServers(record->kmipServers.GetValue(), kmsReplaced); });
   }
   // The early return above has dealt with 0 on a host that is off, so every remaining 0 is
   // handled here. Preparation comes before the switch, and the return skips the erase flag, the
   // cluster id and the key fetch.
   if (!IsOnOrUnset(record->enabled) && current) {
      plugin.PrepareDisableEncryption(changing);
      plugin.SetEncryptionEnabled(false, changing);
      return;
   }
   plugin.SetEncryptionEnabled(true, changing);
   // Unlike `enabled`, an unset erase flag counts as false here.
   const bool erase = record->eraseDisksBeforeUse == 1;
   if (erase != plugin.IsEraseDisksBeforeUse()) {
      plugin.SetEraseDisksBeforeUse(erase);
   }
   if (kmsIdChanged) {
      plugin.SetKmsClusterId(newKms);
   }
   // Comes last, once servers, credentials and ids are in place; a key the plug-in already has is
   // not fetched again.
   if (keyChanged) {
      Guarded(_logger.GetPtr(), "Failed to get key from kms: %1", [&] {
         if (!plugin.IsKeyAvailable()) {
            plugin.FetchKeyFromKms(newKms, record->kekId.IsSet() ? record->kekId.GetValue() : std::string());
         }
      });
   }
}

} // namespace Quarnsvc
