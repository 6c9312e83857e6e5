// The extended configuration's encryption part, from the disk manager's encryption record.
#include "QuarnSystemUlkProvider.h"

#include "QuarnLibManager.h"

namespace Nerra {

namespace {

// A negative value means that the record does not know the answer, and the field then stays unset.
// So -1 leaves it unset, 0 gives false and 1 gives true.
void CopyTriState(std::int8_t value, Halvek::Optional<bool>& field) {
   if (value >= 0) {
      field = value != 0;
   }
}

// A text the record holds and that is not empty.
bool HasText(const Halvek::Optional<std::string>& value) { return value.IsSet() && !value.GetValue().empty(); }

// The record has no optional fields for these values: an empty text or a proxy port of -1 stands
// for "not given". Those are left unset in the result, while name, address and port are copied as
// they are.
Halvek::Ref<Ostra::Encryption::KmipServerSpec> MakeKmipServerSpec(const Pellux::Quarn::KmsInfo& kms) {
   Halvek::Ref<Ostra::Encryption::KeyProviderId> provider = new Ostra::Encryption::KeyProviderId();
   provider->id = kms.kmsClusterId;
   Halvek::Ref<Ostra::Encryption::KmipServerInfo> info = new Ostra::Encryption::KmipServerInfo();
   info->name = kms.name;
   info->address = kms.address;
   info->port = kms.port;
   if (!kms.proxyAddress.empty()) {
      info->proxyAddress = kms.proxyAddress;
   }
   // Only -1 counts as missing here; a proxy port of 0 would be reported.
   if (kms.proxyPort != -1) {
      info->proxyPort = kms.proxyPort;
   }
   if (!kms.userName.empty()) {
      info->userName = kms.userName;
   }
   Halvek::Ref<Ostra::Encryption::KmipServerSpec> spec = new Ostra::Encryption::KmipServerSpec();
   spec->clusterId = provider;
   spec->info = info;
   // The password stays in the record for the plug-in; a read never hands it out.
   return spec;
}

} // namespace

void QuarnSystemUlkProvider::FillEncryptionInfo(const ConfigInfoExRef& config) {
   Quarnsvc::QuarnEncryptionRecord record;
   Quarnsvc::QuarnManagerImpl::GetInstance()->GetEncryptionInfo(record, false);
   Halvek::Ref<Ostra::Quarn::Host::EncryptionInfo> info = new Ostra::Quarn::Host::EncryptionInfo();
   CopyTriState(record.enabled, info->enabled);
   CopyTriState(record.changing, info->changing);
   CopyTriState(record.eraseDisksBeforeUse, info->eraseDisksBeforeUse);
   // Both key ids are copied whenever they are set, even if empty. The client key and certificate
   // further down go through HasText and are dropped when empty.
   if (record.kekId.IsSet()) {
      info->kekId = record.kekId.GetValue();
   }
   if (record.hostKeyId.IsSet()) {
      info->hostKeyId = record.hostKeyId.GetValue();
   }
   // The optional must be set, the pointer in it not null and the list not empty, tested in that
   // order because each test relies on the one before. GetKmipServers is then called only when
   // there is a server to append.
   if (record.kmipServers.IsSet() && record.kmipServers.GetValue() && !record.kmipServers.GetValue()->empty()) {
      for (const Pellux::Quarn::KmsInfo& kms : *record.kmipServers.GetValue()) {
         info->GetKmipServers()->Append(MakeKmipServerSpec(kms).GetPtr());
      }
   }
   if (record.kmsServerCerts.IsSet() && !record.kmsServerCerts.GetValue().empty()) {
      for (const std::string& cert : record.kmsServerCerts.GetValue()) {
         info->GetKmsServerCerts()->Append(cert);
      }
   }
   if (HasText(record.clientKey)) {
      info->clientKey = record.clientKey.GetValue();
   }
   if (HasText(record.clientCert)) {
      info->clientCert = record.clientCert.GetValue();
   }
   // The id is converted to the API field's type; an unset one leaves the field unset.
   if (record.dekGenerationId.IsSet()) {
      info->dekGenerationId = static_cast<long>(record.dekGenerationId.GetValue());
   }
   config->encryptionInfo = info;
}

} // namespace Nerra
