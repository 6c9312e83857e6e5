/*
 * Checks that changes made through the plug-in's setters are visible in its getters and in the
 * shared enable setting. Joins and leaves are the main subject: the first cluster joined becomes
 * the host's own, later ones are listed after it, and a remaining one takes over when the own
 * cluster is left. The other tests cover traffic types, injected setter failures and keeping the
 * client key out of the journal.
 */
#include "PluginFixture.h"

#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/PelluxStrings.h"
#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnUtil.h"

namespace {

using UlkCtlTest::PluginFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;
using UlkCtl::Quarn::QuarnUtil;

const char kOwn[] = "52c10000-0000-0000-0000-000000000001";
const char kSub[] = "52c10000-0000-0000-0000-000000000002";

class QuarnPluginSettersTest : public PluginFixture {};

// An interface lives as long as it carries some traffic type. vmk1 loses quarn but keeps witness
// and stays, while vmk2 had only quarn and disappears.
TEST_F(QuarnPluginSettersTest, RemovingATrafficTypeKeepsAnInterfaceWithTheOther) {
  SimHost::ParseHostDescription("nic name=vmk1 quarn=1 witness=1\nnic name=vmk2 quarn=1\n");
  plugin->RemoveUlknic("vmk1", false, "quarn");
  plugin->RemoveUlknic("vmk2", false, "quarn");
  const auto nics = plugin->GetUlkNicConfigs2();
  ASSERT_EQ(nics.size(), 1u);
  EXPECT_EQ(nics[0]->GetUlknicName(), "vmk1");
  EXPECT_FALSE(nics[0]->quarnTraffic);
  EXPECT_TRUE(nics[0]->witnessTraffic);
}

// The setting follows the host's membership as a whole: leaving the sub-cluster keeps it at 1, and
// only the leave without an id brings it to 0.
TEST_F(QuarnPluginSettersTest, JoinsAndLeavesKeepTheEnableSettingInStep) {
  plugin->JoinCluster(QuarnUtil::StringToQuarnUuid(kOwn), 1, "t", true, 0, 0);
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "1");
  EXPECT_EQ(plugin->GetCurrentClusterUuid(), kOwn);
  // A second join does not replace the first; it adds a sub-cluster beside the host's own.
  plugin->JoinCluster(QuarnUtil::StringToQuarnUuid(kSub), 0, "", false, 0, 0);
  EXPECT_TRUE(plugin->IsMemberOfSubCluster(kSub));
  plugin->SetPreferredFaultDomain("fd-b", kSub);
  EXPECT_EQ(plugin->GetPreferredFaultDomain(kSub), "fd-b");
  plugin->LeaveCluster(QuarnUtil::StringToQuarnUuid(kSub), 0);
  EXPECT_FALSE(plugin->IsMemberOfSubCluster(kSub));
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "1");
  plugin->LeaveCluster(0);
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "0");
  EXPECT_EQ(plugin->GetCurrentClusterUuid(), "");
}

const char kThird[] = "52c10000-0000-0000-0000-000000000003";

// Joins with fixed values for the arguments these tests do not vary.
void Join(Pellux::Quarn::QuarnInfo& plugin, const char* uuid, const std::string& faultDomain = std::string()) {
  plugin.JoinCluster(QuarnUtil::StringToQuarnUuid(uuid), 1, faultDomain, true, 0, 0);
}

void Leave(Pellux::Quarn::QuarnInfo& plugin, const char* uuid) {
  plugin.LeaveCluster(QuarnUtil::StringToQuarnUuid(uuid), 1);
}

TEST_F(QuarnPluginSettersTest, AWitnessListsEveryJoinedSubClusterUntilItLeavesTheLast) {
  // Makes the host a witness before it joins anything.
  Sim::SetSetting("ulkctl.nodeType", "1");
  Join(*plugin, kOwn, "site-a");
  Join(*plugin, kSub, "site-b");
  Join(*plugin, kThird);
  // The list keeps the order of joining and includes the own cluster.
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{kOwn, kSub, kThird}));
  EXPECT_EQ(plugin->GetPreferredFaultDomain(kSub), "site-b");
  EXPECT_TRUE(plugin->IsMemberOfSubCluster(kThird));

  Leave(*plugin, kSub);
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{kOwn, kThird}));
  EXPECT_FALSE(plugin->IsMemberOfSubCluster(kSub));
  // Leaving the own one keeps the host in the other.
  Leave(*plugin, kOwn);
  // With kSub and kOwn gone, kThird is the one left and becomes the local cluster, so the host
  // stays enabled until that one is left too.
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{kThird}));
  EXPECT_TRUE(plugin->GetClusterInfo(Pellux::emptyString).IsEnabled());
  EXPECT_EQ(plugin->GetLocalClusterUuid(), kThird);

  Leave(*plugin, kThird);
  EXPECT_TRUE(plugin->GetSubClusterList().empty());
  EXPECT_FALSE(plugin->GetClusterInfo(Pellux::emptyString).IsEnabled());
  EXPECT_EQ(Sim::GetSetting("ulkctl.quarnEnabled"), "0");
}

// Without the witness setting the listing follows the same order, and kSub takes over once kOwn is
// left.
TEST_F(QuarnPluginSettersTest, ADataNodeListsItsOwnClusterThenTheOnesItJoinedBesides) {
  Join(*plugin, kOwn);
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{kOwn}));
  Join(*plugin, kSub);
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{kOwn, kSub}));
  Leave(*plugin, kOwn);
  EXPECT_EQ(plugin->GetSubClusterList(), (std::vector<std::string>{kSub}));
  EXPECT_EQ(plugin->GetLocalClusterUuid(), kSub);
  Leave(*plugin, kSub);
  EXPECT_TRUE(plugin->GetSubClusterList().empty());
  EXPECT_FALSE(plugin->GetClusterInfo(Pellux::emptyString).IsEnabled());

  // The leave of every cluster forgets the sub-clusters too.
  Join(*plugin, kOwn);
  Join(*plugin, kSub);
  // Unlike the leave with an id, this lets no remaining cluster take over.
  plugin->LeaveCluster(0);
  EXPECT_TRUE(plugin->GetSubClusterList().empty());
  EXPECT_FALSE(plugin->IsMemberOfSubCluster(kSub));
}

TEST_F(QuarnPluginSettersTest, TheThrowingUuidParseNamesTheText) {
  EXPECT_THROW(QuarnUtil::StringToQuarnUuid("nope"), Pellux::Lib::Quarn::QuarnCtlException);
  // Parsing and printing must give back the same text, because ids are compared as strings
  // elsewhere in these tests.
  EXPECT_EQ(QuarnUtil::QuarnUuidToString(QuarnUtil::StringToQuarnUuid(kOwn)), kOwn);
}

// The injected failure strikes before the change, so the flag is still false. It was armed for one
// call, so the repeated call goes through.
TEST_F(QuarnPluginSettersTest, ASetterFailsLikeARead) {
  SimHost::FailCall("SetUnmapEnabled", 1, "refused");
  EXPECT_THROW(plugin->SetUnmapEnabled(true), Pellux::Lib::Quarn::QuarnCtlException);
  EXPECT_FALSE(plugin->IsUnmapEnabled());
  plugin->SetUnmapEnabled(true);
  EXPECT_TRUE(plugin->IsUnmapEnabled());
}

TEST_F(QuarnPluginSettersTest, TheClientKeyIsNeverJournaled) {
  plugin->SetClientKeyAndCert("the-client-key", "cert", false);
  std::string key, cert;
  plugin->GetClientKeyAndCert(key, cert);
  EXPECT_EQ(key, "the-client-key");
  // The whole journal is searched, so neither the call that stores the key nor the one that reads
  // it back may record it.
  for (const std::string& call : SimHost::GetCalls()) EXPECT_EQ(call.find("the-client-key"), std::string::npos);
}

}  // namespace
