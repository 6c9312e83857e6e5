/*
 * Checks what joining and leaving a cluster do to the simulated host, the provider's NORVEX
 * subscriptions and the host daemon. Each test arranges the simulated host, may plant a failure in
 * one plug-in call, and then joins or leaves with the provider lock held. The outcome is read back
 * from recorded plug-in calls, log lines, daemon notifications and the subscription state. Joins
 * are tested one by one; most leaves run as rows of one table, followed by tests for failing reads
 * and for the lock.
 */
#include "MembershipFixture.h"

#include "garvo/Uuid.h"
#include "mosk/HostDaemon.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnCtlException.h"

#include <functional>
#include <string>
#include <vector>

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;

const char* const kOther = QuarnTest::MembershipFixture::kOther;
// A well-formed UUID that the host is not a member of, for the leave that must do nothing.
const char kUnknown[] = "52c10000-0000-0000-0000-0000000000ff";
// Upper case on purpose: the packed form is lower case, so a test can tell whether the generated
// text was converted before use.
const char kPlanted[] = "5C3A0D6E-1B2F-4A9C-8D7E-6F5A4B3C2D1E";

class ClusterMembershipTest : public QuarnTest::MembershipFixture {
protected:
   // Joins with the provider lock held, as LeaveCluster does in Leave. The defaults describe a
   // join that is not a witness's and has no fault domain.
   void Join(const std::string& uuid, std::int32_t witnessKind = 0, const std::string& faultDomain = std::string()) {
      Locked([&] { provider->JoinCluster(uuid, witnessKind, faultDomain); });
   }
   void Leave(const std::string& uuid) {
      Locked([&] { provider->LeaveCluster(uuid); });
   }

   // Counts utility events whose text equals the given one in full, arguments included; a call
   // with other arguments is not counted.
   static std::size_t UtilCalls(const std::string& text) {
      std::size_t count = 0;
      for (const Sim::Event& event : Sim::Events("ulkctl.util")) {
         count += event.text == text ? 1 : 0;
      }
      return count;
   }

   // Each notification the host daemon got: the event name and the datastore ids.
   static std::vector<std::string> Notifications() {
      std::vector<std::string> seen;
      for (const Mosk::RecordedCall& call : Mosk::HostDaemon::Get().GetCalls("notifyDatastoreUnmount")) {
         // The daemon call carries the event name first and the datastore references second. They
         // are joined as "PreUnmount ds-quarn", so a row can state both in one string; at() throws
         // if an argument is missing.
         std::string text = Brask::Narrow<Brask::Primitive<std::string>>(call.args.at(0).GetPtr())->GetValue();
         auto* refs = Brask::Narrow<Brask::DataArray<Brask::MoRef>>(call.args.at(1).GetPtr());
         for (const auto& ref : refs->GetValues()) {
            text += " " + ref->GetId();
         }
         seen.push_back(text);
      }
      return seen;
   }
};

// --- Joins ---

TEST_F(ClusterMembershipTest, AFirstJoinWithAGivenUuidJoinsSubscribesAndRestores) {
   // Taking the host out of its cluster first is what makes this a first join, the case that
   // subscribes and restores.
   SimHost::SetCluster(false, "", "");
   Join(kCluster, 1, "site-a");
   // The recorded text shows the arguments arriving unchanged: witness kind 1 as number and
   // "site-a" as text.
   EXPECT_EQ(SimHost::GetCalls("JoinCluster"),
             (std::vector<std::string>{std::string("JoinCluster uuid=") + kCluster +
                                       " number=1 text=site-a flag=1 values=0,0"}));
   EXPECT_EQ(Lines(std::string("Join given subcluster UUID: '") + kCluster + "'"), 1u);
   EXPECT_TRUE(provider->IsNorvexSubscribed());
   // Reading the persisted decommission state is the visible sign that the restore ran.
   EXPECT_EQ(SimHost::CountCalls("GetPersistedDecomState"), 1u);
}

// The generated UUID is planted in upper case and must reach both the plug-in and the log in lower
// case.
TEST_F(ClusterMembershipTest, AnEmptyUuidJoinsAGeneratedOneInItsPackedForm) {
   SimHost::SetCluster(false, "", "");
   Sim::SetSetting("garvo.UUID_CreateRandom.text", kPlanted);
   Join("");
   const std::string packed = "5c3a0d6e-1b2f-4a9c-8d7e-6f5a4b3c2d1e";
   EXPECT_EQ(SimHost::GetCalls("JoinCluster"),
             (std::vector<std::string>{"JoinCluster uuid=" + packed + " number=0 text= flag=1 values=0,0"}));
   EXPECT_EQ(Lines("Join generated subcluster UUID: '" + packed + "'"), 1u);
   // The log must tell a generated UUID from a given one, so the other line has to be absent.
   EXPECT_EQ(Lines("Join given subcluster UUID"), 0u);
}

TEST_F(ClusterMembershipTest, ARandomUuidIsGeneratedWhenNoneIsPlanted) {
   SimHost::SetCluster(false, "", "");
   Join("");
   const std::vector<std::string> calls = SimHost::GetCalls("JoinCluster");
   ASSERT_EQ(calls.size(), 1u);
   // Cuts the UUID out of the recorded call: it starts after the prefix and is 36 characters long,
   // 32 hex digits and 4 hyphens.
   const std::string uuid = calls[0].substr(std::string("JoinCluster uuid=").size(), 36);
   EXPECT_TRUE(UUID_IsValidText(uuid.c_str())) << uuid;
   // The value is random, so the log can only be compared with what the plug-in received.
   EXPECT_EQ(Lines("Join generated subcluster UUID: '" + uuid + "'"), 1u);
}

// The host is not taken out of its cluster here, so this join adds a sub-cluster, and the
// first-join steps must not run.
TEST_F(ClusterMembershipTest, AJoinOfAFurtherSubClusterNeitherSubscribesNorRestores) {
   Join(kOther);
   EXPECT_EQ(SimHost::CountCalls("JoinCluster"), 1u);
   EXPECT_FALSE(provider->IsNorvexSubscribed());
   EXPECT_EQ(SimHost::CountCalls("GetPersistedDecomState"), 0u);
}

// A failed first join must not leave subscriptions behind, whichever side of the plug-in's own
// change the failure falls on.
TEST_F(ClusterMembershipTest, AFailedFirstJoinLeavesNoSubscriptions) {
   SimHost::SetCluster(false, "", "");
   SimHost::FailCall("JoinCluster", 1, "join refused");
   EXPECT_EQ(SystemErrorOf([this] { Join(kCluster); }), "join refused");
   EXPECT_EQ(Lines("Error joining cluster: join refused"), 1u);
   EXPECT_FALSE(provider->IsNorvexSubscribed());

   // Also when the plug-in fails after it took the host in.
   SimHost::FailCall("JoinCluster", 1, "joined, then failed", "QuarnCtlException", "", true);
   EXPECT_EQ(SystemErrorOf([this] { Join(kCluster); }), "joined, then failed");
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

// The cluster state is read before the join. With that read failing, no JoinCluster call may be
// recorded, yet the fault and log line are those of a failed join.
TEST_F(ClusterMembershipTest, AFailingClusterStateFailsTheJoinBeforeAnyChange) {
   SimHost::FailCall("GetClusterInfo", 1, "state unknown");
   EXPECT_EQ(SystemErrorOf([this] { Join(kOther); }), "state unknown");
   EXPECT_EQ(Lines("Error joining cluster: state unknown"), 1u);
   EXPECT_EQ(SimHost::CountCalls("JoinCluster"), 0u);
}

// Covers three ways to get no usable UUID: generation fails, the generated text is malformed, or
// packing it fails. In the last case the message shows the text as generated, in upper case.
TEST_F(ClusterMembershipTest, UuidGenerationFailuresFailTheJoinWithTheirTexts) {
   struct Case {
      const char* setting;
      const char* value;
      std::string reason;
   };
   const std::vector<Case> cases = {
      {"garvo.UUID_CreateRandom", "1", "UUID generation failure"},
      {"garvo.UUID_CreateRandom.text", "not-a-uuid", "Generated invalid UUID: not-a-uuid"},
      {"garvo.UUID_PackText", "1", std::string("Generated invalid UUID: ") + kPlanted},
   };
   SimHost::SetCluster(false, "", "");
   for (const Case& c : cases) {
      // Planted again for each case, and before the case's own setting: the second case overwrites
      // this same setting and the erase below then removes it.
      Sim::SetSetting("garvo.UUID_CreateRandom.text", kPlanted);
      Sim::SetSetting(c.setting, c.value);
      EXPECT_EQ(SystemErrorOf([this] { Join(""); }), c.reason) << c.setting;
      // The log is not cleared between cases; a count of one works because the three reasons
      // differ.
      EXPECT_EQ(Lines("Error joining cluster: " + c.reason), 1u) << c.setting;
      Sim::EraseSetting(c.setting);
   }
   EXPECT_EQ(SimHost::CountCalls("JoinCluster"), 0u);
   EXPECT_FALSE(provider->IsNorvexSubscribed());
}

// --- Leaves ---

struct LeaveCase {
   const char* name;
   std::function<void()> arrange;           // the host, beside a subscribed data node of kCluster
   std::string uuid;                        // what is left
   std::string fault;                       // the system error's reason, "" for none
   std::vector<std::string> pluginLeaves;   // the plug-in's leave calls
   std::vector<std::string> notifications;  // "<event> <datastore ids>"
   // Whether disabling the services was attempted; it is true as well when that attempt fails.
   bool servicesDisabled;
   // Whether the NORVEX subscriptions exist afterwards; in the table a failed leave keeps them.
   bool subscribedAfter;
};

// The call expected when the host leaves its own cluster, shared by several rows.
const std::string kLeaveOwn = std::string("LeaveCluster uuid=") + ClusterMembershipTest::kCluster + " value=1";

// Sets one quarn datastore beside a local one, so a row also shows that the local one is left out
// of the notifications.
void QuarnAndOtherDatastore() {
   Mosk::HostDaemon::Get().SetDatastores({{"ds-quarn", "quarnDatastore", "quarn"}, {"ds-local", "local", "lfs"}});
}

// Each row gives the arrangement, the UUID to leave, and the expected fault, plug-in calls,
// notifications and flags. Services are disabled and datastores announced only when the last
// cluster is left; leaving a cluster the host is not in is not an error.
const std::vector<LeaveCase>& LeaveCases() {
   static const std::vector<LeaveCase> cases = {
      {"in no cluster", [] { SimHost::SetCluster(false, "", ""); }, ClusterMembershipTest::kCluster, "", {}, {}, false, true},
      {"not a member", [] {}, kUnknown, "", {}, {}, false, true},
      {"one of several witnessed",
       [] {
          // A quarn datastore is present, yet no notification is expected: the host stays in its
          // other sub-cluster, so the services go on running.
          QuarnAndOtherDatastore();
          ClusterMembershipTest::WitnessOfTwo();
       },
       kOther, "", {std::string("LeaveCluster uuid=") + kOther + " value=1"}, {}, false, true},
      {"the last, one quarn datastore", QuarnAndOtherDatastore, ClusterMembershipTest::kCluster, "", {kLeaveOwn},
       {"PreUnmount ds-quarn"}, true, false},
      {"the last, failing leave",
       [] {
          // The unmount was announced before the leave was tried, so its failure has to be
          // announced as well: PreUnmount, then FailedUnmount for the same datastore.
          QuarnAndOtherDatastore();
          SimHost::FailCall("LeaveCluster", 1, "leave refused");
       },
       ClusterMembershipTest::kCluster, "leave refused", {kLeaveOwn}, {"PreUnmount ds-quarn", "FailedUnmount ds-quarn"}, true, true},
      {"the last, no quarn datastore, failing leave",
       [] {
          // With no quarn datastore there is nothing to announce, so neither event is sent even
          // though the leave fails.
          Mosk::HostDaemon::Get().SetDatastores({{"ds-local", "local", "lfs"}});
          SimHost::FailCall("LeaveCluster", 1, "leave refused");
       },
       ClusterMembershipTest::kCluster, "leave refused", {kLeaveOwn}, {}, true, true},
      {"the last, failing services",
       [] {
          // The services are disabled before the plug-in is told to leave, so this failure means
          // no LeaveCluster call at all, while the announced unmount is still reported as failed.
          QuarnAndOtherDatastore();
          SimHost::FailCall("DisableQuarnServices", 1, "services busy");
       },
       ClusterMembershipTest::kCluster, "services busy", {}, {"PreUnmount ds-quarn", "FailedUnmount ds-quarn"}, true, true},
      {"the local cluster for an empty UUID", QuarnAndOtherDatastore, "", "", {kLeaveOwn},
       {"PreUnmount ds-quarn"}, true, false},
   };
   return cases;
}

TEST_F(ClusterMembershipTest, LeavesDoWhatTheHostsMembershipCallsFor) {
   for (const LeaveCase& c : LeaveCases()) {
      SCOPED_TRACE(c.name);
      // All rows share one fixture, so the host, node type, daemon and events are put back to a
      // known start before each row.
      SimHost::Reset();
      SimHost::SetCluster(true, kCluster, kNode);
      Sim::EraseSetting("ulkctl.nodeType");
      Mosk::HostDaemon::Get().Reset();
      Sim::ClearEvents();
      // Subscribes before the row's arrangement, so even the row that takes the host out of its
      // cluster begins subscribed.
      Subscribe();
      c.arrange();
      log->Clear();

      EXPECT_EQ(SystemErrorOf([&] { Leave(c.uuid); }), c.fault);
      // Runs the queued work before the notifications are read, so that they are all counted.
      RunAll();
      EXPECT_EQ(SimHost::GetCalls("LeaveCluster"), c.pluginLeaves);
      EXPECT_EQ(Notifications(), c.notifications);
      EXPECT_EQ(UtilCalls("DisableQuarnServices perf skaf"), c.servicesDisabled ? 1u : 0u);
      // The log names the real cluster even for the row that passes an empty UUID.
      EXPECT_EQ(Lines(std::string("Leaving cluster UUID: ") + kCluster), c.servicesDisabled ? 1u : 0u);
      EXPECT_EQ(provider->IsNorvexSubscribed(), c.subscribedAfter);
      if (!c.fault.empty()) {
         EXPECT_EQ(Lines("Error leaving QUARN cluster: " + c.fault), 1u);
      }
      // Drops what a row left subscribed so that the next one can subscribe afresh.
      Locked([this] { provider->NORVEXUnsubscribeAll(); });
   }
}

// Fails each of the three membership reads in turn. A failed read must end the leave before any
// change, which is why the loop needs no reset and the checks after it cover all three.
TEST_F(ClusterMembershipTest, FailingMembershipReadsAreClusterInfoErrorsAndChangeNothing) {
   QuarnAndOtherDatastore();
   Subscribe();
   for (const char* read : {"GetClusterInfo", "IsMemberOfSubCluster", "GetSubClusterList"}) {
      SCOPED_TRACE(read);
      SimHost::FailCall(read, 1, std::string(read) + " failed");
      EXPECT_EQ(SystemErrorOf([this] { Leave(kCluster); }), std::string(read) + " failed");
      EXPECT_EQ(Lines(std::string("Error getting QUARN cluster info: ") + read + " failed"), 1u);
   }
   RunAll();
   EXPECT_EQ(SimHost::CountCalls("LeaveCluster"), 0u);
   EXPECT_TRUE(Notifications().empty());
   EXPECT_EQ(UtilCalls("DisableQuarnServices perf skaf"), 0u);
   EXPECT_TRUE(provider->IsNorvexSubscribed());
}

// The local UUID is looked up for an empty argument before the other reads and outside their error
// handling. The plug-in's own exception therefore comes through, not a SystemError, and no cluster
// info line is logged.
TEST_F(ClusterMembershipTest, AFailingLocalClusterUuidPassesUnchanged) {
   SimHost::FailCall("GetLocalClusterUuid", 1, "no local cluster");
   EXPECT_THROW(Leave(""), Pellux::Lib::Quarn::QuarnCtlException);
   EXPECT_EQ(Lines("Error getting QUARN cluster info"), 0u);
   EXPECT_EQ(SimHost::CountCalls("GetClusterInfo"), 0u);
}

// Disabling the services must run without the provider lock, while the membership read before it
// and the plug-in's leave after it must hold it.
TEST_F(ClusterMembershipTest, TheProviderLockIsFreeOnlyWhileTheServicesAreDisabled) {
   QuarnAndOtherDatastore();
   Subscribe();
   std::vector<std::string> held;
   // The hook runs inside the plug-in call, so it sees the lock as it is at that very moment.
   SimHost::SetCallHook([&](const std::string& operation) {
      if (operation == "DisableQuarnServices" || operation == "LeaveCluster" || operation == "GetSubClusterList") {
         held.push_back(operation + (provider->IsLockHeld() ? " locked" : " free"));
      }
   });
   bool heldAfter = false;
   Locked([&] {
      provider->LeaveCluster(kCluster);
      // Read inside Locked, before its scope ends; afterwards the state would say nothing about
      // what LeaveCluster left.
      heldAfter = provider->IsLockHeld();
   });
   EXPECT_EQ(held, (std::vector<std::string>{"GetSubClusterList locked", "DisableQuarnServices free",
                                             "LeaveCluster locked"}));
   EXPECT_TRUE(heldAfter);

   // A failing disable takes the lock back too.
   SimHost::SetCluster(true, kCluster, kNode);
   SimHost::FailCall("DisableQuarnServices", 1, "services busy");
   Locked([&] {
      EXPECT_THROW(provider->LeaveCluster(kCluster), Brask::Fault::SystemError::Exception);
      heldAfter = provider->IsLockHeld();
   });
   EXPECT_TRUE(heldAfter);
}

} // namespace
