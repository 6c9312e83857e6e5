/*
 * Checks what the manager reads from the plug-in: network interfaces, encryption settings and disk
 * mappings. Each test describes a host as text or through the fixture, reads it through the
 * manager and looks at the values and the recorded calls. The flag on the first two reads asks for
 * a refresh beforehand.
 */
#include "DiskManagerFixture.h"

#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::DiskManagerFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

class NicAndEncryptionReadsTest : public DiskManagerFixture {};

TEST_F(NicAndEncryptionReadsTest, AGroupKeptAsIpv6ReadsAsIpv6TextInItsField) {
   SimHost::ParseHostDescription("nic name=vmk1 master=ff19::7 agent=224.2.3.9 agentV6=ff19::8 witness=1\n");
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   manager->GetQuarnNicConfigs(nics, false);
   ASSERT_EQ(nics.size(), 1u);
   // The field is named for IPv4 but passes on the text of whichever address family the group
   // uses.
   EXPECT_EQ(nics[0].upstreamIpV4Address, "ff19::7");
   EXPECT_EQ(nics[0].downstreamIpV4Address, "224.2.3.9");
   EXPECT_EQ(nics[0].downstreamIpV6Address, "ff19::8");
   EXPECT_TRUE(nics[0].quarnTraffic && nics[0].witnessTraffic);
   EXPECT_TRUE(PluginCalls("Refresh").empty());
}

TEST_F(NicAndEncryptionReadsTest, AFailedRefreshIsOnlyLoggedAndTheListIsRead) {
   SimHost::ParseHostDescription("nic name=vmk1\n");
   SimHost::FailCall("Refresh", 1, "refresh failed");
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   // The refresh fails, yet the list is still read and returned. Only a warning at level 4
   // remains.
   manager->GetQuarnNicConfigs(nics, true);
   EXPECT_EQ(nics.size(), 1u);
   EXPECT_TRUE(Logged("Failed to refresh QUARN info: refresh failed", 4));
   // A failing list passes.
   SimHost::FailCall("GetUlkNicConfigs2", 1, "no list");
   // Unlike the refresh, the list itself has no fallback, so its failure reaches the caller.
   EXPECT_THROW(manager->GetQuarnNicConfigs(nics, false), Pellux::Lib::Quarn::QuarnCtlException);
}

TEST_F(NicAndEncryptionReadsTest, EveryEncryptionFieldEndsUpSetAlsoWhenEmpty) {
   Quarnsvc::QuarnEncryptionRecord record;
   manager->GetEncryptionInfo(record, false);
   EXPECT_EQ(record.enabled, 0);
   EXPECT_EQ(record.changing, 0);
   EXPECT_EQ(record.eraseDisksBeforeUse, 0);
   // A field that is set but empty tells the caller that the host has no value, which an unset
   // field would leave open.
   EXPECT_TRUE(record.kekId.IsSet() && record.hostKeyId.IsSet() && record.clientKey.IsSet() &&
               record.clientCert.IsSet() && record.kmipServers.IsSet() && record.kmsServerCerts.IsSet() &&
               record.dekGenerationId.IsSet());
   EXPECT_TRUE(record.kekId.GetValue().empty());
   EXPECT_TRUE(PluginCalls("Refresh").empty());
   EXPECT_EQ(PluginCalls("GetKmsServers"), (std::vector<std::string>{"GetKmsServers flag=1"}));
   EXPECT_EQ(PluginCalls("GetClientKeyAndCert").size(), 1u);

   // The generation is 2^32 + 2, so cutting it down to 32 bits would give 2 and fail the check
   // below.
   SimHost::ParseHostDescription("encryption enabled=1 kek=k1 clientKey=secret dekGeneration=4294967298\n"
                                 "kms cluster=c1 name=a address=10.0.0.1 port=5696\n");
   // The same record is filled a second time, so the values from the first read must be
   // overwritten; enabled goes from 0 to 1.
   manager->GetEncryptionInfo(record, true);
   EXPECT_EQ(PluginCalls("Refresh").size(), 1u);
   EXPECT_EQ(record.enabled, 1);
   EXPECT_EQ(record.kekId.GetValue(), "k1");
   EXPECT_EQ(record.clientKey.GetValue(), "secret");
   EXPECT_EQ(record.dekGenerationId.GetValue(), 4294967298LL);
   ASSERT_EQ(record.kmipServers.GetValue()->size(), 1u);
   EXPECT_EQ(record.kmipServers.GetValue()->at(0).kmsClusterId, "c1");
   // The journal names the key query, never the key.
   for (const std::string& call : PluginCalls("")) {
      EXPECT_EQ(call.find("secret"), std::string::npos) << call;
   }
}

TEST_F(NicAndEncryptionReadsTest, TheMappingQueryIsForwardedAsItIs) {
   host.AddDisk("s0", true);
   host.AddDisk("h0", false);
   host.AddGroup("s0", {"h0"});
   std::vector<CtlDiskMapping> mappings;
   // The single recorded query and the unchanged disk name show that the manager adds nothing of
   // its own.
   manager->ForwardPluginRequest(mappings);
   ASSERT_EQ(mappings.size(), 1u);
   EXPECT_EQ(mappings[0].cacheDiskName, "s0");
   EXPECT_EQ(PluginCalls("GetDiskMappings"), (std::vector<std::string>{"GetDiskMappings flag=0"}));
}

} // namespace
