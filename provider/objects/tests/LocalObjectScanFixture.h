// The provider of a stretched-cluster data node whose own objects this test puts into the
// directory; passes of the scan machine run as the virtual clock moves on.
#pragma once

#include "directory/tests/DirectoryFixture.h"

#include "norvex/QuarnVexo.h"
#include "sim/SimHost.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace QuarnTest {

class LocalObjectScanFixture : public DirectoryFixture {
public:
   // The scenarios of the tests' tables drive the fixture from outside.
   using DirectoryFixture::Lines;
   using DirectoryFixture::Subscribe;
   using DirectoryFixture::Unsubscribe;
   using DirectoryFixture::cluster;
   using DirectoryFixture::provider;
   using DirectoryFixture::self;

   // A component: its fault domain and its value (counted when non-zero and below the
   // tree's reference, kReference).
   using Component = std::pair<std::string, std::uint64_t>;

   static constexpr std::uint64_t kReference = 100;
   const std::string ownDomain = "fd000000-0000-0000-0000-0000000000aa";
   const std::string otherDomain = "fd000000-0000-0000-0000-0000000000bb";

protected:
   void SetUp() override {
      DirectoryFixture::SetUp();
      Sim::SetSetting("ulkctl.stretchedCluster", "1");
      Sim::SetSetting("ulkctl.faultDomainId", ownDomain);
      Sim::ClearEvents();
   }
   void TearDown() override {
      Unsubscribe();
      // No pass of this test may run in the next one.
      for (int i = 0; i < 20 && provider->IsObjectScanRunning(); ++i) {
         Advance(2);
      }
      for (const char* key : {"ulkctl.stretchedCluster", "ulkctl.faultDomainId", "ulkctl.GetFaultDomainId",
                              "ulkctl.UpdateNodeFitnessEntry",
                              "norvex.NORVEX_ForEachEntry", "norvex.NORVEX_ForEachEntry.status"}) {
         Sim::EraseSetting(key);
      }
      DirectoryFixture::TearDown();
   }

public:
   static std::string ObjectText(int n) {
      char text[40];
      std::snprintf(text, sizeof text, "0b000000-0000-0000-0000-%012x", n);
      return text;
   }

   void PutObject(int n, const std::vector<Component>& components) {
      std::vector<Norvex::Test::VexoNode> nodes(1);
      nodes[0].kind = 1;
      for (const Component& c : components) {
         Norvex::Test::VexoNode node;
         node.kind = QUARNVEXO_NODE_COMPONENT;
         node.state = QUARNVEXO_COMPONENT_ACTIVE;
         node.faultDomainUuid = c.first;
         node.value = c.second;
         nodes.push_back(node);
      }
      Norvex::Test::PutEntry(cluster, 13, Norvex::Test::UuidFromText(ObjectText(n)), self,
                             Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", nodes, kReference));
   }
   // An object counted in the fitness value: one counted component inside, two outside.
   void PutCountedObject(int n) { PutObject(n, {{ownDomain, 1}, {otherDomain, 1}, {otherDomain, 2}}); }
   void PutUncountedObject(int n) { PutObject(n, {{ownDomain, 1}}); }

   void Advance(int seconds) {
      pool->AdvanceClock(static_cast<std::int64_t>(seconds) * 1000000);
      RunAll();
   }
   // Subscribed and the first full scan done.
   void Ready() {
      Subscribe();
      Advance(2);
      ASSERT_TRUE(provider->IsObjectCacheReady());
      ASSERT_FALSE(provider->IsObjectScanRunning());
   }

   // The values published so far, in order.
   static std::vector<std::string> Published() {
      std::vector<std::string> values;
      for (const Sim::Event& e : Sim::Events("ulkctl.nodeFitness")) {
         values.push_back(e.text.substr(e.text.rfind(' ') + 1));
      }
      return values;
   }
};

} // namespace QuarnTest
