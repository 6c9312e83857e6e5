/*
 * Checks how the plug-in reports cluster membership, network interfaces and the fault domain of a
 * simulated host. Most tests feed a text description to ParseHostDescription and then query the
 * plug-in, which reads the same simulated state. Whether the cluster is enabled lives in one
 * setting, shared with QuarnUtil. Failures are armed with FailCall for a number of calls and are
 * used up as those calls are made.
 */
#include "ulkctl/QuarnPlugin.h"

#include <gtest/gtest.h>

#include "PluginFixture.h"

#include "halvek/Exception.h"
#include "sim/SimHost.h"
#include "ulkctl/PelluxStrings.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPluginSim.h"
#include "ulkctl/QuarnUtil.h"

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;
using Pellux::Lib::Quarn::QuarnCtlException;

// The first interface spells out its groups, ports and ttl, while the second gives only a name and
// an IPv6 master group, so one description covers both given and default values.
const char* const kMemberHost =
    "cluster enabled=1 uuid=52c1-cluster node=52c1-node\n"
    "nic name=ulknic1 master=224.1.2.9 agent=224.2.3.9 masterPort=1000 agentPort=2000 unicastPort=3000 ttl=7 "
    "uuid=if-1\n"
    "nic name=ulknic2 master=ff19::1:2:3\n"
    "faultDomain name=rack-a\n";

using QuarnClusterNetworkTest = UlkCtlTest::PluginFixture;

TEST_F(QuarnClusterNetworkTest, DescriptionGivesClusterInterfacesAndFaultDomain) {
  SimHost::ParseHostDescription(kMemberHost);

  const Pellux::Quarn::QuarnClusterInfo cluster = plugin->GetClusterInfo(Pellux::emptyString);
  EXPECT_TRUE(cluster.IsEnabled());
  EXPECT_EQ(cluster.GetNodeUuid(), "52c1-node");
  EXPECT_EQ(plugin->GetLocalClusterUuid(), "52c1-cluster");
  EXPECT_EQ(plugin->GetHostFaultDomainName(), "rack-a");

  // Interfaces come back in the order of their lines, which the indexes below rely on.
  const auto nics = plugin->GetUlkNicConfigs();
  ASSERT_EQ(nics.size(), 2u);
  EXPECT_EQ(nics[0]->GetUlknicName(), "ulknic1");
  EXPECT_FALSE(nics[0]->GetMasterMulticastGroup().isIpv6);
  EXPECT_EQ(nics[0]->GetMasterMulticastGroup().ipv4.GetStringAddress(), "224.1.2.9");
  EXPECT_EQ(nics[0]->GetAgentMulticastGroup().ipv4.GetStringAddress(), "224.2.3.9");
  EXPECT_EQ(nics[0]->GetMasterMulticastPort(), 1000);
  EXPECT_EQ(nics[0]->GetAgentMulticastPort(), 2000);
  EXPECT_EQ(nics[0]->GetHostUnicastPort(), 3000);
  EXPECT_EQ(nics[0]->GetMulticastTTL(), 7);
  EXPECT_EQ(nics[0]->GetIfaceUuid(), "if-1");

  // Omitted keys: the default groups and ports; a group with a colon is IPv6.
  EXPECT_TRUE(nics[1]->GetMasterMulticastGroup().isIpv6);
  EXPECT_EQ(nics[1]->GetMasterMulticastGroup().ipv6.GetStringAddress(), "ff19::1:2:3");
  EXPECT_EQ(nics[1]->GetAgentMulticastGroup().ipv4.GetStringAddress(), SimHost::kDefaultAgentGroup);
  EXPECT_EQ(nics[1]->GetMasterMulticastPort(), 12345);
  EXPECT_EQ(nics[1]->GetAgentMulticastPort(), 23451);

  EXPECT_EQ(SimHost::GetCalls("GetClusterInfo"), (std::vector<std::string>{"GetClusterInfo uuid="}));
}

// The description, SetCluster and a direct change of the setting all have to show up in both the
// plug-in and QuarnUtil, so neither may keep a copy of the flag.
TEST_F(QuarnClusterNetworkTest, EnabledFlagIsTheOneSettingTheUtilityReadsToo) {
  SimHost::ParseHostDescription(kMemberHost);
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "1");
  EXPECT_TRUE(UlkCtl::Quarn::QuarnUtil::IsQuarnEnabled());

  // Turning the setting off also hides the node id, although the described cluster is still in the
  // simulated host.
  Sim::SetSetting("ulkctl.quarnEnabled", "0");
  EXPECT_FALSE(plugin->GetClusterInfo("").IsEnabled());
  EXPECT_EQ(plugin->GetClusterInfo("").GetNodeUuid(), "");

  // A cluster line writes the setting even when it says 0.
  SimHost::ParseHostDescription("cluster enabled=0 uuid=52c1-cluster node=52c1-node\n");
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "0");
  SimHost::SetCluster(true, "52c2-cluster", "52c2-node");
  EXPECT_TRUE(UlkCtl::Quarn::QuarnUtil::IsQuarnEnabled());
  EXPECT_TRUE(plugin->GetClusterInfo("").IsEnabled());
}

// Only a cluster line may touch the setting. With the flag set by hand and no such line, the host
// counts as enabled but has no cluster id.
TEST_F(QuarnClusterNetworkTest, DescriptionWithoutClusterLineLeavesTheSetting) {
  Sim::SetSetting("ulkctl.quarnEnabled", "1");
  SimHost::ParseHostDescription("disk name=ssd1 ssd=1\n");
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "1");
  EXPECT_TRUE(plugin->GetClusterInfo("").IsEnabled());
  EXPECT_EQ(plugin->GetLocalClusterUuid(), "");
  EXPECT_TRUE(plugin->GetUlkNicConfigs().empty());
}

// Asking for the host's own cluster by id gives the normal answer. An id the host does not belong
// to gives a disabled record instead of an exception.
TEST_F(QuarnClusterNetworkTest, SubClusterOfAnotherClusterIsNotEnabled) {
  SimHost::ParseHostDescription(kMemberHost);
  EXPECT_TRUE(plugin->GetClusterInfo("52c1-cluster").IsEnabled());
  const Pellux::Quarn::QuarnClusterInfo other = plugin->GetClusterInfo("52c9-elsewhere");
  EXPECT_FALSE(other.IsEnabled());
  EXPECT_EQ(other.GetNodeUuid(), "");
}

// The plug-in reference from SetUp stays usable after Reset and reads the cleared host.
TEST_F(QuarnClusterNetworkTest, ResetForgetsClusterInterfacesAndFaultDomain) {
  SimHost::ParseHostDescription(kMemberHost);
  SimHost::Reset();
  EXPECT_EQ(plugin->GetLocalClusterUuid(), "");
  EXPECT_TRUE(plugin->GetUlkNicConfigs().empty());
  EXPECT_EQ(plugin->GetHostFaultDomainName(), "");
}

TEST_F(QuarnClusterNetworkTest, BadLinesNameTheLine) {
  // One fault each: an IPv4 address with three parts, an unknown key, a word without "=", and a
  // ttl that is not a number.
  for (const char* text : {"nic name=ulknic1 master=224.1.2\n", "cluster enabled=1 colour=blue\n",
                           "faultDomain rack-a\n", "nic name=ulknic1 ttl=many\n"}) {
    try {
      SimHost::ParseHostDescription(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const QuarnCtlException& e) {
      // The text is compared without its final newline, as the message quotes only the line.
      EXPECT_NE(e.GetMessage().find(std::string(text, std::string(text).size() - 1)), std::string::npos)
          << e.GetMessage();
    }
  }
}

// Each query fails through its own switch, as every plug-in operation does.
TEST_F(QuarnClusterNetworkTest, QueriesAndGettersFailThroughTheirSwitches) {
  SimHost::ParseHostDescription(kMemberHost);
  for (const char* operation :
       {"GetClusterInfo", "GetLocalClusterUuid", "GetUlkNicConfigs", "GetHostFaultDomainName"}) {
    // Each switch is armed for one call, so the failure of one query cannot use up that of
    // another.
    SimHost::FailCall(operation, 1, std::string(operation) + " gone");
  }
  EXPECT_THROW(plugin->GetClusterInfo(""), QuarnCtlException);
  EXPECT_THROW(plugin->GetLocalClusterUuid(), QuarnCtlException);
  EXPECT_THROW(plugin->GetUlkNicConfigs(), QuarnCtlException);
  EXPECT_THROW(plugin->GetHostFaultDomainName(), QuarnCtlException);
  // The single failure is spent, and the value it hid is unchanged.
  EXPECT_EQ(plugin->GetHostFaultDomainName(), "rack-a");

  // The interface objects have switches of their own, which act when a getter runs and not when
  // the list is fetched.
  const auto nics = plugin->GetUlkNicConfigs();
  SimHost::FailCall("GetAgentMulticastGroup", 1, "group gone");
  EXPECT_THROW(nics[0]->GetAgentMulticastGroup(), QuarnCtlException);
  EXPECT_NO_THROW(nics[0]->GetAgentMulticastGroup());

  // A management-API fault, as a caller building its own objects from the values may meet.
  SimHost::FailCall("GetUlknicName", 1, "bad name", "SystemError");
  try {
    nics[1]->GetUlknicName();
    ADD_FAILURE() << "no failure";
  } catch (const QuarnCtlException&) {
    // Handlers are tried in order, so this one comes first to report a kernel-control exception
    // even if the handler below would accept it as well.
    ADD_FAILURE() << "a kernel-control exception";
  } catch (const Halvek::Exception& e) {
    EXPECT_NE(e.GetMessage().find("bad name"), std::string::npos) << e.GetMessage();
  }

  // The libraries' base exception, which no kernel-control handler catches.
  SimHost::FailCall("GetUlknicName", 1, "host library failed", "PelluxException");
  try {
    nics[1]->GetUlknicName();
    ADD_FAILURE() << "no failure";
  } catch (const QuarnCtlException&) {
    ADD_FAILURE() << "a kernel-control exception";
  } catch (const Pellux::Lib::PelluxException& e) {
    EXPECT_EQ(e.GetMessage(), "host library failed");
  }
}

TEST_F(QuarnClusterNetworkTest, AddressesParseToTheirCanonicalText) {
  // The canonical form is lower case with the run of zero groups shortened: FF19:0:0:0:0:1:2:3
  // becomes ff19::1:2:3.
  EXPECT_EQ(Pellux::Network::Ipv6Address("FF19:0:0:0:0:1:2:3").GetStringAddress(), "ff19::1:2:3");
  EXPECT_TRUE(Pellux::Network::Ipv4Address::IsValidAddress("224.1.2.3"));
  EXPECT_FALSE(Pellux::Network::Ipv4Address::IsValidAddress("224.1.2"));
  // Each validator accepts its own family only. The constructor below throws on text for which
  // IsValidAddress answers false.
  EXPECT_FALSE(Pellux::Network::Ipv6Address::IsValidAddress("224.1.2.3"));
  EXPECT_THROW(Pellux::Network::Ipv4Address("ff19::1"), QuarnCtlException);
}

}  // namespace
