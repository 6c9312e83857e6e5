/*
 * Checks how GetConfigInfoEx fills the cluster, network and fault-domain sections from the
 * simulated plug-in, and what remains of a section when its query fails. The fixture sets up an
 * enabled host with two interfaces and a fault domain. Tests then read into an empty reference, or
 * into an earlier result whose old values reveal which sections were replaced. Failures are
 * injected by operation name before the read.
 */
#include "DiskManagerFixture.h"

#include "sim/SimHost.h"
#include "ulkctl/QuarnPluginSim.h"

namespace {

using QuarnTest::DiskManagerFixture;
using ConfigInfo = Ostra::Quarn::Host::ConfigInfo;
using ConfigInfoEx = Ostra::Quarn::Host::ConfigInfoEx;
namespace SimHost = UlkCtl::Quarn::SimHost;

// The arguments here are master then agent, but the plug-in's constructor takes the agent group
// first, so the two change places in the call below.
Pellux::Quarn::QuarnUlkNicConfig Nic(const std::string& name, const std::string& master, const std::string& agent) {
   Pellux::Quarn::QuarnIpAddress masterGroup, agentGroup;
   masterGroup.ipv4 = Pellux::Network::Ipv4Address(master);
   agentGroup.ipv4 = Pellux::Network::Ipv4Address(agent);
   return Pellux::Quarn::QuarnUlkNicConfig(name, agentGroup, masterGroup, 23451, 12345, 12321, 5, "if-" + name);
}

class ConfigInfoExTest : public DiskManagerFixture {
protected:
   void SetUp() override {
      // The base fixture is set up first; the simulated host values that follow are the defaults
      // which single tests override before reading.
      DiskManagerFixture::SetUp();
      SimHost::SetCluster(true, "52c1-cluster", "52c1-node");
      SimHost::SetNicConfigs({Nic("ulknic1", "224.1.2.3", "224.2.3.4"), Nic("ulknic2", "224.1.2.5", "224.2.3.6")});
      SimHost::SetHostFaultDomainName("rack-a");
   }

   Halvek::Ref<ConfigInfoEx> Read() {
      // Passed in empty, so GetConfigInfoEx has to make the object itself.
      Halvek::Ref<ConfigInfoEx> result;
      manager->GetConfigInfoEx(result);
      return result;
   }

   // A result from an earlier read: every section set, so that a section left alone shows.
   static Halvek::Ref<ConfigInfoEx> Earlier() {
      Halvek::Ref<ConfigInfoEx> earlier = new ConfigInfoEx();
      // The opposite of what the fixture's enabled host reports, so a rewritten flag can be told
      // from an untouched one.
      earlier->enabled = false;
      earlier->clusterInfo = new ConfigInfo::ClusterInfo();
      earlier->clusterInfo->clusterUuid = std::string("old-cluster");
      earlier->networkInfo = new ConfigInfo::NetworkInfo();
      earlier->faultDomainInfo = new ConfigInfo::FaultDomainInfo();
      earlier->faultDomainInfo->name = "old-rack";
      earlier->storageInfo = new ConfigInfo::StorageInfo();
      earlier->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
      return earlier;
   }

   static std::vector<std::string> Devices(const ConfigInfoEx& config) {
      std::vector<std::string> devices;
      // A missing section and a section without ports both give an empty list; tests that need to
      // tell them apart look at the section itself.
      if (config.networkInfo && config.networkInfo->port) {
         for (const auto& port : config.networkInfo->port->GetValues()) {
            devices.push_back(port->device);
         }
      }
      return devices;
   }
};

TEST_F(ConfigInfoExTest, EnabledHostFillsEverySection) {
   Halvek::Ref<ConfigInfoEx> config = Read();
   ASSERT_TRUE(config);
   ASSERT_TRUE(config->enabled.IsSet());
   EXPECT_TRUE(config->enabled.GetValue());
   ASSERT_TRUE(config->clusterInfo);
   EXPECT_EQ(config->clusterInfo->clusterUuid.GetValue(), "52c1-cluster");
   EXPECT_EQ(config->clusterInfo->nodeUuid.GetValue(), "52c1-node");

   ASSERT_TRUE(config->networkInfo);
   ASSERT_TRUE(config->networkInfo->port);
   const auto& ports = config->networkInfo->port->GetValues();
   // An assertion that stops the test, because the lines below index into the list.
   ASSERT_EQ(ports.size(), 2u);
   EXPECT_EQ(ports[0]->device, "ulknic1");
   ASSERT_TRUE(ports[0]->ipConfig);
   EXPECT_EQ(ports[0]->ipConfig->firstAddress, "224.1.2.3");   // upstream: the master group
   EXPECT_EQ(ports[0]->ipConfig->secondAddress, "224.2.3.4");  // downstream: the agent group
   EXPECT_EQ(ports[1]->device, "ulknic2");
   EXPECT_EQ(ports[1]->ipConfig->firstAddress, "224.1.2.5");

   ASSERT_TRUE(config->faultDomainInfo);
   EXPECT_EQ(config->faultDomainInfo->name, "rack-a");

   // The plug-in's cached state is refreshed first, and the host's own cluster is asked for.
   const std::vector<std::string> calls = PluginCalls("");
   ASSERT_GE(calls.size(), 2u);
   EXPECT_EQ(calls[0], "Refresh ");
   EXPECT_EQ(calls[1], "GetClusterInfo uuid=");
}

TEST_F(ConfigInfoExTest, DisabledHostHasEmptyClusterAndNodeUuids) {
   SimHost::SetCluster(false, "52c1-cluster", "52c1-node");
   Halvek::Ref<ConfigInfoEx> config = Read();
   ASSERT_TRUE(config->enabled.IsSet());
   EXPECT_FALSE(config->enabled.GetValue());
   ASSERT_TRUE(config->clusterInfo);
   // The ids must be set and empty, not left unset: a reader can then tell a disabled host from a
   // section that was not filled.
   ASSERT_TRUE(config->clusterInfo->clusterUuid.IsSet());
   ASSERT_TRUE(config->clusterInfo->nodeUuid.IsSet());
   EXPECT_EQ(config->clusterInfo->clusterUuid.GetValue(), "");
   EXPECT_EQ(config->clusterInfo->nodeUuid.GetValue(), "");
   // On a disabled host the plug-in is not even asked for the local cluster id.
   EXPECT_TRUE(PluginCalls("GetLocalClusterUuid").empty());
}

TEST_F(ConfigInfoExTest, FillsTheCallersObjectAndLeavesItsOtherFields) {
   Halvek::Ref<ConfigInfoEx> config = Earlier();
   // Raw pointers are remembered to check identity: the caller's object must be filled in place,
   // and its encryption and storage sections must be the same objects afterwards, not equal
   // copies.
   ConfigInfoEx* passed = config.GetPtr();
   Ostra::Quarn::Host::EncryptionInfo* encryption = config->encryptionInfo.GetPtr();
   ConfigInfo::StorageInfo* storage = config->storageInfo.GetPtr();
   manager->GetConfigInfoEx(config);
   EXPECT_EQ(config.GetPtr(), passed);
   EXPECT_EQ(config->encryptionInfo.GetPtr(), encryption);
   EXPECT_EQ(config->storageInfo.GetPtr(), storage);
   EXPECT_TRUE(config->enabled.GetValue());
   EXPECT_EQ(config->clusterInfo->clusterUuid.GetValue(), "52c1-cluster");
   EXPECT_EQ(Devices(*config), (std::vector<std::string>{"ulknic1", "ulknic2"}));
   EXPECT_EQ(config->faultDomainInfo->name, "rack-a");
}

// One section's query fails with a kernel-control exception; the other sections are still filled.
struct SectionFailure {
   // The plug-in operation that fails; it is also used as the name of the test case.
   const char* operation;
   const char* logLine;
   // True when the failure must leave the cluster section, or for the next field the network
   // section, exactly as it was passed in. The fault-domain section has no such field because it
   // is replaced even when its query fails.
   bool clusterKept;
   bool networkKept;
};

class ConfigInfoExSectionFailureTest : public ConfigInfoExTest,
                                       public ::testing::WithParamInterface<SectionFailure> {};

TEST_P(ConfigInfoExSectionFailureTest, OnlyThatSectionIsLeftAsPassed) {
   const SectionFailure& failure = GetParam();
   SimHost::FailCall(failure.operation, 1, "plug-in went away");
   Halvek::Ref<ConfigInfoEx> config = Earlier();
   // These references keep the earlier sections alive, so a newly made section cannot land at the
   // same address and pass the pointer comparisons below by accident.
   Halvek::Ref<ConfigInfo::ClusterInfo> earlierCluster = config->clusterInfo;
   Halvek::Ref<ConfigInfo::NetworkInfo> earlierNetwork = config->networkInfo;

   EXPECT_NO_THROW(manager->GetConfigInfoEx(config));
   // The failure must leave a trace at level 3, since the caller gets no exception to learn of it.
   EXPECT_TRUE(Logged(failure.logLine, 3)) << failure.logLine;

   if (failure.clusterKept) {
      // The enabled flag is written only together with the cluster section.
      EXPECT_FALSE(config->enabled.GetValue());
      EXPECT_EQ(config->clusterInfo.GetPtr(), earlierCluster.GetPtr());
   } else {
      EXPECT_TRUE(config->enabled.GetValue());
      EXPECT_EQ(config->clusterInfo->nodeUuid.GetValue(), "52c1-node");
   }
   if (failure.networkKept) {
      EXPECT_EQ(config->networkInfo.GetPtr(), earlierNetwork.GetPtr());
   } else {
      EXPECT_EQ(Devices(*config), (std::vector<std::string>{"ulknic1", "ulknic2"}));
   }
   ASSERT_TRUE(config->faultDomainInfo);
   // A failed name query gives an empty name, not the "old-rack" of the earlier result: the
   // section is made anew before or regardless of the query's outcome.
   const bool faultDomainFailed = std::string(failure.operation) == "GetHostFaultDomainName";
   EXPECT_EQ(config->faultDomainInfo->name, faultDomainFailed ? "" : "rack-a");
}

// Refresh, GetClusterInfo and GetLocalClusterUuid all count as the cluster section, so each of
// them leaves that section alone and lets the network section be filled. The two per-interface
// getters show that a kernel-control exception while a single port is built gives up the whole
// network section, unlike the management fault in PortThatFailsWhileBuiltIsLeftOut.
INSTANTIATE_TEST_SUITE_P(
   EachSection, ConfigInfoExSectionFailureTest,
   ::testing::Values(SectionFailure{"Refresh", "Error getting cluster info: plug-in went away", true, false},
                     SectionFailure{"GetClusterInfo", "Error getting cluster info: plug-in went away", true, false},
                     SectionFailure{"GetLocalClusterUuid", "Error getting cluster info: plug-in went away", true,
                                    false},
                     SectionFailure{"GetUlkNicConfigs", "Error getting network info: plug-in went away", false, true},
                     SectionFailure{"GetMasterMulticastGroup", "Error getting network info: plug-in went away", false,
                                 true},
                     SectionFailure{"GetUlknicName", "Error getting network info: plug-in went away", false, true},
                     SectionFailure{"GetHostFaultDomainName",
                                 "Error retrieving host fault domain info when marshalling: plug-in went away", false,
                                 false}),
   [](const ::testing::TestParamInfo<SectionFailure>& info) { return std::string(info.param.operation); });

// Starts from an empty result, where the table above starts from a filled one: the section must be
// made even though there is no name to put in it.
TEST_F(ConfigInfoExTest, FailingFaultDomainQueryStillGivesAnEmptyFaultDomainSection) {
   SimHost::FailCall("GetHostFaultDomainName", 1, "no domain");
   Halvek::Ref<ConfigInfoEx> config = Read();
   ASSERT_TRUE(config->faultDomainInfo);
   EXPECT_EQ(config->faultDomainInfo->name, "");
   // The failure is dealt with where the name is read, so it must not be reported a second time
   // under this other wording.
   EXPECT_TRUE(log->Find("Error getting host fault domain info").empty());
}

TEST_F(ConfigInfoExTest, PortThatFailsWhileBuiltIsLeftOut) {
   SimHost::SetNicConfigs({Nic("ulknic1", "224.1.2.3", "224.2.3.4"), Nic("ulknic2", "224.1.2.5", "224.2.3.6"),
                           Nic("ulknic3", "224.1.2.7", "224.2.3.8")});
   SimHost::FailCall("GetUlknicName", 0, "bad device name", "SystemError");
   // Makes the second GetUlknicName call the failing one. The expected list relies on the name
   // being asked for once per port, so that the second call belongs to ulknic2.
   Sim::SetSetting("ulkctl.GetUlknicName.at", "2");

   Halvek::Ref<ConfigInfoEx> config = Read();
   EXPECT_EQ(Devices(*config), (std::vector<std::string>{"ulknic1", "ulknic3"}));
   // Exactly one line for the dropped port, carrying the fault's text; the section as a whole must
   // not be reported as failed.
   const auto lines = log->Find("Error getting port info when marshalling network info: ");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 3);
   EXPECT_NE(lines[0].text.find("bad device name"), std::string::npos) << lines[0].text;
   EXPECT_TRUE(log->Find("Error getting network info").empty());
}

TEST_F(ConfigInfoExTest, NoInterfacesGiveANetworkSectionWithoutPorts) {
   SimHost::SetNicConfigs({});
   Halvek::Ref<ConfigInfoEx> config = Read();
   ASSERT_TRUE(config->networkInfo);
   // The port list stays unset instead of being an empty list, so readers have to test it before
   // going through it, as Devices does.
   EXPECT_FALSE(config->networkInfo->port);
}

// The two groups of one interface may differ in family, since each carries its own flag. The IPv6
// group also shows the text form: FF19:0:0:0:0:1:2:3 comes back in lower case with the run of
// zeros shortened, as ff19::1:2:3.
TEST_F(ConfigInfoExTest, GroupTextFollowsItsOwnFamily) {
   Pellux::Quarn::QuarnIpAddress master;
   master.isIpv6 = true;
   master.ipv6 = Pellux::Network::Ipv6Address("FF19:0:0:0:0:1:2:3");
   Pellux::Quarn::QuarnIpAddress agent;
   agent.ipv4 = Pellux::Network::Ipv4Address("224.2.3.4");
   SimHost::SetNicConfigs({Pellux::Quarn::QuarnUlkNicConfig("ulknic6", agent, master, 1, 2, 3, 4, "if-6")});

   Halvek::Ref<ConfigInfoEx> config = Read();
   ASSERT_EQ(Devices(*config), (std::vector<std::string>{"ulknic6"}));
   const auto& ipConfig = config->networkInfo->port->GetValues()[0]->ipConfig;
   EXPECT_EQ(ipConfig->firstAddress, "ff19::1:2:3");
   EXPECT_EQ(ipConfig->secondAddress, "224.2.3.4");
}

// Only kernel-control exceptions are absorbed per section. A management fault raised by the
// refresh, which belongs to the cluster section, must leave GetConfigInfoEx.
TEST_F(ConfigInfoExTest, OtherExceptionsPassToTheCaller) {
   SimHost::FailCall("Refresh", 1, "management fault", "SystemError");
   Halvek::Ref<ConfigInfoEx> config;
   EXPECT_THROW(manager->GetConfigInfoEx(config), Brask::MethodFault::Exception);
}

} // namespace
