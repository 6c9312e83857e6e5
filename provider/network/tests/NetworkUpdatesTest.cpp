/*
 * Runs the provider's three update calls against a simulated host and checks which plug-in calls,
 * log lines and daemon notifications come out. Each test describes the starting interfaces or
 * agents, makes the update under the provider lock through Locked, and compares the recorded calls
 * in order. Notifications are only queued by the update, so a test that counts them at the daemon
 * has to call RunAll first.
 */
#include "ProviderFixture.h"

#include "QuarnLibManager.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPluginSim.h"
#include "ulkctl/QuarnUtil.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ProviderFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;
using NetworkInfo = Ostra::Quarn::Host::ConfigInfo::NetworkInfo;
using PortConfig = NetworkInfo::PortConfig;

// The cluster UUIDs differ in the last digit only. SetUp makes the first one local and gives
// status 1 to the second and 2 to the third, so only the second has the bit that HasClusterStatus
// tests.
const char kLocal[] = "52c10000-0000-0000-0000-000000000001";
const char kRemote[] = "52c10000-0000-0000-0000-000000000002";
const char kSilent[] = "52c10000-0000-0000-0000-000000000003";
const char kZero[] = "00000000-0000-0000-0000-000000000000";

class NetworkUpdatesTest : public ProviderFixture {
protected:
   // The base set-up comes first, and the cluster and status values are then put on top of it.
   void SetUp() override {
      ProviderFixture::SetUp();
      SimHost::SetCluster(true, kLocal, "52c10000-0000-0000-0000-0000000000aa");
      Norvex::Test::SetClusterStatus(UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(kRemote), 1);
      Norvex::Test::SetClusterStatus(UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(kSilent), 2);
   }

   // Builds a port list from rows of text: one field gives a port without ipConfig, which gets the
   // default groups, and three fields give name, master group and agent group. A row of two fields
   // would lose its address, and an empty row throws.
   static Halvek::Ref<NetworkInfo> Ports(const std::vector<std::vector<std::string>>& ports) {
      Halvek::Ref<NetworkInfo> info = new NetworkInfo();
      for (const auto& fields : ports) {
         Halvek::Ref<PortConfig> port = new PortConfig();
         port->device = fields.at(0);
         if (fields.size() == 3) {
            port->ipConfig = new Ostra::Quarn::Host::IpConfig();
            port->ipConfig->firstAddress = fields[1];
            port->ipConfig->secondAddress = fields[2];
         }
         info->GetPort()->Append(port.GetPtr());
      }
      return info;
   }

   // Sets only the fields that identify an agent; the rest keep their defaults.
   static UnicastAgentRecord Agent(const std::string& host, const std::string& address, int port,
                                   const std::string& cluster) {
      UnicastAgentRecord agent;
      agent.hostUuid = host;
      agent.address = address;
      agent.port = port;
      agent.clusterUuid = cluster;
      return agent;
   }

   // Keeps the calls that alter the host, by prefix and in the order made. Reads such as listing
   // the interfaces are left out, so an empty result means nothing was changed, not that nothing
   // was called.
   static std::vector<std::string> Changes() {
      std::vector<std::string> changes;
      for (const std::string& call : SimHost::GetCalls()) {
         if (call.rfind("Set", 0) == 0 || call.rfind("Remove", 0) == 0 || call.rfind("Add", 0) == 0) {
            changes.push_back(call);
         }
      }
      return changes;
   }

   // Reads the whole configuration and writes it back, so that only the agents differ and the
   // cluster from SetUp stays.
   static void Configure(const std::vector<UnicastAgentRecord>& agents) {
      SimHost::HostConfig config = SimHost::GetHostConfig();
      config.unicastAgents = agents;
      SimHost::SetHostConfig(config);
   }

   // Counts what has reached the daemon; work still waiting in the queue isn't included.
   static std::size_t QueuedNetworkUpdates() { return Mosk::HostDaemon::Get().GetCalls("updateQuarnProperty").size(); }
};

TEST_F(NetworkUpdatesTest, PortsEqualToTheInterfacesChangeAndPostNothing) {
   SimHost::ParseHostDescription("nic name=vmk1 master=224.1.2.9 agent=224.2.3.9\nnic name=vmk2\n");
   Locked([&] { provider->UpdateNetworkConfig(Ports({{"vmk1", "224.1.2.9", "224.2.3.9"}, {"vmk2"}})); });
   // Without this, an update queued by mistake would still be waiting and the zero count below
   // would prove nothing.
   RunAll();
   EXPECT_TRUE(Changes().empty());
   // Logged before the comparison, so the line also appears for interfaces that turn out to be
   // equal.
   EXPECT_EQ(Lines("Updating existing network port"), 2u);
   EXPECT_EQ(Lines("No change to existing network port"), 2u);
   EXPECT_EQ(Lines("Posting update for network configuration"), 0u);
   EXPECT_EQ(QueuedNetworkUpdates(), 0u);
}

TEST_F(NetworkUpdatesTest, AnEmptyPortListRemovesEveryInterfaceWithQuarnTraffic) {
   SimHost::ParseHostDescription("nic name=vmk1\nnic name=vmk2 witness=1\n");
   Locked([&] { provider->UpdateNetworkConfig(Ports({})); });
   // Both interfaces get the same call: the witness flag of vmk2 plays no part in a port list
   // update.
   const std::vector<std::string> expected = {"RemoveUlknic name=vmk1 flag=0 traffic=quarn",
                                              "RemoveUlknic name=vmk2 flag=0 traffic=quarn"};
   EXPECT_EQ(Changes(), expected);
   // Two removals, but one post for the whole request.
   EXPECT_EQ(Lines("Posting update for network configuration"), 1u);
   RunAll();
   EXPECT_EQ(QueuedNetworkUpdates(), 1u);
   // The witness interface stays, without storage traffic.
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   provider->GetQuarnNicConfigs(nics);
   // vmk1 carried no other traffic and is gone from the list altogether.
   ASSERT_EQ(nics.size(), 1u);
   EXPECT_EQ(nics[0].ulknicName, "vmk2");
   EXPECT_FALSE(nics[0].quarnTraffic);
}

TEST_F(NetworkUpdatesTest, NewPortsGetTheDefaultGroupsAndChangedOnesTheFixedPorts) {
   // All the values differ from the fixed ones, so the test can see each of them being replaced.
   SimHost::ParseHostDescription("nic name=vmk1 masterPort=1 agentPort=2 unicastPort=3 ttl=9 uuid=if-1\n");
   // vmk5 comes last in the request and yet first in the expected calls, because additions run
   // before updates.
   Locked([&] { provider->UpdateNetworkConfig(Ports({{"vmk1", "224.9.9.1", "224.9.9.2"}, {"vmk5"}})); });
   const std::vector<std::string> changes = Changes();
   ASSERT_EQ(changes.size(), 2u);
   EXPECT_EQ(changes[0].rfind("SetUlkNicConfig name=vmk5 agent=224.2.3.4 master=224.1.2.3 ", 0), 0u) << changes[0];
   EXPECT_NE(changes[1].find("name=vmk1 agent=224.9.9.2 master=224.9.9.1"), std::string::npos) << changes[1];
   // The blank after uuid= shows that the earlier value if-1 was replaced by an empty text.
   EXPECT_NE(changes[1].find("agentPort=23451 masterPort=12345 unicastPort=12321 ttl=5 uuid= "), std::string::npos)
      << changes[1];
}

TEST_F(NetworkUpdatesTest, AFailureIsASystemErrorAndPostsNothing) {
   // Makes the first SetUlkNicConfig call fail, which is the one that adds vmk7.
   SimHost::FailCall("SetUlkNicConfig", 1, "nic refused");
   EXPECT_THROW(Locked([&] { provider->UpdateNetworkConfig(Ports({{"vmk7"}})); }),
                Brask::Fault::SystemError::Exception);
   EXPECT_EQ(Lines("Error updating QUARN network: nic refused"), 1u);
   // The short text matches the post lines of both the plain and the advanced update.
   EXPECT_EQ(Lines("Posting update"), 0u);
}

TEST_F(NetworkUpdatesTest, AdvancedListPostsOnlyWhenSomethingChanged) {
   SimHost::ParseHostDescription("nic name=vmk1 quarn=1 witness=1\n");
   std::vector<Quarnsvc::QuarnNicConfig> current;
   provider->GetQuarnNicConfigs(current);
   // An exact copy of what the manager reported, so the comparison must find no difference.
   auto same = std::make_shared<Quarnsvc::QuarnNicConfig>(current.at(0));
   Locked([&] { provider->UpdateAdvNetworkConfig({same}); });
   EXPECT_EQ(Lines("Posting update for adv network configuration"), 0u);
   EXPECT_EQ(Lines("No change to existing network port vmk1"), 1u);
   auto changed = std::make_shared<Quarnsvc::QuarnNicConfig>(current.at(0));
   // Clearing one traffic flag is enough to count as a change.
   changed->witnessTraffic = false;
   Locked([&] { provider->UpdateAdvNetworkConfig({changed}); });
   EXPECT_EQ(Lines("Posting update for adv network configuration"), 1u);
   EXPECT_EQ(Lines("Updated existing network port vmk1"), 1u);
}

TEST_F(NetworkUpdatesTest, DuplicateNamesFailBeforeThePluginIsTouched) {
   auto a = std::make_shared<Quarnsvc::QuarnNicConfig>();
   a->ulknicName = "vmk1";
   auto b = std::make_shared<Quarnsvc::QuarnNicConfig>(*a);
   auto c = std::make_shared<Quarnsvc::QuarnNicConfig>(*a);
   // A name that differs only in case is not a duplicate. It also sits between the two equal ones
   // in the call, so the check can't rely on neighbours.
   c->ulknicName = "VMK1";
   try {
      Locked([&] { provider->UpdateAdvNetworkConfig({a, c, b}); });
      FAIL() << "no fault";
   } catch (const Ostra::Fault::DuplicateQuarnNetworkInterface::Exception& e) {
      // The fault names the interface that occurs twice.
      EXPECT_EQ(static_cast<Ostra::Fault::DuplicateQuarnNetworkInterface*>(e.GetFault())->device, "vmk1");
   }
   EXPECT_EQ(Lines("Error validating nic info: duplicate interface names found: \"vmk1\""), 1u);
   // Not even a read was made: the names are checked before the current interfaces are fetched.
   EXPECT_TRUE(SimHost::GetCalls().empty());
}

TEST_F(NetworkUpdatesTest, AnEmptyAdvancedListRemovesBothTrafficTypes) {
   SimHost::ParseHostDescription("nic name=vmk1 quarn=1 witness=1\n");
   Locked([&] { provider->UpdateAdvNetworkConfig({}); });
   // The advanced list governs both traffic types, so an interface missing from it loses each by a
   // call of its own, unlike in the plain port list.
   const std::vector<std::string> expected = {"RemoveUlknic name=vmk1 flag=0 traffic=quarn",
                                              "RemoveUlknic name=vmk1 flag=0 traffic=witness"};
   EXPECT_EQ(Changes(), expected);
   // Logged once for the interface, not once for each traffic type.
   EXPECT_EQ(Lines("Removd existing network port vmk1"), 1u);
   SimHost::ParseHostDescription("");
   Sim::ClearEvents();
   Locked([&] { provider->UpdateAdvNetworkConfig({}); });
   EXPECT_EQ(Lines("Posting update for adv network configuration"), 1u);
}

TEST_F(NetworkUpdatesTest, AgentsOfTheLocalOrNoClusterFailTheWholeCall) {
   // The three ways of failing IsOtherCluster: the local UUID, no UUID and the zero UUID. They are
   // spelled out as strings to give the braced list a single type.
   for (const std::string& cluster : {std::string(kLocal), std::string(), std::string(kZero)}) {
      // Each pass expects exactly one line, so those of the pass before must go.
      log->Clear();
      try {
         Locked([&] {
            // The valid agent comes first, which shows that it isn't added before the second one
            // is found to be wrong.
            provider->UpdateUnicastAgents({Agent("h1", "10.0.0.1", 12321, kRemote), Agent("h2", "10.0.0.2", 12321, cluster)});
         });
         FAIL() << "no fault for " << cluster;
      } catch (const Brask::Fault::SystemError::Exception& e) {
         EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason,
                   "Failed to add unicast agent 10.0.0.2:12321 for node h2 in local cluster");
      }
      EXPECT_EQ(Lines("Failed to add unicast agent 10.0.0.2:12321 for node h2 in local cluster."), 1u);
   }
   // Checked once for all three passes, since the recorded calls aren't cleared in between.
   EXPECT_TRUE(Changes().empty());
}

TEST_F(NetworkUpdatesTest, AgentsAreReconciledOnlyForClustersWithStatus) {
   // One agent for each outcome: local is not ours to touch, same is kept, old is removed, and
   // quiet stays because its cluster has no usable status.
   Configure({Agent("local", "10.0.0.9", 1, kLocal), Agent("same", "10.0.0.1", 1, kRemote),
              Agent("old", "10.0.0.2", 1, kRemote), Agent("quiet", "10.0.0.3", 1, kSilent)});
   Locked([&] {
      // new is added, while mute is skipped without an error for the same reason that quiet stays.
      // The IPv6 address also takes the second branch of the parser.
      provider->UpdateUnicastAgents({Agent("same", "10.0.0.1", 1, kRemote), Agent("new", "fd00::5", 2, kRemote),
                                     Agent("mute", "10.0.0.4", 1, kSilent)});
   });
   const std::vector<std::string> expected = {
      "RemoveUnicastAgent host=old address=10.0.0.2 port=1 value=0",
      std::string("AddUnicastAgent host=new number=3 flag=1 address=fd00::5 port=2 value=0 texts=,, cluster=") + kRemote};
   EXPECT_EQ(Changes(), expected);
   EXPECT_EQ(Lines(std::string("No change to existing unicast agent 10.0.0.1:1for node same in cluster ") + kRemote), 1u);
   EXPECT_EQ(Lines("Done adding unicast agent"), 1u);
}

TEST_F(NetworkUpdatesTest, AnInvalidAddressFailsAfterTheRemovals) {
   // The configured agent isn't in the request below, so it is due for removal.
   Configure({Agent("old", "10.0.0.2", 1, kRemote)});
   try {
      Locked([&] { provider->UpdateUnicastAgents({Agent("bad", "not-an-address", 1, kRemote)}); });
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason, "Invalid IP address: not-an-address");
   }
   // The bad address is parsed only when its agent is about to be added, and by then the removal
   // is done.
   EXPECT_EQ(Changes(), std::vector<std::string>{"RemoveUnicastAgent host=old address=10.0.0.2 port=1 value=0"});
}

TEST_F(NetworkUpdatesTest, SameAgentIgnoresTheFieldsThePluginFills) {
   UnicastAgentRecord a = Agent("h", "10.0.0.1", 1, kRemote);
   UnicastAgentRecord b = a;
   // These fields differ from a on purpose; none of them may influence the result.
   b.number = 7;
   b.flag = true;
   b.text1 = "x";
   EXPECT_TRUE(Nerra::QuarnSystemUlkProvider::IsSameUnicastAgent(a, b));
   // One differing identity field is enough to make it another agent.
   b.port = 2;
   EXPECT_FALSE(Nerra::QuarnSystemUlkProvider::IsSameUnicastAgent(a, b));
}

} // namespace
