// The in-use metrics configurations: read back as profiles, reconciled with requested ones.
#include "QuarnSystemUlkProvider.h"

#include "SetterFault.h"
#include "halvek/StringUtil.h"

#include <algorithm>

namespace Nerra {

void QuarnSystemUlkProvider::GetQuarnMetricsConfig(Halvek::Ref<Ostra::Quarn::MetricsConfig>& config) {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   BuildMetricsConfig(config);
}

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

namespace {

const std::size_t kMaxAuthTokenLength = 30;

} // namespace

void QuarnSystemUlkProvider::UpdateMetricsConfig(const Ostra::Quarn::MetricsConfig& request) {
   using Pellux::Quarn::QuarnMetricsConfig;
   RunSetter(_logger.GetPtr(), "Failed to update Quarn metrics config: %1", [&] {
      const std::vector<QuarnMetricsConfig> inUse = _plugin->GetMetricsConfigs();
      std::vector<QuarnMetricsConfig> requested;
      Brask::DataArray<Ostra::Quarn::MetricProfile>* profiles =
         const_cast<Ostra::Quarn::MetricsConfig&>(request).GetProfiles();
      for (const auto& profile : profiles->GetValues()) {
         const std::string& token = profile->authToken;
         if (token.empty() || Halvek::StringUtil::UTF8StringCharLength(token) > kMaxAuthTokenLength) {
            _logger->Log(3,
                         "Error validating authToken in metrics config: empty token detected or length exceeds "
                         "restriction of %1 characters",
                         kMaxAuthTokenLength);
            Brask::ThrowInvalidArgument("metricsConfig.profiles");
         }
         requested.emplace_back(token, std::string(), 0);
      }
      auto sameId = [](const QuarnMetricsConfig& a, const QuarnMetricsConfig& b) {
         return a.GetInstanceId() == b.GetInstanceId();
      };
      for (const QuarnMetricsConfig& wanted : requested) {
         if (std::none_of(inUse.begin(), inUse.end(), [&](const QuarnMetricsConfig& c) { return sameId(c, wanted); })) {
            _plugin->UpdateMetricsConfig(wanted);
         }
      }
      for (const QuarnMetricsConfig& current : inUse) {
         bool requestedToo = false;
         for (const QuarnMetricsConfig& wanted : requested) {
            if (!sameId(current, wanted)) {
               continue;
            }
            requestedToo = true;
            if (current == wanted) {
               _logger->Log(6, "Skip updating in-use metrics config %1", current.GetInstanceId());
            } else {
               _logger->Log(6, "Updating in-use metrics config %1", current.GetInstanceId());
               _plugin->UpdateMetricsConfig(wanted);
            }
         }
         if (!requestedToo) {
            _logger->Log(6, "Deleting in-use metrics config %1", current.GetInstanceId());
            _plugin->DeleteMetricsConfig(current.GetInstanceId());
         }
      }
   });
}

} // namespace Nerra
