/*
 * Sends whole configuration updates that make the host join or leave clusters and checks their
 * side effects. A request goes through Update to the simulated plug-in, whose recorded calls show
 * which steps ran and in what order. The tests then look at what the provider keeps for itself:
 * the subscription, the storage info, the policy cache and the cached configuration that Extended
 * reads. Leaving the last cluster clears what belonged to it, while a witness that leaves one of
 * two clusters keeps it.
 */
#include "MembershipFixture.h"

#include "ObjectPolicyCache.h"
#include "mosk/HostDaemon.h"
#include "norvex/NorvexTest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;
namespace SimHost = UlkCtl::Quarn::SimHost;

// Updates that join or leave, with the data-protection switch on; the host keeps an archival
// target and encryption on.
class MembershipUpdateTest : public QuarnTest::MembershipFixture {
protected:
   // The archival URL and encryption are set before the update, so a leave has something to reset,
   // or visibly to spare.
   void SetUp() override {
      MembershipFixture::SetUp();
      Switch("9", true);
      Configure([](SimHost::HostConfig& config) {
         config.archivalDatastoreUrl = "ds:///vmfs/volumes/archive/";
         config.encryption.enabled = true;
      });
   }
   // The switches and the node type go back before the base TearDown, which unsubscribes the
   // provider and resets the rest.
   void TearDown() override {
      Switch("9", false);
      Switch("SharedWitness", false);
      Sim::EraseSetting("ulkctl.nodeType");
      MembershipFixture::TearDown();
   }

   // Calls the provider without taking its lock, and passes an empty task.
   void Update(ConfigInfo* request) { provider->Update(request, Nerra::QuarnSystemProvider::Task()); }

   // Calling rfind with position 0 can match at the start alone, so this is a prefix test that
   // does not scan the rest of the string.
   static bool HasChange(const std::string& prefix) {
      const std::vector<std::string> changes = Changes();
      return std::any_of(changes.begin(), changes.end(),
                         [&](const std::string& change) { return change.rfind(prefix, 0) == 0; });
   }
};

TEST_F(MembershipUpdateTest, EnablingADisabledHostJoinsAGeneratedClusterAndSubscribes) {
   // The cluster UUID is empty as well, so the update has none to reuse and must generate one. The
   // change is made behind the provider's back, hence the Invalidate that follows.
   SimHost::SetCluster(false, std::string(), kNode);
   Invalidate();
   Halvek::Ref<ConfigInfo> request = new ConfigInfo();
   request->enabled = true;
   Update(request.GetPtr());
   const std::vector<std::string> joins = SimHost::GetCalls("JoinCluster");
   ASSERT_EQ(joins.size(), 1u);
   // The generated UUID differs from run to run, so the check covers just the part of the call
   // that follows it.
   EXPECT_NE(joins[0].find(" number=0 text= flag=1 values=0,0"), std::string::npos) << joins[0];
   EXPECT_EQ(Lines("Join generated subcluster UUID: '"), 1u);
   EXPECT_TRUE(provider->IsNorvexSubscribed());
   EXPECT_TRUE(Extended()->enabled.GetValue());
}

TEST_F(MembershipUpdateTest, ACompleteLeaveCleansThePolicyCacheAndResetsWhatTheClusterGave) {
   Subscribe();
   // The cache must be initialized beforehand, or finding it uninitialized after the leave would
   // prove nothing.
   ObjectPolicyCache::Get().EnsureInitialized();
   ASSERT_TRUE(ObjectPolicyCache::Get().IsInitialized());
   // This read is made for its effect: it leaves the storage info valid, which the leave must then
   // undo.
   Extended();
   ASSERT_TRUE(provider->IsStorageInfoValid());
   // Earlier steps may have refreshed already, so the test compares against this count instead of
   // expecting exactly one call.
   const std::size_t refreshes = SimHost::CountCalls("Refresh");
   Halvek::Ref<ConfigInfo> request = new ConfigInfo();
   request->enabled = false;
   Update(request.GetPtr());
   // The order matters to the comparison: the leave comes first, then encryption is turned off,
   // then the data protection settings are reset.
   const std::vector<std::string> expected = {"LeaveCluster uuid=" + std::string(kCluster) + " value=1",
                                              "SetEncryptionEnabled enabled=0 changing=0",
                                              "ResetDataProtectionConfig "};
   EXPECT_EQ(Changes(), expected);
   EXPECT_EQ(SimHost::CountCalls("Refresh"), refreshes + 1);
   EXPECT_EQ(Lines("Cleanup Quarn object policy cache"), 1u);
   EXPECT_FALSE(ObjectPolicyCache::Get().IsInitialized());
   EXPECT_FALSE(provider->IsNorvexSubscribed());
   EXPECT_FALSE(provider->IsStorageInfoValid());
   EXPECT_TRUE(provider->HasDiskRefreshPending());
   const SimHost::HostConfig config = SimHost::GetHostConfig();
   EXPECT_TRUE(config.archivalDatastoreUrl.empty());
   EXPECT_FALSE(config.encryption.enabled);
   // The configuration cache was marked stale: the next read sees the host out of its cluster.
   EXPECT_FALSE(Extended()->enabled.GetValue());
}

TEST_F(MembershipUpdateTest, LeavingOneOfSeveralWitnessedClustersKeepsProtectionEncryptionAndStorageCache) {
   Switch("SharedWitness", true);
   WitnessOfTwo();
   Subscribe();
   Extended();
   ASSERT_TRUE(provider->IsStorageInfoValid());
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->enabled = false;
   Halvek::Ref<Ostra::Quarn::WitnessHostConfig> witness = new Ostra::Quarn::WitnessHostConfig();
   // The request disables the cluster named in the witness entry. With kCluster still joined, this
   // is a partial leave.
   witness->subClusterUuid = kOther;
   witness->preferredFaultDomainName = "";
   request->GetWitnessHostConfig()->Append(witness.GetPtr());
   const std::size_t refreshes = SimHost::CountCalls("Refresh");
   Update(request.GetPtr());
   // Comparing the complete list also rules out an encryption change, not just the data protection
   // reset.
   EXPECT_EQ(Changes(), std::vector<std::string>{"LeaveCluster uuid=" + std::string(kOther) + " value=1"});
   EXPECT_FALSE(HasChange("ResetDataProtectionConfig"));
   EXPECT_EQ(SimHost::CountCalls("Refresh"), refreshes);
   EXPECT_EQ(Lines("Cleanup Quarn object policy cache"), 0u);
   EXPECT_TRUE(provider->IsStorageInfoValid());
   EXPECT_TRUE(provider->IsNorvexSubscribed());
   const SimHost::HostConfig config = SimHost::GetHostConfig();
   EXPECT_EQ(config.archivalDatastoreUrl, "ds:///vmfs/volumes/archive/");
   EXPECT_TRUE(config.encryption.enabled);
   // The archive datastore stays in use by the remaining cluster, so the host daemon hears of no
   // unmount.
   EXPECT_EQ(Mosk::HostDaemon::Get().GetCalls("notifyDatastoreUnmount").size(), 0u);
}

TEST_F(MembershipUpdateTest, ASharedWitnessJoinsEveryWitnessedClusterInOrderWithTheFirstEntrysKind) {
   struct Case {
      const char* name;
      bool firstMetadataMode;
      bool secondMetadataMode;
      const char* witnessKind;
   };
   // The two entries disagree in both cases, so the result shows which one decides: false then
   // true gives kind 1 for both joins, true then false gives kind 2 for both.
   const Case cases[] = {
      {"witness mode, whatever the later entries ask", false, true, "1"},
      {"metadata mode asked by the first entry", true, false, "2"},
   };
   const std::string third = "52c10000-0000-0000-0000-000000000003";
   Switch("SharedWitness", true);
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The joins of the previous pass changed the host, so each pass restores the cluster and
      // node type, drops the cached configuration and clears the recorded events. Without that,
      // the second pass could see four joins instead of two.
      SimHost::SetCluster(true, kCluster, kNode);
      Sim::SetSetting("ulkctl.nodeType", "1");
      Invalidate();
      Sim::ClearEvents();
      Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
      request->enabled = true;
      const std::pair<std::string, bool> entries[] = {{kOther, c.firstMetadataMode}, {third, c.secondMetadataMode}};
      for (const auto& entry : entries) {
         Halvek::Ref<Ostra::Quarn::WitnessHostConfig> witness = new Ostra::Quarn::WitnessHostConfig();
         witness->subClusterUuid = entry.first;
         // Takes the last digit of the UUID, so kOther gives "fd-2" and the third cluster "fd-3".
         // A swapped pair of entries would show in the joins.
         witness->preferredFaultDomainName = "fd-" + entry.first.substr(entry.first.size() - 1);
         witness->metadataMode = entry.second;
         request->GetWitnessHostConfig()->Append(witness.GetPtr());
      }
      Update(request.GetPtr());
      const std::vector<std::string> expected = {
         "JoinCluster uuid=" + std::string(kOther) + " number=" + c.witnessKind + " text=fd-2 flag=1 values=0,0",
         "JoinCluster uuid=" + third + " number=" + c.witnessKind + " text=fd-3 flag=1 values=0,0"};
      EXPECT_EQ(SimHost::GetCalls("JoinCluster"), expected);
   }
}

TEST_F(MembershipUpdateTest, AFailedLeaveAfterAnEarlierOneTookEffectMarksTheConfigurationStale) {
   Switch("SharedWitness", true);
   WitnessOfTwo();
   // Fills the configuration cache with kCluster as the host's own. If the failed update left that
   // cache in place, the last read would still return kCluster.
   ASSERT_EQ(Extended()->clusterInfo->clusterUuid.GetValue(), kCluster);
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->enabled = false;
   for (const char* uuid : {kCluster, kOther}) {
      Halvek::Ref<Ostra::Quarn::WitnessHostConfig> witness = new Ostra::Quarn::WitnessHostConfig();
      witness->subClusterUuid = uuid;
      witness->preferredFaultDomainName = "";
      request->GetWitnessHostConfig()->Append(witness.GetPtr());
   }
   SimHost::FailCall("LeaveCluster", 1, "leave refused");
   // These two settings move the failure from the first LeaveCluster call to the second, so that
   // one leave has taken effect when the update throws.
   Sim::SetSetting("ulkctl.LeaveCluster.at", "2");
   Sim::EraseSetting("ulkctl.LeaveCluster");
   EXPECT_EQ(SystemErrorOf([&] { Update(request.GetPtr()); }), "leave refused");
   // Two calls prove that the fault came from the second leave and not before the first had run.
   ASSERT_EQ(SimHost::CountCalls("LeaveCluster"), 2u);
   // The first leave made the remaining witnessed cluster the host's own.
   EXPECT_EQ(Extended()->clusterInfo->clusterUuid.GetValue(), kOther);
}

} // namespace
