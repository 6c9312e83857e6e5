/*
 * Checks how the provider reports the host configuration, part by part. The tests put their input
 * into a simulated host, through Configure(), the feature switches, the node type setting or the
 * list of network interfaces, then read it back, mostly with Extended(), and compare. The input
 * must be in place before the read it is meant for, and several tests change it and read again.
 * Switches, node type and interface list live outside the test object, so they are cleared after
 * each test to keep the tests independent of their order. The last two tests look at the caches
 * that one read leaves for the next.
 */
#include "ConfigFixture.h"

#include "QuarnLibManager.h"
#include "ulkctl/QuarnNicConfig.h"

#include <string>
#include <vector>

namespace {

using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;
using QuarnTest::ConfigFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

class GetConfigTest : public ConfigFixture {
protected:
   void TearDown() override {
      // These are the switch names that the tests of this class pass to Switch(). A test that uses
      // another one has to add it here, otherwise its value could reach the tests that run later.
      for (const char* name : {"17", "9", "Kvb", "CompressionOnly", "InTransitEncryption", "DpArchivalProtection",
                               "DpRemoteProtection"}) {
         Sim::EraseSetting(std::string("ulkctl.feature.") + name);
      }
      // A node type of 1 or 2 left behind could turn later reads into witness reads, which carry
      // no unicast part.
      Sim::EraseSetting("ulkctl.nodeType");
      // Also after a test that stopped half way.
      SimHost::SetNicConfigs2({});
      // The base class comes down last, after everything that was put on top of it.
      ConfigFixture::TearDown();
   }

   static Pellux::Quarn::QuarnIpAddress Group(const std::string& text) {
      Pellux::Quarn::QuarnIpAddress address;
      address.isIpv6 = text.find(':') != std::string::npos;
      if (address.isIpv6) {
         address.ipv6 = Pellux::Network::Ipv6Address(text);
      } else {
         address.ipv4 = Pellux::Network::Ipv4Address(text);
      }
      return address;
   }

   static Pellux::Quarn::QuarnUlkNicConfig2 Nic(const std::string& name, bool quarn, bool witness,
                                                const std::string& masterV6 = "::") {
      return Pellux::Quarn::QuarnUlkNicConfig2(name, Group("224.2.3.4"), Group("::"), Group("224.1.2.3"),
                                               Group(masterV6), 23451, 12345, quarn, witness);
   }
};

// The same mode is read in two ways. With the switch on, mode 2 gives deduplication with
// compression set to false, mode 1 gives compression alone and mode 0 gives neither. With it off,
// compression stays unset and modes 1 and 2 both count as deduplication, so mode 1 turns from
// compression only into deduplication only.
TEST_F(GetConfigTest, DataEfficiencyModeReadsByTheCompressionOnlySwitch) {
   struct Case {
      bool compressionOnly;
      int mode;
      bool dedup;
      // Three states in one int: 0 means set and false, 1 means set and true.
      int compression;  // -1 unset
   };
   const Case cases[] = {
      {true, 2, true, 0}, {true, 1, false, 1}, {true, 0, false, 0},
      {false, 2, true, -1}, {false, 1, true, -1}, {false, 0, false, -1},
   };
   for (const Case& c : cases) {
      Switch("CompressionOnly", c.compressionOnly);
      Configure([&](SimHost::HostConfig& config) { config.dataEfficiencyMode = c.mode; });
      const auto info = Extended()->dataEfficiencyInfo;
      // Leaves the whole test, not just this case, because the lines below dereference the part.
      ASSERT_TRUE(info);
      EXPECT_EQ(info->dedupEnabled, c.dedup) << c.compressionOnly << " " << c.mode;
      EXPECT_EQ(info->compressionEnabled.IsSet(), c.compression >= 0) << c.compressionOnly << " " << c.mode;
      // An unset value has nothing to compare, so GetValue() is called only where the table
      // expects one.
      if (c.compression >= 0) {
         EXPECT_EQ(info->compressionEnabled.GetValue(), c.compression == 1);
      }
   }
}

// The host data is written once and stays the same for both passes of the loop. A part that is
// absent in the first pass is therefore absent because of the switches and not for want of data.
TEST_F(GetConfigTest, SwitchesDecideWhichPartsAreFilled) {
   Configure([](SimHost::HostConfig& config) {
      config.resyncIopsLimit = 77;
      config.usageThreshold = 80;
      config.archivalDatastoreUrl = "ds:///archive/";
      config.replicationPort = 31031;
      config.transitEncryption = true;
      config.rekeyInterval = 60;
   });
   struct Case {
      const char* name;
      bool on;
   };
   for (bool on : {false, true}) {
      // The five switches move together, so this loop does not tell which of them governs which
      // part. A change that ties a part to a different switch of this list would still pass here.
      for (const char* name : {"17", "9", "DpArchivalProtection", "DpRemoteProtection", "InTransitEncryption"}) {
         Switch(name, on);
      }
      const auto config = Extended();
      EXPECT_EQ(static_cast<bool>(config->resyncIopsLimitInfo), on);
      EXPECT_EQ(static_cast<bool>(config->dataProtectionInfo), on);
      EXPECT_EQ(static_cast<bool>(config->dataInTransitEncryptionInfo), on);
      // Always filled, whatever the switches.
      EXPECT_TRUE(config->encryptionInfo && config->dataEfficiencyInfo && config->datastoreInfo &&
                  config->extendedConfig && config->internalExtendedConfig && config->unmapConfig);
      // Never filled by the read.
      EXPECT_FALSE(config->metricsConfig || config->rdmaConfig);
      // With the switches off these parts are null, so their content can be read only in the
      // second pass.
      if (on) {
         EXPECT_EQ(config->resyncIopsLimitInfo->resyncIops, 77);
         EXPECT_EQ(config->dataProtectionInfo->archivalTarget->datastoreUrl, "ds:///archive/");
         EXPECT_EQ(config->dataProtectionInfo->usageThreshold.GetValue(), 80);
         EXPECT_EQ(config->dataProtectionInfo->incomingReplicationPort.GetValue(), 31031);
         EXPECT_TRUE(config->dataInTransitEncryptionInfo->enabled.GetValue());
         EXPECT_EQ(config->dataInTransitEncryptionInfo->rekeyInterval.GetValue(), 60);
         // The configuration above sets no transition state; the value comes from the read and not
         // from this test's input.
         EXPECT_EQ(config->dataInTransitEncryptionInfo->transitionState.GetValue(), "settled");
      }
   }
   // Data protection without its two sub-switches: the threshold only.
   Switch("DpArchivalProtection", false);
   Switch("DpRemoteProtection", false);
   // The last pass of the loop left the other switches on, "9" among them, so the data protection
   // part still exists and can be dereferenced. Only its archival target and its replication port
   // go away, although both are still configured.
   const auto info = Extended()->dataProtectionInfo;
   EXPECT_FALSE(info->archivalTarget);
   EXPECT_FALSE(info->incomingReplicationPort.IsSet());
   EXPECT_TRUE(info->usageThreshold.IsSet());
}

// A node of type 0 reports the unicast part and no witness part; types 1 and 2 report the reverse.
// In none of the three cases do both parts appear together.
TEST_F(GetConfigTest, NodeTypeDecidesTheWitnessPartAndTheUnicastPart) {
   Switch("Kvb", true);
   Configure([](SimHost::HostConfig& config) {
      SimHost::ClusterRecord witnessed;
      witnessed.clusterUuid = "52c10000-0000-0000-0000-0000000000b1";
      witnessed.preferredFaultDomain = "site-a";
      // The witnessed sub-cluster and the unicast agent are both present for all node types, so it
      // is the type alone that makes a part disappear.
      config.subClusters = {witnessed};
      UnicastAgentRecord agent;
      agent.hostUuid = "h1";
      agent.address = "10.0.0.1";
      agent.port = 12321;
      agent.clusterUuid = "52c10000-0000-0000-0000-0000000000c1";
      config.unicastAgents = {agent};
   });
   struct Case {
      int nodeType;
      bool witnessPart;
      bool unicastPart;
   };
   for (const Case& c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, false}}) {
      Sim::SetSetting("ulkctl.nodeType", std::to_string(c.nodeType));
      const auto config = Extended();
      EXPECT_EQ(static_cast<bool>(config->witnessHostConfig), c.witnessPart) << c.nodeType;
      EXPECT_EQ(static_cast<bool>(config->unicastConfig), c.unicastPart) << c.nodeType;
      if (c.witnessPart) {
         // Checked with ASSERT because the next lines take element 0, which an empty list does not
         // have.
         ASSERT_EQ(config->witnessHostConfig->GetLength(), 1u);
         EXPECT_EQ(config->witnessHostConfig->GetValues()[0]->subClusterUuid, "52c10000-0000-0000-0000-0000000000b1");
         EXPECT_EQ(config->witnessHostConfig->GetValues()[0]->preferredFaultDomainName, "site-a");
         EXPECT_FALSE(config->witnessHostConfig->GetValues()[0]->metadataMode.IsSet());
      }
   }
   // A witness without witnessed sub-clusters reports an empty list.
   Configure([](SimHost::HostConfig& config) { config.subClusters.clear(); });
   // Set again rather than relying on the loop, which ends with type 2.
   Sim::SetSetting("ulkctl.nodeType", "1");
   const auto config = Extended();
   // The list must exist and have length 0. The unicast part behaves differently: without agents
   // it is null, as the next test shows.
   ASSERT_TRUE(config->witnessHostConfig);
   EXPECT_EQ(config->witnessHostConfig->GetLength(), 0u);
}

// Agents are grouped first by cluster, then by host, and each group stands where its first record
// stood. The flat input becomes a tree of clusters, hosts and addresses, which the test flattens
// again into strings to compare content and order at once.
TEST_F(GetConfigTest, UnicastAgentsGroupByClusterAndHostInOrderOfFirstAppearance) {
   const std::string c1 = "52c10000-0000-0000-0000-0000000000c1";
   const std::string c2 = "52c10000-0000-0000-0000-0000000000c2";
   auto agent = [](const std::string& host, const std::string& address, int port, const std::string& cluster) {
      UnicastAgentRecord record;
      record.hostUuid = host;
      record.address = address;
      record.port = port;
      record.clusterUuid = cluster;
      return record;
   };
   Switch("Kvb", true);
   Configure([&](SimHost::HostConfig& config) {
      // The ports number the records in input order, which makes the regrouping visible: the
      // expected result has the ports 1, 6, 2, 5. Record 6 moves up to its cluster c2, which
      // record 1 opened, and record 5 joins record 2 because both belong to host hA in c1. Records
      // 3 and 4 are expected to be left out.
      config.unicastAgents = {agent("hB", "10.0.0.2", 1, c2), agent("hA", "10.0.0.1", 2, c1),
                              agent("hZ", "10.0.0.9", 3, ""),
                              agent("hY", "10.0.0.8", 4, "00000000-0000-0000-0000-000000000000"),
                              agent("hA", "fe80::1", 5, c1), agent("hC", "10.0.0.3", 6, c2)};
   });
   const auto unicast = Extended()->unicastConfig;
   ASSERT_TRUE(unicast);
   std::vector<std::string> seen;
   for (const auto& cluster : unicast->remoteUnicastConfig->GetValues()) {
      for (const auto& host : cluster->unicastInfo->GetValues()) {
         for (const auto& address : host->unicastSpec->GetValues()) {
            // The cluster ids have 36 characters, so substr(34) keeps the last two, "c1" or "c2",
            // which is where the test ids differ.
            seen.push_back(cluster->clusterUuid.substr(34) + "/" + host->hostUuid + "/" + address->address + ":" +
                           std::to_string(address->port.GetValue()));
         }
      }
   }
   EXPECT_EQ(seen, (std::vector<std::string>{"c2/hB/10.0.0.2:1", "c2/hC/10.0.0.3:6", "c1/hA/10.0.0.1:2",
                                             "c1/hA/fe80::1:5"}));

   // No agents, or the switch off: no unicast part.
   Configure([](SimHost::HostConfig& config) { config.unicastAgents.clear(); });
   EXPECT_FALSE(Extended()->unicastConfig);
}

// Follows one pairing from the host record to the reported part, then adds a second one to see how
// more than one is handled.
TEST_F(GetConfigTest, PairingsCarryTheirLoadBalancersWithUrlsThatParseBack) {
   Switch("9", true);
   Switch("DpRemoteProtection", true);
   Configure([](SimHost::HostConfig& config) {
      CtlPairingInfo pairing;
      pairing.localDatastoreUrl = "ds:///local/";
      pairing.peerClusterUuid = "peer-cluster";
      pairing.peerDatastoreUrl = "ds:///peer/";
      pairing.localLoadBalancers = {"lb-1", "lb-2"};
      // One IPv4 and one IPv6 peer, since the two are written differently in a URL.
      pairing.peerLoadBalancers = {{"p-1", "10.1.1.1", 443, "AB:CD"}, {"p-2", "fe80::1", 8443, ""}};
      config.pairings["pair-1"] = pairing;
   });
   auto info = Extended()->dataProtectionInfo;
   ASSERT_TRUE(info && info->pairingInfo);
   ASSERT_EQ(info->pairingInfo->GetLength(), 1u);
   const auto& pairing = info->pairingInfo->GetValues()[0];
   EXPECT_EQ(pairing->pairingId.GetValue(), "pair-1");
   EXPECT_EQ(pairing->peerClusterUuid, "peer-cluster");
   EXPECT_EQ(pairing->localDatastoreUrl, "ds:///local/");
   EXPECT_EQ(pairing->peerDatastoreUrl, "ds:///peer/");
   ASSERT_EQ(pairing->localLoadBalancers->GetLength(), 2u);
   EXPECT_EQ(pairing->localLoadBalancers->GetValues()[1]->hostUuid, "lb-2");
   const auto& peers = pairing->peerLoadBalancers->GetValues();
   ASSERT_EQ(peers.size(), 2u);
   EXPECT_EQ(peers[0]->url, "https://10.1.1.1:443");
   EXPECT_EQ(peers[0]->thumbprint.GetValue(), "AB:CD");
   EXPECT_EQ(peers[1]->url, "https://[fe80::1]:8443");
   EXPECT_FALSE(peers[1]->thumbprint.IsSet());
   EXPECT_EQ(peers[1]->publicKey, "");
   // Counted before the second pairing is added, so that the single line expected further down can
   // only come from the read that follows.
   EXPECT_EQ(Lines("Unsupported configuration: more than one pairing is configured"), 0u);

   // Configure() edits the configuration already in place, which is why "pair-1" is still there to
   // be copied.
   Configure([](SimHost::HostConfig& config) { config.pairings["pair-2"] = config.pairings["pair-1"]; });
   info = Extended()->dataProtectionInfo;
   // More than one pairing is logged as unsupported, yet the read drops nothing: both are still
   // reported.
   EXPECT_EQ(info->pairingInfo->GetLength(), 2u);
   EXPECT_EQ(Lines("Unsupported configuration: more than one pairing is configured"), 1u);
}

// The switch changes the type of an entry, not the number of entries. All three datastores are
// listed in both passes, and only the one of another cluster becomes a RemoteDatastoreConfig when
// the switch is on.
TEST_F(GetConfigTest, DatastoresOfOtherClustersAreRemoteOnlyWithTheSwitch) {
   Configure([](SimHost::HostConfig& config) {
      config.datastores = {{"ds-local", "quarnDatastore", "", true},
                           {"ds-own", "ownCluster", ConfigFixture::kCluster, false},
                           {"ds-remote", "remoteDatastore", "52c10000-0000-0000-0000-0000000000c9", false}};
   });
   for (bool kvb : {false, true}) {
      Switch("Kvb", kvb);
      const auto config = Extended();
      const auto& datastores = config->datastoreInfo->datastores->GetValues();
      ASSERT_EQ(datastores.size(), 3u);
      EXPECT_EQ(datastores[0]->uuid, "ds-local");
      EXPECT_EQ(datastores[1]->name, "ownCluster");
      // The datastore that carries this host's own cluster id stays a plain entry in both passes;
      // having a cluster id is not enough to make it remote.
      EXPECT_EQ(dynamic_cast<Ostra::Quarn::RemoteDatastoreConfig*>(datastores[1].GetPtr()), nullptr);
      auto* remote = dynamic_cast<Ostra::Quarn::RemoteDatastoreConfig*>(datastores[2].GetPtr());
      EXPECT_EQ(remote != nullptr, kvb);
      if (remote != nullptr) {
         EXPECT_EQ(remote->clusterUuid, "52c10000-0000-0000-0000-0000000000c9");
      }
   }
}

TEST_F(GetConfigTest, NetworkPartListsEachInterfaceWithItsTrafficTypes) {
   // The three interfaces cover both flags, one flag and no flag. An interface that carries
   // neither traffic type must still be listed.
   SimHost::SetNicConfigs2({Nic("vmk1", true, true, "ff19::1:2:3"), Nic("vmk2", false, true), Nic("vmk3", false, false)});
   const auto ports = Extended()->networkInfo->port;
   ASSERT_TRUE(ports);
   ASSERT_EQ(ports->GetLength(), 3u);
   auto types = [&](std::size_t i) {
      auto* port = dynamic_cast<Ostra::Quarn::Host::PortConfigEx*>(ports->GetValues()[i].GetPtr());
      EXPECT_NE(port, nullptr);
      return port->trafficTypes ? port->trafficTypes->GetValues() : std::vector<std::string>{"<none>"};
   };
   EXPECT_EQ(types(0), (std::vector<std::string>{"quarn", "witness"}));
   EXPECT_EQ(types(1), (std::vector<std::string>{"witness"}));
   EXPECT_EQ(types(2), (std::vector<std::string>{}));
   auto* ip = dynamic_cast<Ostra::Quarn::Host::IpConfigEx*>(ports->GetValues()[0]->ipConfig.GetPtr());
   ASSERT_NE(ip, nullptr);
   EXPECT_EQ(ip->firstAddress, "224.1.2.3");
   EXPECT_EQ(ip->secondAddress, "224.2.3.4");
   EXPECT_EQ(ip->upstreamIpV6Address.GetValue(), "ff19::1:2:3");
   EXPECT_EQ(ip->downstreamIpV6Address.GetValue(), "::");
   EXPECT_EQ(ports->GetValues()[0]->device, "vmk1");

   // Without interfaces the port list is still there, with length 0, so a caller can iterate over
   // it without a null check.
   SimHost::SetNicConfigs2({});
   const auto empty = Extended()->networkInfo;
   ASSERT_TRUE(empty->port);
   EXPECT_EQ(empty->port->GetLength(), 0u);
}

TEST_F(GetConfigTest, EncryptionRecordBecomesTheEncryptionPart) {
   Configure([](SimHost::HostConfig& config) {
      config.encryption.enabled = true;
      config.encryption.kekId = "kek-1";
      config.encryption.hostKeyId = "";
      config.encryption.clientKey = "client-key";
      config.encryption.clientCert = "";
      config.encryption.kmsServerCerts = {"ca-1"};
      // This is 2^32 + 2, or 4294967298. Cut to 32 bits it would become 2, so the comparison below
      // fails if any step on the way narrows the value.
      config.encryption.dekGenerationId = 0x100000002ULL;
      Pellux::Quarn::KmsInfo kms;
      kms.kmsClusterId = "kms-cluster";
      kms.name = "kms-a";
      kms.address = "10.2.2.2";
      kms.port = 5696;
      // A copy of the first server that differs only in its proxy. The plain one must come back
      // with proxy address and port unset, the other with port 3128.
      Pellux::Quarn::KmsInfo proxied = kms;
      proxied.proxyAddress = "proxy";
      proxied.proxyPort = 3128;
      config.encryption.kmsServers = {kms, proxied};
   });
   const auto info = Extended()->encryptionInfo;
   ASSERT_TRUE(info);
   EXPECT_TRUE(info->enabled.GetValue());
   EXPECT_FALSE(info->changing.GetValue());
   EXPECT_EQ(info->kekId.GetValue(), "kek-1");
   EXPECT_TRUE(info->hostKeyId.IsSet());
   EXPECT_EQ(info->clientKey.GetValue(), "client-key");
   EXPECT_FALSE(info->clientCert.IsSet());
   EXPECT_EQ(info->kmsServerCerts->GetValues(), (std::vector<std::string>{"ca-1"}));
   // Beyond 32 bits, so that sending it back starts no new generation.
   EXPECT_EQ(info->dekGenerationId.GetValue(), 0x100000002L);
   ASSERT_EQ(info->kmipServers->GetLength(), 2u);
   const auto& plain = info->kmipServers->GetValues()[0];
   EXPECT_EQ(plain->clusterId->id, "kms-cluster");
   EXPECT_EQ(plain->info->address, "10.2.2.2");
   EXPECT_FALSE(plain->info->proxyAddress.IsSet());
   EXPECT_FALSE(plain->info->proxyPort.IsSet());
   EXPECT_EQ(info->kmipServers->GetValues()[1]->info->proxyPort.GetValue(), 3128);
}

TEST_F(GetConfigTest, ExtendedSettingsAndUnmapComeFromThePlugin) {
   Configure([](SimHost::HostConfig& config) {
      // Larger than 2147483647, the highest signed 32-bit value. Passed through a 32-bit int it
      // would come out as -294967296, so the reported field has to be wider.
      config.objectRepairTimer = 4000000000u;
      // The reported field has the opposite sense: false here must come back as
      // disableSiteReadLocality set to true.
      config.siteReadLocality = false;
      config.customizedSwapObject = true;
      config.largeScaleClusterSupport = true;
      config.proactiveRebalance = true;
      config.proactiveRebalanceThreshold = 40;
      config.maxDiskVersion = 200;
      config.unmap = true;
   });
   const auto config = Extended();
   EXPECT_EQ(config->extendedConfig->objectRepairTimer.GetValue(), 4000000000L);
   EXPECT_TRUE(config->extendedConfig->disableSiteReadLocality.GetValue());
   EXPECT_TRUE(config->extendedConfig->enableCustomizedSwapObject.GetValue());
   EXPECT_TRUE(config->extendedConfig->largeScaleClusterSupport.GetValue());
   EXPECT_TRUE(config->extendedConfig->proactiveRebalanceInfo->enabled.GetValue());
   EXPECT_EQ(config->extendedConfig->proactiveRebalanceInfo->threshold.GetValue(), 40);
   EXPECT_EQ(config->internalExtendedConfig->mrdMaxDiskVersion.GetValue(), 200);
   EXPECT_TRUE(config->unmapConfig->enable);
   // The provider's own query has to agree with the flag reported in the extended part.
   EXPECT_TRUE(provider->IsLargeScaleClusterSupportEnabled());
}

// Objects of the extended classes also pass for their base classes, so reading fields would not
// reveal one handed out by mistake. The test uses dynamic_cast instead: a null result proves that
// the basic read returns real base objects, for the whole configuration as well as for each
// interface.
TEST_F(GetConfigTest, TheBasicFormOfAnExtendedCacheHoldsOnlyTheBasePart) {
   SimHost::SetNicConfigs2({Nic("vmk1", true, true), Nic("vmk2", false, false)});
   // This read comes first so that the cache holds the extended form when the basic one is asked
   // for. The cast below confirms that its interfaces really are of the extended class.
   const auto extendedPorts = Extended()->networkInfo->port;
   ASSERT_TRUE(extendedPorts);
   ASSERT_EQ(extendedPorts->GetLength(), 2u);
   EXPECT_NE(dynamic_cast<Ostra::Quarn::Host::PortConfigEx*>(extendedPorts->GetValues()[0].GetPtr()), nullptr);
   Halvek::Ref<ConfigInfo> basic;
   provider->GetConfig(basic, true, false);
   ASSERT_TRUE(basic);
   EXPECT_EQ(dynamic_cast<ConfigInfoEx*>(basic.GetPtr()), nullptr);
   EXPECT_TRUE(basic->enabled.GetValue());
   EXPECT_EQ(basic->clusterInfo->clusterUuid.GetValue(), kCluster);
   EXPECT_EQ(basic->hostSystem->GetId(), "ha-host");
   EXPECT_TRUE(basic->storageInfo);
   // The cached network part, in its first form: the same interfaces without traffic types.
   ASSERT_TRUE(basic->networkInfo->port);
   std::vector<std::string> devices;
   for (const auto& port : basic->networkInfo->port->GetValues()) {
      devices.push_back(port->device);
      EXPECT_EQ(dynamic_cast<Ostra::Quarn::Host::PortConfigEx*>(port.GetPtr()), nullptr) << port->device;
   }
   EXPECT_EQ(devices, (std::vector<std::string>{"vmk1", "vmk2"}));
}

TEST_F(GetConfigTest, AReadWithValidCachesAsksTheDiskManagerNothing) {
   Extended();
   // The counts are taken after the first read, which may itself have called these functions. What
   // matters is that the second read adds nothing to them, so the absolute numbers are not
   // checked.
   const std::size_t refreshes = SimHost::CountCalls("Refresh");
   const std::size_t clusterReads = SimHost::CountCalls("GetClusterInfo");
   const std::size_t mappingReads = SimHost::CountCalls("GetDiskMappings");
   const std::size_t faultDomainReads = SimHost::CountCalls("GetHostFaultDomainName");
   Extended();
   EXPECT_EQ(SimHost::CountCalls("Refresh"), refreshes);
   EXPECT_EQ(SimHost::CountCalls("GetClusterInfo"), clusterReads);
   EXPECT_EQ(SimHost::CountCalls("GetDiskMappings"), mappingReads);
   EXPECT_EQ(SimHost::CountCalls("GetHostFaultDomainName"), faultDomainReads);
}

} // namespace
