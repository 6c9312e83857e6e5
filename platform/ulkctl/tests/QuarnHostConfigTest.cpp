/*
 * Checks that the lines of a host description reach the matching plug-in getters, and that the
 * same record can be replaced as a whole from C++. ParseHostDescription and SetHostConfig both
 * write the simulated host's state, the plug-in reads it back, and Reset clears it. Reads are
 * journaled and can be made to fail, and a faulty line is answered with an exception.
 */
#include "ulkctl/QuarnHostConfigSim.h"

#include <gtest/gtest.h>

#include "PluginFixture.h"

#include "sim/SimHost.h"
#include "ulkctl/PelluxStrings.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnPluginSim.h"

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;
using Pellux::Lib::Quarn::QuarnCtlException;

// A witness host (nodeType=1) with two sub-clusters, of which it belongs only to sub-1. The
// balancer line refers to pairing p1 by its id; a balancer that names an unknown pairing is
// refused.
const char* const kWitnessHost =
    "cluster enabled=1 uuid=own-cluster node=own-node role=AGENT health=HEALTHY members=n1:a,n2:b nodeType=1\n"
    "subcluster uuid=sub-1 node=w-node role=MASTER health=UNHEALTHY members=x:y faultDomain=site-a\n"
    "subcluster uuid=sub-2 member=0 faultDomain=site-b\n"
    "witness node=n2 host=b\n"
    "settings resyncIopsLimit=5 dataEfficiencyMode=2 genMrd=mrd genNum=7 genTime=9 transitState=preparing\n"
    "datastore uuid=d1 name=one cluster=other default=1\n"
    "unicast host=h1 address=10.0.0.1 port=12321 cluster=c1\n"
    "pairing id=p1 localUrl=l peerCluster=pc peerUrl=pu local=lb1,lb2\n"
    "balancer pairing=p1 host=ph address=fe80::1 port=443 thumbprint=T\n"
    "encryption enabled=1 certs=a,b\n"
    "kms cluster=kc name=k address=1.1.1.1 port=5696 proxyPort=3128\n"
    "metrics instance=i token=t port=1\n"
    "nic name=vmk1 masterV6=ff19::1 witness=1\n";

using QuarnHostConfigTest = UlkCtlTest::PluginFixture;

TEST_F(QuarnHostConfigTest, DescriptionLinesSetTheHostConfiguration) {
  SimHost::ParseHostDescription(kWitnessHost);
  EXPECT_EQ(plugin->GetNodeType(), 1);
  const Pellux::Quarn::QuarnClusterInfo own = plugin->GetClusterInfo(Pellux::emptyString);
  EXPECT_EQ(own.GetRole(), "AGENT");
  EXPECT_EQ(own.GetMembers().size(), 2u);
  const Pellux::Quarn::QuarnClusterInfo sub = plugin->GetClusterInfo("sub-1");
  EXPECT_TRUE(sub.IsEnabled());
  EXPECT_EQ(sub.GetNodeUuid(), "w-node");
  EXPECT_EQ(sub.GetHealth(), "UNHEALTHY");
  // The line for sub-2 says member=0, so the sub-cluster is known but not enabled on this host.
  EXPECT_FALSE(plugin->GetClusterInfo("sub-2").IsEnabled());
  // The host's own cluster counts as a membership too, while an unknown id is simply answered with
  // false.
  EXPECT_TRUE(plugin->IsMemberOfSubCluster("own-cluster"));
  EXPECT_FALSE(plugin->IsMemberOfSubCluster("sub-2"));
  EXPECT_FALSE(plugin->IsMemberOfSubCluster("elsewhere"));
  // A witness lists the sub-clusters it is a member of.
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{"sub-1"}));
  // GetClusterUuids appends to the caller's list: "kept" stays in front, so a caller who wants
  // only the ids must pass an empty list.
  std::vector<std::string> uuids{"kept"};
  plugin->GetClusterUuids(uuids);
  EXPECT_EQ(uuids, (std::vector<std::string>{"kept", "sub-1"}));
  EXPECT_EQ(plugin->GetPreferredFaultDomain("sub-1"), "site-a");
  EXPECT_EQ(plugin->GetWitnessNodes().at("n2"), "b");
  EXPECT_EQ(plugin->GetResyncIopsLimit(), 5);
  EXPECT_EQ(plugin->GetDataEfficiencyMode(), 2);
  EXPECT_EQ(plugin->GetConfigGeneration(Pellux::emptyString).genNum, 7);
  EXPECT_EQ(plugin->GetDataInTransitTransitionState(), "preparing");
  // The datastore belongs to cluster "other", so it is remote as seen from own-cluster.
  EXPECT_TRUE(plugin->GetDatastores().at(0)->IsRemote("own-cluster"));
  EXPECT_TRUE(plugin->GetDatastores().at(0)->IsDefault());
  std::vector<UnicastAgentRecord> agents;
  plugin->GetUnicastAgents(agents, false);
  EXPECT_EQ(agents.at(0).clusterUuid, "c1");
  const auto pairings = plugin->GetPairings();
  // The two local balancers come from the pairing line and the peer one from the separate balancer
  // line.
  EXPECT_EQ(pairings.at("p1").localLoadBalancers.size(), 2u);
  EXPECT_EQ(pairings.at("p1").peerLoadBalancers.at(0).host, "fe80::1");
  EXPECT_TRUE(plugin->IsEncryptionEnabled());
  EXPECT_EQ(plugin->GetKmsServerCerts().size(), 2u);
  EXPECT_EQ(plugin->GetKmsServers(true)->at(0).proxyPort, 3128);
  EXPECT_EQ(plugin->GetKmsServers(true)->at(0).proxyAddress, "");
  EXPECT_EQ(plugin->GetMetricsConfigs().at(0).GetInstanceId(), "i");
  const auto nics = plugin->GetUlkNicConfigs2();
  ASSERT_EQ(nics.size(), 1u);
  // The line sets witness=1 and does not mention quarn, so quarn traffic is on unless the line
  // turns it off.
  EXPECT_TRUE(nics[0]->quarnTraffic && nics[0]->witnessTraffic);
  EXPECT_EQ(nics[0]->GetMasterV6MulticastGroup().ipv6.GetStringAddress(), "ff19::1");
  // The first form is the same table.
  EXPECT_EQ(plugin->GetUlkNicConfigs().at(0)->GetUlknicName(), "vmk1");
}

TEST_F(QuarnHostConfigTest, ReadsAreJournaledAndFailOnDemand) {
  // The first two reads use up the two failures and the third returns the default 0. All three are
  // journaled, hence the count of 3.
  SimHost::FailCall("GetDataEfficiencyMode", 2, "mode unreadable");
  EXPECT_THROW(plugin->GetDataEfficiencyMode(), QuarnCtlException);
  EXPECT_THROW(plugin->GetDataEfficiencyMode(), QuarnCtlException);
  EXPECT_EQ(plugin->GetDataEfficiencyMode(), 0);
  EXPECT_EQ(SimHost::CountCalls("GetDataEfficiencyMode"), 3u);
}

TEST_F(QuarnHostConfigTest, SettersReplaceTheRecordFromCpp) {
  // This is a copy, so the changes below reach the plug-in only through SetHostConfig. Starting
  // from the current record keeps the fields that are not changed here.
  SimHost::HostConfig config = SimHost::GetHostConfig();
  config.unmap = true;
  // The value 2 to the power 40 does not fit in 32 bits, so a narrowing on the way to the getter
  // would show.
  config.encryption.dekGenerationId = 1ULL << 40;
  SimHost::SetHostConfig(config);
  EXPECT_TRUE(plugin->IsUnmapEnabled());
  EXPECT_EQ(plugin->GetDekGenerationId(), 1ULL << 40);
  SimHost::Reset();
  EXPECT_FALSE(plugin->IsUnmapEnabled());
}

// The faults are an unknown settings key, a balancer for a pairing that does not exist, a member
// without the "node:host" colon, and a generation that is not a number.
TEST_F(QuarnHostConfigTest, BadLinesNameTheLine) {
  EXPECT_THROW(SimHost::ParseHostDescription("settings nosuch=1\n"), QuarnCtlException);
  EXPECT_THROW(SimHost::ParseHostDescription("balancer pairing=none host=h\n"), QuarnCtlException);
  EXPECT_THROW(SimHost::ParseHostDescription("cluster members=broken\n"), QuarnCtlException);
  EXPECT_THROW(SimHost::ParseHostDescription("encryption dekGeneration=x\n"), QuarnCtlException);
}

}  // namespace
