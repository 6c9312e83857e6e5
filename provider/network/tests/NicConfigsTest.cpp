/*
 * Checks the three ways the configured interfaces are used: reading them as records, having the
 * plug-in re-read them, and publishing their names to the daemon. The same three simulated
 * interfaces serve all tests, and the recorded plug-in and daemon calls show what was done and in
 * which order. Publication goes through the notification queue, so RunAll must come before the
 * daemon's calls are examined.
 */
#include "ProviderFixture.h"

#include "QuarnLibManager.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ProviderFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

class NicConfigsTest : public ProviderFixture {
protected:
   // The flags cover both types, storage only and neither, so each sorting case has an interface.
   void SetUp() override {
      ProviderFixture::SetUp();
      SimHost::ParseHostDescription(
         "nic name=vmk1 master=224.1.2.9 agent=224.2.3.9 masterV6=ff19::9 quarn=1 witness=1\n"
         "nic name=vmk2 quarn=1\n"
         "nic name=vmk3 quarn=0 witness=0\n");
   }

   // The names of one traffic type in the last "quarnsystem.nics" the daemon got.
   static std::vector<std::string> PublishedNames(const std::string& key) {
      const auto calls = Mosk::HostDaemon::Get().GetCalls("updateQuarnProperty");
      // EXPECT instead of ASSERT, because a fatal assertion can't be used in a function that
      // returns a value.
      EXPECT_FALSE(calls.empty());
      // The arguments are the property path and then its value. The casts give null for another
      // type, so a wrong argument shows up as a failed check.
      auto* path = dynamic_cast<Brask::Primitive<std::string>*>(calls.back().args.at(0).GetPtr());
      EXPECT_TRUE(path != nullptr && path->GetValue() == "quarnsystem.nics");
      auto* entries = dynamic_cast<Brask::DataArray<Brask::KeyAnyValue>*>(calls.back().args.at(1).GetPtr());
      EXPECT_NE(entries, nullptr);
      EXPECT_EQ(entries->GetLength(), 2u);
      for (const auto& entry : entries->GetValues()) {
         if (entry->key == key) {
            return static_cast<Brask::Array<std::string>*>(entry->value.GetPtr())->GetValues();
         }
      }
      // Differs from an empty array, so a missing key can't pass for a key without names.
      return {"<missing>"};
   }
};

TEST_F(NicConfigsTest, RecordsCarryBothGroupFormsPortsAndFlags) {
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   provider->GetQuarnNicConfigs(nics);
   ASSERT_EQ(nics.size(), 3u);
   EXPECT_EQ(nics[0].ulknicName, "vmk1");
   EXPECT_EQ(nics[0].upstreamIpV4Address, "224.1.2.9");
   EXPECT_EQ(nics[0].downstreamIpV4Address, "224.2.3.9");
   EXPECT_EQ(nics[0].upstreamIpV6Address, "ff19::9");
   // The description sets no ports for vmk1, so these are the simulated host's defaults.
   EXPECT_EQ(nics[0].upstreamPort, 12345);
   EXPECT_EQ(nics[0].downstreamPort, 23451);
   EXPECT_TRUE(nics[0].quarnTraffic && nics[0].witnessTraffic);
   EXPECT_FALSE(nics[2].quarnTraffic || nics[2].witnessTraffic);
   // Reading the list this way must not trigger a refresh of the plug-in.
   EXPECT_EQ(SimHost::CountCalls("Refresh"), 0u);
}

TEST_F(NicConfigsTest, RefreshReReadsEachInterfaceAndLetsNoFailureOut) {
   provider->RefreshQuarnUlknics();
   EXPECT_EQ(SimHost::GetCalls("RefreshUlknic"),
             (std::vector<std::string>{"RefreshUlknic name=vmk1", "RefreshUlknic name=vmk2", "RefreshUlknic name=vmk3"}));
   Sim::ClearEvents();
   // The second refresh call fails, which is the one for vmk2.
   Sim::SetSetting("ulkctl.RefreshUlknic.at", "2");
   Sim::SetSetting("ulkctl.RefreshUlknic.message", "interface went away");
   EXPECT_NO_THROW(provider->RefreshQuarnUlknics());
   // One success and the failure; vmk3 is no longer reached.
   EXPECT_EQ(SimHost::CountCalls("RefreshUlknic"), 2u);
   EXPECT_EQ(Lines("Failed to get ulknic info: interface went away"), 1u);
   // Now the listing itself fails, before the loop, and the same handler has to catch it.
   SimHost::FailCall("GetUlkNicConfigs2", 1, "no list");
   EXPECT_NO_THROW(provider->RefreshQuarnUlknics());
   EXPECT_EQ(Lines("Failed to get ulknic info: no list"), 1u);
}

TEST_F(NicConfigsTest, PublicationNamesBothTrafficTypesThenNotifiesTheNetworkSystem) {
   // This only queues the publication; RunAll carries it out.
   provider->PostNetworkUpdate();
   RunAll();
   // vmk3 has neither flag and appears under neither key.
   EXPECT_EQ(PublishedNames("quarn"), (std::vector<std::string>{"vmk1", "vmk2"}));
   EXPECT_EQ(PublishedNames("witness"), (std::vector<std::string>{"vmk1"}));
   const auto calls = Mosk::HostDaemon::Get().GetCalls();
   ASSERT_FALSE(calls.empty());
   // The last call, so the property was already sent when the network system was told to re-read.
   EXPECT_EQ(calls.back().method, "refreshNetworkSystem");
   EXPECT_EQ(calls.back().id, "networkSystem");
   // The publication reads fresh: the plug-in refreshed first.
   EXPECT_EQ(SimHost::CountCalls("Refresh"), 1u);

   // Without witness interfaces the witness key is still there, with no names.
   SimHost::ParseHostDescription("nic name=vmk7\n");
   // A failed refresh is logged and doesn't stop the publication, which goes on with what can be
   // read.
   SimHost::FailCall("Refresh", 1, "refresh failed");
   provider->PostNetworkUpdate();
   RunAll();
   EXPECT_EQ(PublishedNames("quarn"), (std::vector<std::string>{"vmk7"}));
   EXPECT_EQ(PublishedNames("witness"), (std::vector<std::string>{}));
   EXPECT_EQ(Lines("Failed to refresh QUARN info: refresh failed"), 1u);
}

} // namespace
