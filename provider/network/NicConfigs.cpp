// The configured storage interfaces: read, re-read by the plug-in, and published to the host
// management daemon.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "NicTrafficNames.h"
#include "QuarnLibManager.h"
#include "ulkctl/QuarnCtlException.h"

namespace Nerra {

// With false the manager answers without a plug-in refresh; the publication below passes true to
// get fresh values.
void QuarnSystemUlkProvider::GetQuarnNicConfigs(std::vector<Quarnsvc::QuarnNicConfig>& nics) {
   Quarnsvc::QuarnManagerImpl::GetInstance()->GetQuarnNicConfigs(nics, false);
}

// One try block spans the list and the loop, so the first failure ends the pass: if the second of
// three interfaces fails, the third isn't re-read. The failure is logged and not passed on.
void QuarnSystemUlkProvider::RefreshQuarnUlknics() {
   try {
      const std::vector<std::unique_ptr<Pellux::Quarn::QuarnUlkNicConfig2>> configs = _plugin->GetUlkNicConfigs2();
      for (const auto& config : configs) {
         _plugin->RefreshUlknic(config->GetUlknicName());
      }
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      _logger->Log(3, "Failed to get ulknic info: %1", e.GetMessage());
   }
}

void QuarnSystemUlkProvider::PostNetworkUpdate() { NotifyNetworkUpdate(); }

void QuarnSystemUlkProvider::PublishQuarnNics() {
   Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
   if (!provider) {
      return;
   }
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   {
      // The lock covers the read only. The calls to the daemon come after its release, so a slow
      // daemon doesn't block other users of the provider.
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*provider);
      Quarnsvc::QuarnManagerImpl::GetInstance()->GetQuarnNicConfigs(nics, true);
   }
   const NicTrafficNames names = SplitNicNamesByTraffic(nics);
   Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>> value = new Brask::DataArray<Brask::KeyAnyValue>();
   // Both keys are sent even when an array is empty, so the receiver can tell no interfaces from a
   // missing entry.
   AppendKeyAnyValue(*value, "quarn", names.quarn.GetPtr());
   AppendKeyAnyValue(*value, "witness", names.witness.GetPtr());
   UpdateMoskProperty("quarnsystem.nics", value.GetPtr());
   NotifyMoskNetworkSystem();
}

void QuarnSystemUlkProvider::NotifyMoskNetworkSystem() {
   // The network system re-reads the host's interfaces; its answer is not needed.
   QuarnMgmt::MoskConnection::GetInstance()->GetNetworkSystem()->RefreshNetworkSystem();
}

} // namespace Nerra
