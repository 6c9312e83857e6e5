/*
 * Checks what the provider reports about its host: cluster status, runtime info, resync
 * throughput, configuration generation and the enabled flag. A test shapes the simulated host
 * through SimHost, Sim settings or Configure, asks the provider, then compares the returned object
 * and, in many cases, the number of matching log lines. Status and RuntimeInfo take the provider
 * lock around their query and hand back a null reference when nothing was filled in. The simulated
 * state lives outside the fixture object, so TearDown erases the settings the tests change.
 */
#include "ConfigFixture.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ConfigFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

class HostStatusTest : public ConfigFixture {
protected:
   // The base SetUp comes first, so that nothing it prepares can replace this record.
   void SetUp() override {
      ConfigFixture::SetUp();
      SimHost::ClusterRecord own;
      own.role = "AGENT";
      own.health = "HEALTHY";
      // The witness sits between the two data nodes, so a test that filters it out also shows that
      // the order of the others is kept.
      own.members = {{"n1", "host-1"}, {"w1", "witness-1"}, {"n2", "host-2"}};
      SimHost::SetClusterRecord(own);
   }
   // These settings would outlast the test object and change the node type or the feature switch
   // for the next test.
   void TearDown() override {
      Sim::EraseSetting("ulkctl.nodeType");
      Sim::EraseSetting("ulkctl.feature.17");
      ConfigFixture::TearDown();
   }

   // An empty `cluster` asks for the host's own cluster, a UUID for the one it names. A fault
   // thrown by the query passes through to the test, and the AutoLock releases the provider on the
   // way out.
   Halvek::Ref<Ostra::Quarn::Host::ClusterStatus> Status(const std::string& cluster = std::string()) {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      Halvek::Ref<Ostra::Quarn::Host::ClusterStatus> status;
      provider->QueryHostStatus(status, cluster);
      return status;
   }
   Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo> RuntimeInfo() {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo> info;
      provider->GetQuarnRuntimeInfo(info);
      return info;
   }
   // Reads the record back and changes two fields, so the members from SetUp survive.
   static void Role(const std::string& role, const std::string& health) {
      SimHost::ClusterRecord own = SimHost::GetClusterRecord();
      own.role = role;
      own.health = health;
      SimHost::SetClusterRecord(own);
   }
};

TEST_F(HostStatusTest, RoleAndHealthTextsMapToStates) {
   struct Case {
      const char* role;
      const char* health;
      const char* state;
      const char* healthState;
   };
   // Texts match in exact upper case: "AGENT" gives agent, but "agent" gives error and "healthy"
   // gives unknown. An unlisted health such as "degraded" is unknown rather than a fault, and
   // DISCOVERY and JOINING share the state starting.
   const Case cases[] = {
      {"DISCOVERY", "HEALTHY", "starting", "healthy"}, {"JOINING", "UNHEALTHY", "starting", "unhealthy"},
      {"AGENT", "UNKNOWN", "agent", "unknown"},        {"MASTER", "HEALTHY", "master", "healthy"},
      {"BACKUP", "degraded", "backup", "unknown"},     {"STANDALONE", "HEALTHY", "stopping", "healthy"},
      {"agent", "healthy", "error", "unknown"},         {"", "", "error", "unknown"},
   };
   for (const Case& c : cases) {
      Role(c.role, c.health);
      const auto status = Status();
      ASSERT_TRUE(status) << c.role;
      EXPECT_EQ(status->nodeState->state, c.state) << c.role;
      EXPECT_EQ(status->health, c.healthState) << c.role;
   }
   // The last case, with empty role and health, is still in place here, so an error state does not
   // keep the UUIDs or the members out of the status.
   const auto status = Status();
   EXPECT_EQ(status->uuid.GetValue(), kCluster);
   EXPECT_EQ(status->nodeUuid.GetValue(), kNode);
   EXPECT_EQ(status->memberUuid->GetValues(), (std::vector<std::string>{"n1", "w1", "n2"}));
   // Eight cases and the query after the loop make nine completed queries, with one line for each.
   EXPECT_EQ(Lines("Complete, cluster: " + std::string(kCluster) + ", nodeCount: 3, status: "), 9u);
}

TEST_F(HostStatusTest, ADisabledClusterHasOnlyHealthAndState) {
   SimHost::SetCluster(false, kCluster, kNode);
   const auto status = Status();
   ASSERT_TRUE(status);
   EXPECT_EQ(status->health, Ostra::Quarn::Host::HEALTHSTATE_UNKNOWN);
   EXPECT_EQ(status->nodeState->state, Ostra::Quarn::Host::NODESTATE_DISABLED);
   EXPECT_FALSE(status->uuid.IsSet());
   EXPECT_FALSE(status->nodeUuid.IsSet());
   // The member list is a null reference, not an empty array, while the log line counts it as 0
   // nodes.
   EXPECT_FALSE(status->memberUuid);
   EXPECT_EQ(Lines("Complete, cluster: <unset>, nodeCount: 0, status: "), 1u);
}

TEST_F(HostStatusTest, ASubClusterOfAnotherHostGivesNoStatusAndNoFault) {
   EXPECT_FALSE(Status("52c10000-0000-0000-0000-0000000000ff"));
   EXPECT_EQ(Lines("Current node is not joined to cluster 52c10000-0000-0000-0000-0000000000ff"), 1u);

   // Once the host holds a subcluster record with the requested UUID, the query is answered from
   // that record: the node UUID below is "witness-node", not kNode.
   Configure([](SimHost::HostConfig& config) {
      SimHost::ClusterRecord sub;
      sub.clusterUuid = "52c10000-0000-0000-0000-0000000000b1";
      sub.nodeUuid = "witness-node";
      sub.role = "MASTER";
      sub.health = "HEALTHY";
      config.subClusters = {sub};
   });
   const auto status = Status("52c10000-0000-0000-0000-0000000000b1");
   ASSERT_TRUE(status);
   EXPECT_EQ(status->uuid.GetValue(), "52c10000-0000-0000-0000-0000000000b1");
   EXPECT_EQ(status->nodeUuid.GetValue(), "witness-node");
   EXPECT_EQ(status->nodeState->state, Ostra::Quarn::Host::NODESTATE_MASTER);
}

TEST_F(HostStatusTest, APluginFailureBecomesASystemError) {
   SimHost::FailCall("GetClusterInfo", 1, "cluster state gone");
   try {
      Status();
      // FAIL returns from the test without throwing, so a missing fault cannot land in the catch
      // block below.
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason, "cluster state gone");
   }
   EXPECT_EQ(Lines("Error querying host status: cluster state gone"), 1u);
}

TEST_F(HostStatusTest, RuntimeInfoLeavesOutWitnessesOnADataNodeOnly) {
   // The map names w1, one of the three members set in SetUp, so a data node reports 3 - 1 = 2
   // members.
   Configure([](SimHost::HostConfig& config) { config.witnessNodes = {{"w1", "witness-1"}}; });
   auto info = RuntimeInfo();
   std::vector<std::string> names;
   for (const auto& member : info->membershipList->GetValues()) {
      names.push_back(member->nodeUuid + "=" + member->hostname);
   }
   EXPECT_EQ(names, (std::vector<std::string>{"n1=host-1", "n2=host-2"}));
   // With no disk issues the array is present and empty, so a reader need not treat null as
   // "none".
   ASSERT_TRUE(info->diskIssues);
   EXPECT_EQ(info->diskIssues->GetLength(), 0u);
   EXPECT_TRUE(info->accessGenNo.IsSet());
   EXPECT_EQ(Lines("Complete, nodeCount: 2, runtime info: "), 1u);

   // With this node type the list is set but has no entries, which differs from the null list that
   // a failed lookup leaves further down.
   Sim::SetSetting("ulkctl.nodeType", "1");
   info = RuntimeInfo();
   ASSERT_TRUE(info->membershipList);
   EXPECT_EQ(info->membershipList->GetLength(), 0u);

   // No witness map on a data node: every member, and a warning.
   Sim::SetSetting("ulkctl.nodeType", "0");
   Configure([](SimHost::HostConfig& config) { config.witnessNodes.clear(); });
   EXPECT_EQ(RuntimeInfo()->membershipList->GetLength(), 3u);
   EXPECT_EQ(Lines("Unable to retrieve witness host info from NORVEX."), 1u);

   SimHost::FailCall("GetNodeType", 1, "no node type");
   info = RuntimeInfo();
   // A failed node type lookup costs the membership list alone: the call raises no fault and still
   // returns an info object.
   EXPECT_FALSE(info->membershipList);
   EXPECT_EQ(Lines("Error retrieving membership list: no node type"), 1u);
}

TEST_F(HostStatusTest, ResyncIopsOnlyWithItsSwitch) {
   Configure([](SimHost::HostConfig& config) { config.resyncThroughput = 250; });
   // Both calls share this reference, so the first must leave it null for the second to prove that
   // the switch made the difference.
   Halvek::Ref<Ostra::Quarn::ResyncIopsInfo> info;
   {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      provider->GetResyncIops(info);
   }
   EXPECT_FALSE(info);
   // With the switch off the plug-in is not even asked, so the missing object is not the result of
   // a failed call.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("GetResyncThroughput"), 0u);
   Sim::SetSetting("ulkctl.feature.17", "1");
   {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      provider->GetResyncIops(info);
   }
   ASSERT_TRUE(info);
   EXPECT_EQ(info->resyncIops, 250);
}

TEST_F(HostStatusTest, ConfigurationGenerationAndClusterFlag) {
   Configure([](SimHost::HostConfig& config) { config.configGeneration = {"mrd-1", 42, 1700000000}; });
   Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration> generation;
   // Unlike the status queries above, this call and IsQuarnClusterEnabled run without the provider
   // lock held by the test.
   provider->GetConfigGeneration(generation);
   EXPECT_EQ(generation->mrdUuid, "mrd-1");
   EXPECT_EQ(generation->genNum, 42);
   EXPECT_EQ(generation->genTime, 1700000000);
   EXPECT_TRUE(provider->IsQuarnClusterEnabled());
   // The flag follows the simulated cluster at once; no cache is invalidated between the two
   // reads.
   SimHost::SetCluster(false, kCluster, kNode);
   EXPECT_FALSE(provider->IsQuarnClusterEnabled());
}

} // namespace
