/*
 * Checks when the tracker publishes this host's capacity, what it remembers as last published, and
 * what happens when a publication fails or is overtaken. A change of an entry makes the tracker
 * compare the new totals with the last published ones; if they differ enough, the values are
 * queued and a work item on the pool publishes them. Most tests start with one publication already
 * made, so a count of 2 means one more. The first disk then uses 100 of the 400 in use, so setting
 * it to 150 gives 450.
 */
#include "CapacityTrackerHost.h"

#include "SubscrMgr.h"
#include "sim/SimHost.h"

#include <functional>

namespace {

using QuarnTest::CapacityText;
using QuarnTest::CapacityTrackerFixture;
using QuarnTest::CapacityTrackerHostTest;

// Runs an action while the host capacity entry is being stored, i.e. in the middle of the
// publication call, outside the host entry's mutex.
class DuringPublication {
public:
   // The object's address is the context of the subscription, so it must stay where it is until
   // the destructor unsubscribes with the same query, function and context.
   explicit DuringPublication(std::function<void()> action) : _action(std::move(action)) {
      _query.type = UlkCtl::Quarn::kQuarnHostCapacityEntryType;
      _query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID;
      EXPECT_EQ(NORVEX_Subscribe(&_query, &DuringPublication::Stored, this), NORVEX_OK);
   }
   ~DuringPublication() { NORVEX_Unsubscribe(&_query, &DuringPublication::Stored, this); }

private:
   static int Stored(void* context, const NORVEX_EntryHeader*, std::uint32_t, NORVEX_Status status) {
      auto* self = static_cast<DuringPublication*>(context);
      // The action runs for the first stored entry alone. An action that queues another
      // publication would otherwise start itself again with each one. Other statuses neither run
      // it nor use up that first call.
      if (status == NORVEX_OK && self->_calls++ == 0) {
         self->_action();
      }
      return 0;
   }

   NORVEX_Query _query{};
   std::function<void()> _action;
   int _calls = 0;
};

using HostCapacityPublicationTest = CapacityTrackerHostTest;

// The first publication carries 450. While it is under way the disk goes to 900, giving 300 + 900
// = 1200, and the running work item picks that up before it ends: one item run, none pending, two
// publications on top of the first.
TEST_F(HostCapacityPublicationTest, ValuesQueuedDuringAPublicationGoOutInTheSameWorkItem) {
   DuringPublication queueMore([this] { Change([&] { return host.PutDiskStatus(D(1), 900, 110); }); });
   Sim::ClearEvents();
   Change([&] { return host.PutDiskStatus(D(1), 150, 110); });
   EXPECT_EQ(pool->RunPending(), 1u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_EQ(Sim::Events("ulkctl.hostCapacity").size(), 2u);
   EXPECT_EQ(Publications(), 3u);
   EXPECT_EQ(CapacityText(LastPublished()), "3000 1200 3300 440 30 5 7 9");
   EXPECT_EQ(CapacityText(host.StoredCapacity()), "3000 1200 3300 440 30 5 7 9");
}

TEST_F(HostCapacityPublicationTest, EachPublicationIsLoggedWithTheNodeAndTheEightValues) {
   Change([&] { return host.PutDiskStatus(D(1), 150, 110); });
   RunAll();
   // The publication made before the test carried 400, so the full text with 450 matches one line.
   EXPECT_EQ(Lines("PublishHostCapacityEntry uuid: " + QuarnUuidToText(NodeUuid()) + " 3000 450 3300 440 30 5 7 9", 6),
             1u);
   const std::vector<Sim::Event> calls = Sim::Events("ulkctl.hostCapacity");
   ASSERT_FALSE(calls.empty());
   EXPECT_EQ(calls.back().text, "UpdateHostCapacity " + QuarnUuidToText(NodeUuid()) + " " +
                                   QuarnUuidToText(ClusterUuid()) + " 3000 450 3300 440 30 5 7 9");
}

// A kernel-control exception and any other failure of the publication call end the round alike.
class FailedPublicationTest : public CapacityTrackerHostTest, public ::testing::WithParamInterface<const char*> {};

// A failed call leaves both the count and the last published values as they were, so a later
// change is measured against what the directory really holds.
TEST_P(FailedPublicationTest, TheNextCheckComparesAgainstTheLastSuccessfulPublication) {
   // The value makes one call fail; the second publication below succeeds although this setting is
   // not erased.
   Sim::SetSetting("ulkctl.UpdateHostCapacity", "1");
   Sim::SetSetting("ulkctl.UpdateHostCapacity.exception", GetParam());
   Sim::SetSetting("ulkctl.UpdateHostCapacity.message", "directory busy");
   Change([&] { return host.PutDiskStatus(D(1), 150, 110); });
   RunAll();
   const auto failures = log->Find("Failed to publish host capacity entry ");
   ASSERT_EQ(failures.size(), 1u);
   EXPECT_EQ(failures[0].level, 3);
   EXPECT_NE(failures[0].text.find("directory busy"), std::string::npos);
   EXPECT_EQ(Publications(), 1u);
   EXPECT_EQ(CapacityText(LastPublished()), kBaseCapacity);
   // 445 is within 10 % of the failed 450 but not of the published 400.
   Change([&] { return host.PutDiskStatus(D(1), 145, 110); });
   RunAll();
   EXPECT_EQ(Publications(), 2u);
   EXPECT_EQ(CapacityText(host.StoredCapacity()), "3000 445 3300 440 30 5 7 9");
   Sim::EraseSetting("ulkctl.UpdateHostCapacity.exception");
   Sim::EraseSetting("ulkctl.UpdateHostCapacity.message");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailedPublicationTest, ::testing::Values("QuarnCtlException", "SystemError"));

// The disabled status arrives while the values are being stored. The publication still counts and
// its entry stays in the directory, but it must not fill in the last published values that the
// reset has just cleared.
TEST_F(HostCapacityPublicationTest, AResetDuringAPublicationKeepsItFromCountingAsTheLastOne) {
   DuringPublication reset(
      [this] { host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_DISABLED); });
   Change([&] { return host.PutDiskStatus(D(1), 150, 110); });
   RunAll();
   EXPECT_EQ(Publications(), 2u);
   EXPECT_EQ(CapacityText(host.StoredCapacity()), "3000 450 3300 440 30 5 7 9");
   EXPECT_EQ(CapacityText(LastPublished()), "0 0 0 0 0 0 0 0");
   // With no last publication the next check is due at once.
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   RunAll();
   // Had the 450 been remembered, this check would have found no difference and published nothing.
   EXPECT_EQ(Publications(), 3u);
   EXPECT_EQ(CapacityText(LastPublished()), "3000 450 3300 440 30 5 7 9");
}

// The second change brings the totals back to those last published, which alone would need no
// publication. With the first change still queued it must replace it, or the directory would be
// left with values that no longer hold.
TEST_F(HostCapacityPublicationTest, AValueBackWithinBoundsReplacesOneStillWaiting) {
   Change([&] { return host.PutHealth(C(1), 0x10); });
   Change([&] { return host.PutHealth(C(1), 0x00); });
   RunAll();
   EXPECT_EQ(Publications(), 2u);
   EXPECT_EQ(CapacityText(host.StoredCapacity()), kBaseCapacity);
}

TEST_F(HostCapacityPublicationTest, UnreadableOptionsDecideNothingUntilTheNextCheck) {
   Sim::SetSetting("ulkctl.AdvOptGetIntegerValue", "1");
   Sim::SetSetting("ulkctl.AdvOptGetIntegerValue.message", "options busy");
   Change([&] { return host.PutDiskStatus(D(1), 150, 110); });
   RunAll();
   EXPECT_EQ(Lines("CheckAndPublishHostCapacityEntry Unable to read advanced options: options busy", 3), 1u);
   EXPECT_EQ(Publications(), 1u);
   // The options can be read again here. The total of 451 is compared with the published 400, so
   // the change missed during the failure goes out with this one.
   Change([&] { return host.PutDiskStatus(D(1), 151, 110); });
   RunAll();
   EXPECT_EQ(Publications(), 2u);
   Sim::EraseSetting("ulkctl.AdvOptGetIntegerValue.message");
}

TEST_F(HostCapacityPublicationTest, OptionsAreReadOnEveryCheck) {
   SetOption("hostCapacityUpdateThreshold", 5);
   // The total goes from 400 to 430. That is within 10 % but above the 20 that 5 % allows, so the
   // new threshold must have been read for this check.
   Change([&] { return host.PutDiskStatus(D(1), 130, 110); });
   RunAll();
   EXPECT_EQ(Publications(), 2u);
   SetOption("hostCapacityUpdateTimeout", 0);
   // A difference of 1 is within both limits; it is the timeout of 0 that makes this publication
   // due.
   Change([&] { return host.PutDiskStatus(D(1), 131, 110); });
   RunAll();
   EXPECT_EQ(Publications(), 3u);
}

// One setting of the two limits and the use of the first disk. The other disk's use stays at 300,
// so 3200 makes the total 3500, a difference of 3100 from the 400 published before.
struct LimitCase {
   const char* name;
   long long absoluteValue;
   long long threshold;
   std::uint64_t used;  // of the first disk, 100 before
   bool publishes;
};

class AbsoluteLimitTest : public CapacityTrackerHostTest, public ::testing::WithParamInterface<LimitCase> {};

// Two disks: the limit is 2 x 1024 x the option.
const LimitCase kLimitCases[] = {
   {"ADifferenceAboveTheLimitPublishes", 1, 1000, 3200, true},
   {"ADifferenceWithinTheLimitDoesNot", 1, 1000, 2100, false},
   {"ALimitOf2To32DoesNotWrapToZero", 1 << 21, 10, 101, false},
   {"ALimitAbove2To32StaysLarge", (1 << 21) + 1, 10, 101, false},
};

// With the option at 1 the limit is 2048: a difference of 3100 publishes and one of 2000 does not.
// The threshold of 1000 % allows 4000, so it decides neither case. With the option at 2^21 the
// limit is 2^32; cut to 32 bits it would be 0, and a difference of 1 would publish.
TEST_P(AbsoluteLimitTest, TheLimitIsTheDisksTimes1024TimesTheOption) {
   SetOption("hostCapacityUpdateAbsoluteValue", GetParam().absoluteValue);
   SetOption("hostCapacityUpdateThreshold", GetParam().threshold);
   Change([&] { return host.PutDiskStatus(D(1), GetParam().used, 110); });
   RunAll();
   EXPECT_EQ(Publications(), GetParam().publishes ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbsoluteLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

using SelfUuidTest = CapacityTrackerFixture;

// This fixture starts with no publication made, so the count of 1 at the end is the first. The
// failed read of the node's UUID leaves no work item behind, and the next change finds the UUID
// and publishes.
TEST_F(SelfUuidTest, WithoutTheNodeUuidNothingIsQueuedAndTheNextCheckTriesAgain) {
   const QUARNUUID cacheDevice = QuarnTest::CapacityHost::Uuid('c', 1);
   const QUARNUUID disk = QuarnTest::CapacityHost::Uuid('d', 1);
   host.PutNode(0);
   host.PutDisk(disk, cacheDevice, 1000);
   Sim::SetSetting("norvex.NORVEX_GetSelfUUID", "1");
   host.NotifyStatus(*tracker, NorvexEntryTypes::kDiskStatus, NORVEX_IS_ENABLED);
   EXPECT_EQ(Lines("CheckAndPublishHostCapacityEntry Unable to get self uuid: ", 3), 1u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   Change([&] { return host.PutDiskStatus(disk, 10); });
   RunAll();
   EXPECT_EQ(Publications(), 1u);
   EXPECT_EQ(CapacityText(host.StoredCapacity()), "1000 10 0 0 0 0 0 0");
}

} // namespace

namespace {

// Runs without a fixture because a fixture would bring an application and its pool. The log sink
// and the directory are therefore set up and taken down by hand.
TEST(HostCapacityWithoutPoolTest, AChangeWithNoPoolToPublishOnIsLoggedAndLetsNothingOut) {
   // An application left running by an earlier test would supply a pool, and the case would not
   // arise.
   ASSERT_EQ(Halvek::Service::GetApp(), nullptr);
   Halvek::Ref<Halvek::Service::CaptureLogSink> log = new Halvek::Service::CaptureLogSink();
   Halvek::Service::AddLogSink(log.GetPtr());
   QuarnTest::CapacityHost host(QuarnTest::CapacityHost::Uuid('n', 1), QuarnTest::CapacityHost::Uuid('k', 1));
   host.TakeDirectory();
   QuarnTest::CapacityHost::SetPublicationOptions(3600, 10, 1);
   {
      // The inner block destroys the tracker before the log sink is removed and the directory is
      // reset.
      QuarnCapacity::HostCapacityTracker tracker;
      host.PutNode(0);
      host.PutHealth(QuarnTest::CapacityHost::Uuid('c', 1), 0);
      host.PutHealth(QuarnTest::CapacityHost::Uuid('d', 1), 0);
      EXPECT_NO_THROW(host.Notify(
         tracker, host.PutDisk(QuarnTest::CapacityHost::Uuid('d', 1), QuarnTest::CapacityHost::Uuid('c', 1), 10)));
      EXPECT_EQ(tracker.GetHostEntry()->GetPublicationCount(), 0u);
      // The notification returns normally, and the publication that had no pool to run on shows as
      // one logged failure and a count of 0.
      EXPECT_EQ(log->Find("Failed to publish host capacity entry ").size(), 1u);
   }
   Halvek::Service::RemoveLogSink(log.GetPtr());
   Norvex::Test::Reset();
}

} // namespace
