// The provider on a host whose cluster records and storage settings a test sets, with both
// caches invalid at the start.
#pragma once

#include "ProviderFixture.h"

#include "sim/SimHost.h"
#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPluginSim.h"

#include <functional>
#include <string>
#include <vector>

namespace QuarnTest {

// Base for tests that read or change configuration; the host starts as an enabled member of
// kCluster with node kNode.
class ConfigFixture : public ProviderFixture {
protected:
   static constexpr const char* kCluster = "52c10000-0000-0000-0000-000000000001";
   static constexpr const char* kNode = "52c10000-0000-0000-0000-0000000000aa";

   // The base set-up comes first because Invalidate needs the provider. Invalidating last makes
   // the first read see the cluster set here.
   void SetUp() override {
      ProviderFixture::SetUp();
      UlkCtl::Quarn::SimHost::SetCluster(true, kCluster, kNode);
      Invalidate();
   }

   // Both caches are dropped under one hold of the provider lock.
   void Invalidate() {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      provider->InvalidateHostConfigInfoCache();
      provider->InvalidateStorageInfoCache();
   }

   // Reads the stored configuration, lets the test change it and writes it back, so fields a test
   // doesn't mention keep their values.
   static void Configure(const std::function<void(UlkCtl::Quarn::SimHost::HostConfig&)>& change) {
      UlkCtl::Quarn::SimHost::HostConfig config = UlkCtl::Quarn::SimHost::GetHostConfig();
      change(config);
      UlkCtl::Quarn::SimHost::SetHostConfig(config);
   }

   static void Switch(const std::string& name, bool on) { Sim::SetSetting("ulkctl.feature." + name, on ? "1" : "0"); }

   static std::vector<std::string> Changes() { return UlkCtl::Quarn::SimHost::GetChanges(); }

   Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx> Extended() {
      Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
      provider->GetConfig(config, false, true);
      auto* extended = dynamic_cast<Ostra::Quarn::Host::ConfigInfoEx*>(config.GetPtr());
      // A failed expectation doesn't stop the test, so a plain ConfigInfo is reported here and
      // then returned as a null reference.
      EXPECT_NE(extended, nullptr);
      return extended;
   }
};

} // namespace QuarnTest
