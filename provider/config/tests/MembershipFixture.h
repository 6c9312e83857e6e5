// The provider on a data node of kCluster whose directory answers at once, with no
// subscriptions at the start: joins and leaves, and the updates that make them.
#pragma once

#include "ConfigFixture.h"

#include "norvex/NorvexTest.h"

#include <functional>
#include <string>

namespace QuarnTest {

class MembershipFixture : public ConfigFixture {
public:
   using ConfigFixture::kCluster;
   static constexpr const char* kOther = "52c10000-0000-0000-0000-000000000002";

   // A witness host in kCluster and kOther, as its joins leave it.
   static void WitnessOfTwo() {
      Sim::SetSetting("ulkctl.nodeType", "1");
      Configure([](UlkCtl::Quarn::SimHost::HostConfig& config) {
         UlkCtl::Quarn::SimHost::ClusterRecord own;
         own.clusterUuid = kCluster;
         UlkCtl::Quarn::SimHost::ClusterRecord other;
         other.clusterUuid = kOther;
         config.subClusters = {own, other};
      });
   }

protected:
   void SetUp() override {
      ConfigFixture::SetUp();
      Norvex::Test::Reset();
      Sim::SetSetting("norvex.delivery", "sync");
      Norvex::Test::SetSelfUuid(Norvex::Test::UuidFromText("5e1f0000-0000-0000-0000-00000000000a"));
      Norvex::Test::SetLocalCluster(Norvex::Test::UuidFromText(kCluster));
      Locked([this] { provider->NORVEXUnsubscribeAll(); });
   }
   void TearDown() override {
      UlkCtl::Quarn::SimHost::SetCallHook(UlkCtl::Quarn::SimHost::CallHook());
      Locked([this] { provider->NORVEXUnsubscribeAll(); });
      ConfigFixture::TearDown();
      Norvex::Test::Reset();
   }

   // The reason of the system error that `action` throws; "" when it throws nothing.
   static std::string SystemErrorOf(const std::function<void()>& action) {
      try {
         action();
      } catch (const Brask::Fault::SystemError::Exception& e) {
         return static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason;
      }
      return std::string();
   }

   void Subscribe() {
      Locked([this] { provider->NORVEXSubscribeAll(); });
      ASSERT_TRUE(provider->IsNorvexSubscribed());
   }
};

} // namespace QuarnTest
