// The host's encryption state, read from the plug-in into one record.
#include "QuarnLibManager.h"

namespace Quarnsvc {

// The flags come out as 0 or 1, never the unset -1. Pass `refresh` to have the plug-in reload
// before it is read.
void QuarnManagerImpl::GetEncryptionInfo(QuarnEncryptionRecord& record, bool refresh) {
   Pellux::Quarn::QuarnInfo& plugin = Plugin();
   if (refresh) {
      plugin.Refresh();
   }
   record.enabled = plugin.IsEncryptionEnabled() ? 1 : 0;
   record.changing = plugin.IsEncryptionChanging() ? 1 : 0;
   record.eraseDisksBeforeUse = plugin.IsEraseDisksBeforeUse() ? 1 : 0;
   record.kekId = plugin.GetKekId();
   record.hostKeyId = plugin.GetHostKeyId();
   record.kmipServers = plugin.GetKmsServers(true);
   record.kmsServerCerts = plugin.GetKmsServerCerts();
   std::string clientKey;
   std::string clientCert;
   plugin.GetClientKeyAndCert(clientKey, clientCert);
   record.clientKey = clientKey;
   record.clientCert = clientCert;
   // The signed cast keeps the bits: a generation of 2^64-1 is stored as -1, and UpdateEncryption
   // casts it back to the same number before comparing.
   record.dekGenerationId = static_cast<std::int64_t>(plugin.GetDekGenerationId());
}

} // namespace Quarnsvc
