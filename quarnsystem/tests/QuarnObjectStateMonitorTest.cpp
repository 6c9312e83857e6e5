/*
 * Drives the object monitor from directory event to published change. A watch subscribes to an
 * object's status entry, events are turned into five flags, and changes are collected and sent to
 * the host daemon in one batch when the five-second timer falls due. Tests change entries, move
 * the virtual clock with `Run`, and read back what the daemon recorded. Delivery is synchronous,
 * so an event has been handled when the call that caused it returns; the last test switches this
 * off to create a race between an old and a new watch.
 */
#include "ObjectServicesFixture.h"

#include "ObjectStatusBits.h"
#include "QuarnObjectStateMonitor.h"
#include "brask/BraskTypes.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace QuarnTest {
namespace {

using QuarnObjectStatusBits::kConfigStatusEntryType;
using QuarnObjectStatusBits::kVexoOwnerCandidateEntryType;
using Flags = std::vector<bool>;
using Published = std::vector<std::pair<std::string, Flags>>;

const QUARNUUID kCluster = Norvex::Test::UuidFromText("c1000000-0000-4000-8000-000000000001");
const QUARNUUID kOwner = Norvex::Test::UuidFromText("0a000000-0000-4000-8000-000000000001");
// The batch delay in microseconds of the pool's virtual clock: five seconds.
constexpr int64_t kBatch = 5000000;

std::string Text(const QUARNUUID& uuid) { return Norvex::Test::UuidToText(uuid); }

class QuarnObjectStateMonitorTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      monitor = QuarnObjectStateMonitor::GetInstance();
      monitor->Init();
      // Whatever `Init` queued runs here and is then cleared from the recorded calls, so that the
      // tests count just their own.
      Run();
      Mosk::HostDaemon::Get().ClearCalls();
   }

   QUARNUUID Object(uint32_t n) { return TestUuid(0x0b, n); }
   void PutState(uint32_t n, uint32_t state) {
      Norvex::Test::PutEntry(kCluster, kConfigStatusEntryType, Object(n), kOwner, StatePayload(state));
   }
   void Watch(uint32_t n) { monitor->WatchObject(kCluster, Object(n)); }
   void Unwatch(uint32_t n) { monitor->UnwatchObject(kCluster, Object(n)); }

   // Each publish the daemon was told, as (object, flags) pairs.
   std::vector<Published> Publishes() {
      // Calls on other property paths, such as the init message, are skipped. The first two flags
      // are compliant and accessible and the fourth is apd: state 0x27, which the direct query
      // reads as accessible and apd, is published as false, true, false, true, false.
      std::vector<Published> publishes;
      for (const Mosk::RecordedCall& call : Mosk::HostDaemon::Get().GetCalls("updateQuarnProperty")) {
         auto* path = dynamic_cast<Brask::Primitive<std::string>*>(call.args.at(0).GetPtr());
         if (path == nullptr || path->GetValue() != "vm.objectMonitor.objStatusChanged") {
            continue;
         }
         Published published;
         auto* list = dynamic_cast<QuarnObjectStateMonitor::ChangeList*>(call.args.at(1).GetPtr());
         // A change list of an unexpected type yields an empty publish instead of being dropped,
         // so a comparison with the expected list still fails.
         for (std::size_t i = 0; list != nullptr && i < list->GetLength(); ++i) {
            auto* flags = dynamic_cast<Brask::Array<bool>*>((*list)[i]->value.GetPtr());
            published.emplace_back((*list)[i]->key, flags ? flags->GetValues() : Flags{});
         }
         publishes.push_back(published);
      }
      return publishes;
   }

   Halvek::Ref<QuarnObjectStateMonitor> monitor;
};

TEST_F(QuarnObjectStateMonitorTest, InitSendsTheInitMessageOnItsQueue) {
   monitor->SendInitMessage();
   auto calls = Mosk::HostDaemon::Get().GetCalls("updateQuarnProperty");
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(dynamic_cast<Brask::Primitive<std::string>*>(calls[0].args.at(0).GetPtr())->GetValue(),
             "vm.objectMonitor.init");
   EXPECT_EQ(calls[0].args.at(1), nullptr);
   // The setting makes one daemon call fail. A refused init message is only logged as a warning
   // and does not throw.
   Sim::SetSetting("mosk.updateQuarnProperty", "1");
   monitor->SendInitMessage();
   EXPECT_EQ(LinesWith("Fail to send init msg to mosk: ", 4), 1u);
}

TEST_F(QuarnObjectStateMonitorTest, ChangesWithinFiveSecondsGoOutOnceWithTheLastStatus) {
   PutState(1, 0x87);
   Watch(1);
   EXPECT_EQ(LinesWith("Enabled object monitor for '" + Text(Object(1)) + "'", 6), 1u);
   // The clock stands still between these changes, so they share one batch with the status from
   // the watch. At 4,999,999 microseconds nothing is out; one more sends a single publish holding
   // 0x27, with no trace of 0x87 or 0x23.
   PutState(1, 0x23);
   PutState(1, 0x27);
   Run(kBatch - 1);
   EXPECT_TRUE(Publishes().empty());
   Run(1);
   EXPECT_EQ(Publishes(), (std::vector<Published>{{{Text(Object(1)), Flags{false, true, false, true, false}}}}));
   EXPECT_EQ(LinesWith("Published 1 changes to mosk, 1 objects are monitored", 6), 1u);
   // Fifty more seconds without an event must add nothing: the timer does not resend old changes.
   Run(10 * kBatch);
   EXPECT_EQ(Publishes().size(), 1u);
}

TEST_F(QuarnObjectStateMonitorTest, ASecondWatchPublishesAgainWithoutASecondSubscription) {
   PutState(1, 0x87);
   Watch(1);
   Run(kBatch);
   // Watching a watched object reads its status and publishes it again, even though it has not
   // changed, which lets a caller ask for a fresh report.
   Watch(1);
   Run(kBatch);
   const Published healthy = {{Text(Object(1)), Flags{true, true, false, false, false}}};
   EXPECT_EQ(Publishes(), (std::vector<Published>{healthy, healthy}));
   EXPECT_EQ(Norvex::Test::Subscriptions().size(), 1u);
}

TEST_F(QuarnObjectStateMonitorTest, DerivationOfTheEventsStatus) {
   PutState(1, 0x87);
   PutState(2, 0x7);
   Norvex::Test::PutEntry(kCluster, kConfigStatusEntryType, Object(3), kOwner, StatePayload(0x7), false);
   Norvex::Test::PutEntry(kCluster, kConfigStatusEntryType, Object(4), kOwner, "garbage");
   // Object 5 has no entry, so its watch alone must report it as gone. Object 2 is healthy when
   // watched and removed before the batch, so just its last status counts.
   for (uint32_t n = 1; n <= 5; ++n) {
      Watch(n);
   }
   Norvex::Test::RemoveEntry(kCluster, kConfigStatusEntryType, Object(2), kOwner);
   Run(kBatch);
   // An unhealthy owner and an unreadable payload set apd here, whereas the direct query leaves
   // all its flags false for the same entries.
   const Flags apdOnly{false, false, false, true, false};
   const Flags gone{false, false, true, true, true};
   EXPECT_EQ(Publishes(), (std::vector<Published>{{{Text(Object(1)), Flags{true, true, false, false, false}},
                                                   {Text(Object(2)), gone},
                                                   {Text(Object(3)), apdOnly},
                                                   {Text(Object(4)), apdOnly},
                                                   {Text(Object(5)), gone}}}));
   EXPECT_EQ(LinesWith("ObjectMonitor: Owner is unhealthy for '" + Text(Object(3)) + "'", 4), 1u);
   EXPECT_EQ(LinesWith("ObjectMonitor: Failed to unmarshal policy state for '" + Text(Object(4)) + "'", 4), 1u);
   EXPECT_EQ(LinesWith("ObjectMonitor: Failed to find CONFIG entry for '" + Text(Object(5)) + "': Not found", 4), 1u);
}

TEST_F(QuarnObjectStateMonitorTest, AnOwnerTransferIgnoresTheEventAndALookupFailureReadsAsApd) {
   PutState(1, 0x87);
   Watch(1);
   Run(kBatch);
   // While an owner candidate exists, a removed status entry is taken for a handover, not a
   // deletion, so the count of publishes stays at one.
   Norvex::Test::PutEntry(kCluster, kVexoOwnerCandidateEntryType, Object(1), kOwner, "");
   Norvex::Test::RemoveEntry(kCluster, kConfigStatusEntryType, Object(1), kOwner);
   Run(kBatch);
   EXPECT_EQ(Publishes().size(), 1u);
   EXPECT_EQ(LinesWith("Owner transfer is in progress for '" + Text(Object(1)) + "', ignore object status update", 5),
             1u);
   Norvex::Test::RemoveEntry(kCluster, kVexoOwnerCandidateEntryType, Object(1), kOwner);
   // The event below carries a healthy 0x87, yet apd is published: the handler looks the entry up
   // itself, and a failed lookup decides the result.
   Sim::SetSetting("norvex.NORVEX_FindFullEntryByQueryForCluster", "1");
   Sim::SetSetting("norvex.NORVEX_FindFullEntryByQueryForCluster.status", std::to_string(NORVEX_TIMEOUT));
   PutState(1, 0x87);
   Run(kBatch);
   ASSERT_EQ(Publishes().size(), 2u);
   EXPECT_EQ(Publishes()[1], (Published{{Text(Object(1)), Flags{false, false, false, true, false}}}));
}

TEST_F(QuarnObjectStateMonitorTest, ARefusedBatchGoesOutWithTheNext) {
   PutState(1, 0x87);
   PutState(2, 0x87);
   Watch(1);
   Sim::SetSetting("mosk.updateQuarnProperty", "1");
   Run(kBatch);
   EXPECT_EQ(LinesWith("Failed to publish object status changes: ", 3), 1u);
   Watch(2);
   // Replaces the status of object 1 that the daemon refused. The next batch carries 0x1 for
   // object 1 together with object 2, not the refused 0x87 first.
   PutState(1, 0x1);
   Run(kBatch);
   // The daemon records the refused call too; the newer status of object 1 replaces the refused one.
   EXPECT_EQ(Publishes(), (std::vector<Published>{{{Text(Object(1)), Flags{true, true, false, false, false}}},
                                                  {{Text(Object(1)), Flags{false, false, false, false, false}},
                                                   {Text(Object(2)), Flags{true, true, false, false, false}}}}));
}

TEST_F(QuarnObjectStateMonitorTest, TheHookRunsAfterEachPublish) {
   int calls = 0;
   std::size_t changes = 0;
   // The hook captures locals by reference and the monitor outlives the test, so it has to be
   // removed before the test returns.
   monitor->SetStatusChangeHook([&](QuarnObjectStateMonitor::ChangeList* list) {
      ++calls;
      changes += list->GetLength();
   });
   PutState(1, 0x87);
   Watch(1);
   Run(kBatch);
   PutState(1, 0x1);
   Run(kBatch);
   EXPECT_EQ(calls, 2);
   EXPECT_EQ(changes, 2u);
   // A refused publish must not reach the hook, so the count stays at two.
   Sim::SetSetting("mosk.updateQuarnProperty", "1");
   PutState(1, 0x7);
   Run(kBatch);
   EXPECT_EQ(calls, 2);
   monitor->SetStatusChangeHook(nullptr);
}

TEST_F(QuarnObjectStateMonitorTest, ARefusedSubscriptionRemovesTheRecord) {
   // Only the first subscription is refused. Had its record stayed, the second watch would find
   // the object already watched and never subscribe.
   Sim::SetSetting("norvex.NORVEX_SubscribeForCluster", "1");
   Watch(1);
   EXPECT_EQ(monitor->GetWatchedCount(), 0u);
   EXPECT_EQ(LinesWith("Failed to watch object '" + Text(Object(1)) + "': ", 3), 1u);
   Watch(1);
   EXPECT_EQ(monitor->GetWatchedCount(), 1u);
}

TEST_F(QuarnObjectStateMonitorTest, AnUnwatchEndsTheSubscriptionInTheClusterOfTheWatch) {
   const QUARNUUID noCluster{};
   const QUARNUUID otherCluster = Norvex::Test::UuidFromText("c2000000-0000-4000-8000-000000000002");
   // The unwatch names a cluster other than that of the watch, yet the subscription must end. The
   // record therefore has to remember the cluster it was subscribed in.
   for (const QUARNUUID& unwatchCluster : {noCluster, otherCluster}) {
      SCOPED_TRACE(Text(unwatchCluster));
      Mosk::HostDaemon::Get().ClearCalls();
      PutState(1, 0x87);
      Watch(1);
      Run(kBatch);
      monitor->UnwatchObject(unwatchCluster, Object(1));
      EXPECT_TRUE(Norvex::Test::Subscriptions().empty());
      EXPECT_EQ(monitor->GetWatchedCount(), 0u);
      // After the unwatch this removal has no listener, so the round still shows just the healthy
      // publish from before.
      Norvex::Test::RemoveEntry(kCluster, kConfigStatusEntryType, Object(1), kOwner);
      Run(kBatch);
      EXPECT_EQ(Publishes(), (std::vector<Published>{{{Text(Object(1)), Flags{true, true, false, false, false}}}}));
      Watch(1);
      EXPECT_EQ(Norvex::Test::Subscriptions().size(), 1u);
      // Leaves nothing watched, so that the next round begins with a new subscription.
      Unwatch(1);
   }
}

// Holds the directory thread inside a callback until released, so that later events queue.
class DirectoryGate {
public:
   // Blocks on a successful delivery alone; other statuses return at once, so they cannot stall
   // the directory thread.
   static int Callback(void* self, const NORVEX_EntryHeader*, uint32_t, NORVEX_Status status) {
      auto* gate = static_cast<DirectoryGate*>(self);
      if (status == NORVEX_OK) {
         std::unique_lock<std::mutex> lock(gate->_mutex);
         gate->_held = true;
         gate->_changed.notify_all();
         // Waiting releases the mutex, which lets `WaitHeld` and `Open` take it. The condition is
         // checked again on each wake-up, so a stray one does not let the thread through.
         gate->_changed.wait(lock, [gate] { return gate->_open; });
      }
      return 0;
   }
   void WaitHeld() {
      std::unique_lock<std::mutex> lock(_mutex);
      _changed.wait(lock, [this] { return _held; });
   }
   // The gate stays open for good, so later deliveries pass without waiting.
   void Open() {
      std::lock_guard<std::mutex> lock(_mutex);
      _open = true;
      _changed.notify_all();
   }

private:
   // Guards both flags, which the test thread and the directory thread share.
   std::mutex _mutex;
   std::condition_variable _changed;
   bool _held = false;
   bool _open = false;
};

TEST_F(QuarnObjectStateMonitorTest, ALateDisableFreesTheOldRecordAndKeepsTheNewWatch) {
   // With synchronous delivery the gate would block the test thread itself, and nobody could open
   // it.
   Norvex::Test::SetSynchronousDelivery(false);
   PutState(1, 0x87);
   Watch(1);
   // The first watch's deliveries must be finished before the gate closes, so that just the
   // unwatch and the second watch queue behind it.
   Norvex::Test::WaitForDeliveries();
   DirectoryGate gate;
   NORVEX_Query gateQuery{};
   gateQuery.type = 99;
   gateQuery.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID;
   ASSERT_EQ(NORVEX_Subscribe(&gateQuery, DirectoryGate::Callback, &gate), NORVEX_OK);
   Norvex::Test::PutEntry(QUARNUUID{}, 99, Object(9), kOwner, "");
   gate.WaitHeld();
   // Both calls are made while the directory thread is held, so the old record's closing event
   // arrives after the new record exists. It must free the old record and leave the new one: the
   // count ends at 1, not 0.
   Unwatch(1);
   Watch(1);
   gate.Open();
   Norvex::Test::WaitForDeliveries();
   EXPECT_EQ(monitor->GetWatchedCount(), 1u);
   EXPECT_EQ(LinesWith("Disabled object monitor for '" + Text(Object(1)) + "', watched: false, watchedCnt: 0", 6), 1u);
   // Sends what the race left pending, so that the publish checked below comes from the third
   // watch alone.
   Run(kBatch);
   Mosk::HostDaemon::Get().ClearCalls();
   Watch(1);  // the new record is subscribed: its status goes out again
   Run(kBatch);
   EXPECT_EQ(Publishes(), (std::vector<Published>{{{Text(Object(1)), Flags{true, true, false, false, false}}}}));
   // The directory holds a pointer to the gate on this stack. The subscription is ended and
   // remaining deliveries awaited before the gate goes out of scope.
   NORVEX_Unsubscribe(&gateQuery, DirectoryGate::Callback, &gate);
   Norvex::Test::WaitForDeliveries();
}

} // namespace
} // namespace QuarnTest
