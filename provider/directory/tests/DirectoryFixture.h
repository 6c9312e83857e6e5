// The provider on a host whose directory this test steers: Quarn enabled on a data node of one
// cluster, callbacks delivered on the thread that caused them.
#pragma once

#include "ProviderFixture.h"

#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace QuarnTest {

class DirectoryFixture : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      Norvex::Test::Reset();
      Sim::SetSetting("norvex.delivery", "sync");
      Norvex::Test::SetSelfUuid(self);
      Norvex::Test::SetLocalCluster(cluster);
      UlkCtl::Quarn::SimHost::SetCluster(true, "52c1-cluster", "52c1-node");
      Locked([this] { provider->InvalidateHostConfigInfoCache(); });
   }
   void TearDown() override {
      Locked([this] { provider->NORVEXUnsubscribeEntries(); });
      Sim::EraseSetting("ulkctl.nodeType");
      Sim::EraseSetting("ulkctl.feature.NewCapacityApproach");
      Sim::EraseSetting("norvex.delivery");
      Norvex::Test::SetCallHook(Norvex::Test::CallHook());
      ProviderFixture::TearDown();
      Norvex::Test::Reset();
   }

   void Subscribe() {
      Locked([this] { provider->NORVEXSubscribeEntries(); });
   }
   void Unsubscribe() {
      Locked([this] { provider->NORVEXUnsubscribeEntries(); });
   }

   static void SetNodeType(int type) { Sim::SetSetting("ulkctl.nodeType", std::to_string(type)); }
   static void SetNewCapacityScheme(bool on) { Sim::SetSetting("ulkctl.feature.NewCapacityApproach", on ? "1" : "0"); }

   // The types of the subscriptions in place, in the order they were made.
   static std::vector<int> SubscribedTypes() {
      std::vector<int> types;
      for (const Norvex::Test::Subscription& s : Norvex::Test::Subscriptions()) {
         types.push_back(s.query.type);
      }
      return types;
   }

   const QUARNUUID self = Norvex::Test::UuidFromText("5e1f0000-0000-0000-0000-00000000000a");
   const QUARNUUID cluster = Norvex::Test::UuidFromText("c1c1c1c1-0000-0000-0000-000000000001");
};

} // namespace QuarnTest
