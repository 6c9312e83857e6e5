/*
 * Exercises the queue of tagged notifications that a worker runs once RunAll drains the pool. A
 * notification whose tag is already waiting replaces the waiting one and keeps its place, and one
 * that throws is logged while the next still runs. Further tests cover the disk refresh timer, a
 * failed refresh and initialization. Call and log counts add up over a test, so later expectations
 * include earlier ones.
 */
#include "ProviderFixture.h"

#include "halvek/Clock.h"

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::ProviderFixture;

class MoskNotificationQueueTest : public ProviderFixture {};

TEST_F(MoskNotificationQueueTest, ManyRefreshesInARowGiveOneDaemonCall) {
   for (int i = 0; i < 10; ++i) {
      provider->PostAutoClaimDiskUpdate();
   }
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
   // The first of the ten posts queues the refresh and the other nine find its tag waiting: 10 - 1
   // = 9 lines, one daemon call.
   EXPECT_EQ(Lines("The notification already exists: RefreshQuarnDatastore"), 9u);
}

TEST_F(MoskNotificationQueueTest, ThrowingNotificationIsLoggedAndTheNextRuns) {
   QuarnSystemUlkProvider::QueueMoskNotification("broken", [] { throw Halvek::Exception("daemon gone"); });
   {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*provider);
      provider->PostDatastoreUpdate();
   }
   RunAll();
   EXPECT_EQ(Lines("Unexpected exception when send mosk notification! Tag: broken, E: daemon gone"), 1u);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
   // The worker ended cleanly: a later notification starts a new one.
   provider->PostAutoClaimDiskUpdate();
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 2u);
}

TEST_F(MoskNotificationQueueTest, ANewerNotificationReplacesTheWaitingOneWhole) {
   std::vector<std::string> ran;
   // Two entries are pushed so that any part of the old notification still running would show in
   // the result. The captured vector must outlive RunAll.
   QuarnSystemUlkProvider::QueueMoskNotification("quarnRuntimeInfo", [&] {
      ran.push_back("publish-old");
      ran.push_back("refresh");
   });
   QuarnSystemUlkProvider::QueueMoskNotification("quarnRuntimeInfo", [&] { ran.push_back("publish-new"); });
   RunAll();
   EXPECT_EQ(ran, (std::vector<std::string>{"publish-new"}));
   EXPECT_EQ(Lines("The notification already exists: quarnRuntimeInfo"), 1u);
}

TEST_F(MoskNotificationQueueTest, NotificationsRunOneAtATimeInQueueOrder) {
   std::vector<std::string> ran;
   QuarnSystemUlkProvider::QueueMoskNotification("a", [&] { ran.push_back("a"); });
   QuarnSystemUlkProvider::QueueMoskNotification("b", [&] { ran.push_back("b"); });
   QuarnSystemUlkProvider::QueueMoskNotification("a", [&] { ran.push_back("a2"); });
   RunAll();
   // The second a takes over the first one's place ahead of b, so a2 comes first and the old a
   // never runs.
   EXPECT_EQ(ran, (std::vector<std::string>{"a2", "b"}));
}

TEST_F(MoskNotificationQueueTest, DiskRefreshTimerIsArmedOnceAndClearedWhenItFires) {
   provider->RescheduleDiskRefresh();
   provider->RescheduleDiskRefresh();
   EXPECT_TRUE(provider->HasDiskRefreshPending());
   // The clock counts microseconds: 29 s pass without a refresh, and one more second reaches the
   // 30 s at which the timer fires.
   pool->AdvanceClock(29 * 1000000LL);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 0u);
   pool->AdvanceClock(1000000LL);
   RunAll();
   EXPECT_FALSE(provider->HasDiskRefreshPending());
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
}

TEST_F(MoskNotificationQueueTest, FailedDatastoreRefreshIsOnlyLogged) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = "busy";
   Mosk::HostDaemon::Get().FailMethod("refreshQuarnDatastore", fault.GetPtr());
   EXPECT_NO_THROW(QuarnSystemUlkProvider::RefreshQuarnDatastore());
   EXPECT_EQ(Lines("Got exception in RefreshQuarnDatastore(): "), 1u);
}

TEST_F(MoskNotificationQueueTest, InitStartsTheWorkerAndAFailedInitStaysInItsWorkItem) {
   Nerra::ScheduleProviderInit(provider);
   RunAll();
   EXPECT_EQ(Lines("Notification worker starts running"), 1u);

   UlkCtl::Quarn::SimHost::FailCall("ResetMatchInUseDiskOption", 1, "option store locked");
   Nerra::ScheduleProviderInit(provider);
   RunAll();
   EXPECT_EQ(Lines("Failed to initialize QuarnSystemUlkProvider: option store locked"), 1u);
   ASSERT_EQ(log->Find("InitQuarnSystemUlkProvider failed: ").size(), 1u);
   EXPECT_NE(log->Find("InitQuarnSystemUlkProvider failed: ")[0].text.find("option store locked"), std::string::npos);
   // The provider's own log line and the work item's both carry the error, and nothing reaches the
   // pool as an escaped exception.
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
   // The provider lock is free again.
   provider->Lock();
   provider->Unlock();
}

} // namespace
