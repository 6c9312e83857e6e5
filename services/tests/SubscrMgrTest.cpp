/*
 * Tests the subscription manager against a simulated Norvex library. A status callback, registered
 * once, reports cluster changes; when a cluster is ready and its node type qualifies, the manager
 * subscribes to ACCESS_GENERATION entries there and forwards each notification to the access
 * update callback. The manager's state is shared by the whole process, so the fixture resets it
 * and sets the callback again before each test. Failures are injected through simulator settings,
 * and the results are read from the simulated subscriptions and the captured log lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SubscrMgr.h"
#include "halvek/LogSink.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

namespace {

using Norvex::Test::UuidFromText;

const QUARNUUID kCluster = UuidFromText("52a1c0de-0000-4000-8000-0000000000c1");

// Collects the statuses in the order they arrive. The callback is a static function, so the object
// to write to comes in through the context pointer, which has to stay valid while the callback is
// set.
struct AccessUpdates {
  std::vector<NORVEX_Status> statuses;
  static int Heard(void* self, const NORVEX_EntryHeader*, uint32_t, QUARNUUID, NORVEX_Status status) {
    static_cast<AccessUpdates*>(self)->statuses.push_back(status);
    return 0;
  }
};

class SubscrMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Norvex::Test::Reset();
    // With synchronous delivery the tests can check a notification right after the call that
    // caused it, without waiting.
    Norvex::Test::SetSynchronousDelivery(true);
    // Ending the access updates is final for the manager, so without this reset the test of the
    // exit would keep later tests from subscribing.
    SubscrMgr::ResetAccessUpdatesForTest();
    SubscrMgr::SetAccessUpdateCallback(AccessUpdates::Heard, &updates_);
    sink_ = new Halvek::Service::CaptureLogSink();
    Halvek::Service::AddLogSink(sink_.GetPtr());
  }
  void TearDown() override {
    Halvek::Service::RemoveLogSink(sink_.GetPtr());
    Sim::ClearSettings();
  }
  size_t AccessSubscriptions() {
    size_t count = 0;
    // The comparison adds 1 for a match and 0 otherwise. Type 26 is ACCESS_GENERATION.
    for (const auto& subscription : Norvex::Test::Subscriptions()) count += subscription.query.type == 26;
    return count;
  }

  AccessUpdates updates_;
  Halvek::Ref<Halvek::Service::CaptureLogSink> sink_;
};

TEST(NorvexEntryTypeNameTest, NamesTheTypesAndOnlyThem) {
  // The cases cover both ends of the known range and the values just outside it: 0 and 64 have no
  // name, 1 and 63 do.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "UNKNOWN ENTRY TYPE"}, {1, "SUB_CLUSTER"},          {11, "YELT_NAME"},
      {20, "VEXO_NAME"},         {26, "ACCESS_GENERATION"},   {62, "QUARN_HOST_CAPACITY"},
      {63, "QUARN_CLUSTER_CAPACITY"}, {64, "UNKNOWN ENTRY TYPE"}, {255, "UNKNOWN ENTRY TYPE"},
  };
  for (const auto& c : cases) EXPECT_STREQ(NorvexEntryTypeName(c.first), c.second) << c.first;
}

TEST(QuarnUuidLogFormatterTest, WritesThirtySixCharacters) {
  // Bytes such as 0x00 and 0x0f would come out short if leading zeros were dropped. Sixteen bytes
  // give 32 digits, and four dashes make 36 characters.
  for (uint8_t fill : {0x00, 0x0f, 0xab, 0xff}) {
    QUARNUUID uuid;
    for (uint8_t& b : uuid.bytes) b = fill;
    Halvek::StringWriter writer;
    QuarnUuidLogFormatter(uuid).Write(writer);
    EXPECT_EQ(writer.GetString().size(), 36u);
  }
  EXPECT_EQ(QuarnUuidLogFormatter(QUARN_UUID_SELF).ToString(), "00000002-0000-0000-0000-000000000000");
}

TEST_F(SubscrMgrTest, StatusCallbackRegistersOnceAndLogsOnce) {
  // A failure and "Already exists" leave the registration to a later call.
  Sim::SetSetting("norvex.NORVEX_RegisterStatusCallbackForCluster", "1");
  // The setting makes one call fail. The failure is logged, and the manager does not count itself
  // as registered.
  SubscrMgr::RegisterStatusCallback();
  EXPECT_EQ(sink_->Find("Failed to register norvex status callback: Failure").size(), 1u);
  Sim::SetSetting("norvex.NORVEX_RegisterStatusCallbackForCluster", "1");
  Sim::SetSetting("norvex.NORVEX_RegisterStatusCallbackForCluster.status", "0xbad0005");
  SubscrMgr::RegisterStatusCallback();
  // Still one line, the one from the first failure: "Already exists" is not logged as a failure.
  EXPECT_EQ(sink_->Find("Failed to register").size(), 1u);
  EXPECT_EQ(Norvex::Test::StatusCallbackCount(), 0u);

  SubscrMgr::RegisterStatusCallback();
  // This second call finds the registration in place, so the callback count and the log line both
  // stay at one.
  SubscrMgr::RegisterStatusCallback();
  EXPECT_EQ(Norvex::Test::StatusCallbackCount(), 1u);
  EXPECT_EQ(sink_->Find("Registered norvex status callback.").size(), 1u);
  // Ready clusters reach the registered callback and get their subscription.
  Norvex::Test::SetClusterStatus(kCluster, 3);
  EXPECT_EQ(AccessSubscriptions(), 1u);
}

// Which cluster status and node type get an ACCESS_GENERATION subscription.
struct ReadyCase {
  uint32_t status;
  uint32_t nodeType;
  size_t subscriptions;
};

TEST_F(SubscrMgrTest, OnlyReadyClustersOfOrdinaryNodesAreSubscribed) {
  // Each row gives status, node type and expected subscriptions. Statuses 3 and 7 count as ready,
  // 1 and 2 do not; at status 3, node type 0 is subscribed while 1 and 2 are refused, and the row
  // {7, 3, 1} shows that type 3 is accepted.
  const ReadyCase cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 1}, {7, 3, 1}, {3, 1, 0}, {3, 2, 0}};
  for (const ReadyCase& c : cases) {
    // Drops the subscriptions of the previous row, so each count belongs to its own row.
    Norvex::Test::Reset();
    Norvex::Test::SetNodeType(kCluster, c.nodeType);
    SubscrMgr::StatusCallback(nullptr, c.status, kCluster);
    EXPECT_EQ(AccessSubscriptions(), c.subscriptions) << c.status << "/" << c.nodeType;
  }
}

TEST_F(SubscrMgrTest, NoSubscriptionWithoutAnAccessUpdateCallback) {
  // Removes the callback set by the fixture. The cluster below is ready and of an accepted type,
  // so the missing callback alone prevents the subscription.
  SubscrMgr::SetAccessUpdateCallback(nullptr, nullptr);
  Norvex::Test::SetNodeType(kCluster, 0);
  SubscrMgr::StatusCallback(nullptr, 3, kCluster);
  EXPECT_EQ(AccessSubscriptions(), 0u);
}

TEST_F(SubscrMgrTest, NodeTypeFailureIsLoggedAndNothingSubscribed) {
  // Without a node type the manager cannot tell whether the cluster qualifies, so it logs the
  // failure and leaves the cluster alone.
  Sim::SetSetting("norvex.NORVEX_GetQuarnNodeType", "1");
  SubscrMgr::StatusCallback(nullptr, 3, kCluster);
  EXPECT_EQ(AccessSubscriptions(), 0u);
  EXPECT_EQ(sink_->Find("Failed to get NORVEX node type for cluster '52a1c0de-0000-4000-8000-0000000000c1'").size(),
            1u);
}

TEST_F(SubscrMgrTest, AccessGenerationCountsEnablesAndForwardsEveryNotification) {
  Norvex::Test::SetNodeType(kCluster, 0);
  // The later counts are compared with this value, so the test does not depend on where the
  // counter starts.
  const int32_t before = SubscrMgr::GetAccessUpdateSubscription().enabledCount;
  SubscrMgr::StatusCallback(nullptr, 3, kCluster);
  SubscrMgr::StatusCallback(nullptr, 3, kCluster);  // repeated: already subscribed, not logged
  EXPECT_EQ(SubscrMgr::GetAccessUpdateSubscription().enabledCount, before + 1);
  EXPECT_EQ(SubscrMgr::GetAccessUpdateSubscription().entryType, 26);
  EXPECT_TRUE(sink_->Find("Failed to subscribe").empty());
  EXPECT_EQ(sink_->Find("ENABLED norvex subscription 'ACCESS_GENERATION' for cluster "
                        "'52a1c0de-0000-4000-8000-0000000000c1': " + std::to_string(before + 1)).size(),
            1u);
  // Only the first entry belongs to the subscribed cluster. The second goes to a cluster without a
  // subscription and must not be heard.
  Norvex::Test::PutEntry(kCluster, 26, kCluster, kCluster, "gen");
  Norvex::Test::PutEntry(UuidFromText("52a1c0de-0000-4000-8000-0000000000c2"), 26, kCluster, kCluster, "other");
  // Names the same type, callback, context and cluster as the manager's own subscription, so that
  // this one is ended. The accessor returns a const reference, while the context parameter takes a
  // plain pointer, hence the cast.
  SubscrMgr::UnsubscribeForCluster(26, SubscrMgr::SubscriptionCallback,
                                   const_cast<SubscrMgr::AccessUpdateSubscription*>(
                                       &SubscrMgr::GetAccessUpdateSubscription()),
                                   nullptr, nullptr, &kCluster);
  EXPECT_EQ(SubscrMgr::GetAccessUpdateSubscription().enabledCount, before);
  // Three notifications in order: enabling, the one entry of this cluster, and disabling. The
  // repeated ready status added no second enabling.
  EXPECT_EQ(updates_.statuses, (std::vector<NORVEX_Status>{NORVEX_IS_ENABLED, NORVEX_OK, NORVEX_IS_DISABLED}));
  EXPECT_EQ(sink_->Find("DISABLED norvex subscription 'ACCESS_GENERATION'").size(), 1u);
}

TEST_F(SubscrMgrTest, TheExitEndsTheAccessSubscriptionsOfEveryClusterForGood) {
  const QUARNUUID other = UuidFromText("52a1c0de-0000-4000-8000-0000000000c2");
  for (const QUARNUUID& cluster : {kCluster, other}) {
    Norvex::Test::SetNodeType(cluster, 0);
    SubscrMgr::StatusCallback(nullptr, 3, cluster);
  }
  ASSERT_EQ(AccessSubscriptions(), 2u);
  SubscrMgr::EndAccessUpdates();
  EXPECT_EQ(AccessSubscriptions(), 0u);
  // A cluster that becomes ready while the process exits is not followed.
  SubscrMgr::StatusCallback(nullptr, 3, kCluster);
  EXPECT_EQ(AccessSubscriptions(), 0u);
}

struct Dummy {
  static int Heard(void*, const NORVEX_EntryHeader*, uint32_t, QUARNUUID, NORVEX_Status) { return 0; }
};

TEST_F(SubscrMgrTest, SubscribeBuildsWildcardsForMissingUuidsAndLogsRealFailures) {
  const QUARNUUID entry = UuidFromText("0e000000-0000-4000-8000-000000000001");
  int context = 0;
  // The null owner is the missing UUID here, so the query below has to carry the any-owner flag,
  // while the entry and the cluster are passed on as given.
  EXPECT_EQ(SubscrMgr::SubscribeForCluster(23, Dummy::Heard, &context, nullptr, &entry, &kCluster), NORVEX_OK);
  ASSERT_EQ(Norvex::Test::Subscriptions().size(), 1u);
  const NORVEX_Query query = Norvex::Test::Subscriptions()[0].query;
  EXPECT_EQ(query.type, 23);
  EXPECT_EQ(query.flags, NORVEX_QUERY_ANY_OWNER);
  EXPECT_EQ(QuarnUuidToText(query.uuid), QuarnUuidToText(entry));
  EXPECT_EQ(QuarnUuidToText(query.cluster), QuarnUuidToText(kCluster));
  // An identical request returns "already exists" to the caller but writes no failure line, unlike
  // the injected status further down.
  EXPECT_EQ(SubscrMgr::SubscribeForCluster(23, Dummy::Heard, &context, nullptr, &entry, &kCluster),
            NORVEX_ALREADY_EXISTS);
  EXPECT_TRUE(sink_->Find("Failed to subscribe").empty());
  Sim::SetSetting("norvex.NORVEX_SubscribeForCluster", "1");
  Sim::SetSetting("norvex.NORVEX_SubscribeForCluster.status", "0xbad012b");
  EXPECT_EQ(SubscrMgr::SubscribeForCluster(4, Dummy::Heard, &context), NORVEX_NOT_INITIALIZED);
  EXPECT_EQ(sink_->Find("Failed to subscribe to norvex for 4: ").size(), 1u);
  SubscrMgr::UnsubscribeForCluster(23, Dummy::Heard, &context, nullptr, &entry, &kCluster);
  // Empty shows two things: the matching arguments ended the first subscription, and the failed
  // request for type 4 left nothing behind.
  EXPECT_TRUE(Norvex::Test::Subscriptions().empty());
}

}  // namespace
