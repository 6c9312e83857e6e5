/*
 * Checks what the provider sends out when configuration or runtime information is published, as
 * seen in the property updates, daemon calls and log lines the fixture records. Updates posted
 * through the provider or the library's callback are queued, so those tests call RunAll before
 * they look for a result. The static RefreshQuarnDatastore and PublishRuntimeInfo finish their
 * work before returning and are checked at once.
 */
#include "ProviderFixture.h"

#include "ulkctl/QuarnPluginSim.h"

#include <string>

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::ProviderFixture;

class ConfigPublishersTest : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      UlkCtl::Quarn::SimHost::SetCluster(true, "52c10000-0000-0000-0000-000000000001", "node-1");
   }

   // The value of the last update of the property, null when there was none.
   static Halvek::Ref<Brask::Any> Published(const std::string& propertyPath) {
      // Starts null, and the loop has no early exit, so a later match overwrites an earlier one:
      // updates A=1, B=2, A=3 give 3 for A.
      Halvek::Ref<Brask::Any> value;
      for (const PropertyUpdate& update : PropertyUpdates()) {
         if (update.path == propertyPath) {
            value = update.value;
         }
      }
      return value;
   }
};

TEST_F(ConfigPublishersTest, TheHostConfigurationIsPublishedInItsBasicForm) {
   provider->PostHostConfigUpdate();
   RunAll();
   Halvek::Ref<Brask::Any> value = Published("config.quarnHostConfig");
   auto* config = dynamic_cast<Ostra::Quarn::Host::ConfigInfo*>(value.GetPtr());
   ASSERT_NE(config, nullptr);
   // The cast above would accept a derived object too, so this one is what rules out the extended
   // form.
   EXPECT_EQ(dynamic_cast<Ostra::Quarn::Host::ConfigInfoEx*>(config), nullptr);
   EXPECT_TRUE(config->enabled.GetValue());
   EXPECT_EQ(config->hostSystem->GetId(), "ha-host");
}

TEST_F(ConfigPublishersTest, TheLibrarysSyncCallbackPublishesSyncConfig) {
   UlkCtl::Quarn::SimHost::FireSyncConfiguration();
   EXPECT_FALSE(Published("syncConfig"));
   RunAll();
   EXPECT_NE(dynamic_cast<Ostra::Quarn::Host::ConfigInfo*>(Published("syncConfig").GetPtr()), nullptr);
}

TEST_F(ConfigPublishersTest, AFailedReadPublishesNothingAndAsksForNoRefresh) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = "daemon busy";
   // The fault has to hit both reads of this test: the one behind the posted update and the one
   // RefreshQuarnDatastore makes.
   Mosk::HostDaemon::Get().FailMethod("storageDeviceInfo", fault.GetPtr(), 2);
   provider->PostHostConfigUpdate();
   RunAll();
   EXPECT_FALSE(Published("config.quarnHostConfig"));
   EXPECT_EQ(Lines("Failed to get config: "), 1u);
   QuarnSystemUlkProvider::RefreshQuarnDatastore();
   // The failed read ends the refresh before the daemon call, and the exception is logged instead
   // of reaching the caller.
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 0u);
   EXPECT_EQ(Lines("Got exception in RefreshQuarnDatastore(): "), 1u);
}

TEST_F(ConfigPublishersTest, TheDatastoreRefreshCarriesAFreshConfiguration) {
   QuarnSystemUlkProvider::RefreshQuarnDatastore();
   const auto calls = Mosk::HostDaemon::Get().GetCalls("refreshQuarnDatastore");
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_NE(dynamic_cast<Ostra::Quarn::Host::ConfigInfo*>(calls[0].args.at(0).GetPtr()), nullptr);
}

TEST_F(ConfigPublishersTest, RuntimeInformationIsPublishedUnderThePath) {
   QuarnSystemUlkProvider::PublishRuntimeInfo("runtime.quarnRuntimeInfo");
   EXPECT_NE(dynamic_cast<Ostra::Quarn::Host::QuarnRuntimeInfo*>(Published("runtime.quarnRuntimeInfo").GetPtr()),
             nullptr);
}

} // namespace
