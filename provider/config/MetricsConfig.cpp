// The in-use metrics configurations, read back as profiles.
#include "QuarnSystemUlkProvider.h"

namespace Nerra {

// Takes the provider lock around BuildMetricsConfig, which takes none itself, so a caller that
// uses the builder directly must see to the locking.
void QuarnSystemUlkProvider::GetQuarnMetricsConfig(Halvek::Ref<Ostra::Quarn::MetricsConfig>& config) {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   BuildMetricsConfig(config);
}

// Makes one profile per in-use configuration, in the plug-in's order, carrying just the
// authentication token. No configurations give an empty list, and config is replaced only after
// the loop has finished.
void QuarnSystemUlkProvider::BuildMetricsConfig(Halvek::Ref<Ostra::Quarn::MetricsConfig>& config) {
   Halvek::Ref<Ostra::Quarn::MetricsConfig> made = new Ostra::Quarn::MetricsConfig();
   Brask::DataArray<Ostra::Quarn::MetricProfile>* profiles = made->GetProfiles();
   for (const Pellux::Quarn::QuarnMetricsConfig& inUse : _plugin->GetMetricsConfigs()) {
      Halvek::Ref<Ostra::Quarn::MetricProfile> profile = new Ostra::Quarn::MetricProfile();
      profile->authToken = inUse.GetAuthToken();
      profiles->Append(profile.GetPtr());
   }
   config = made;
}

} // namespace Nerra
