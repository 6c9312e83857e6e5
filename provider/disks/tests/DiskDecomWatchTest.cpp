/*
 * Stores decommission entries in the simulated directory, calls the provider's subscription
 * callback by hand and steps the pool's clock, to see when the watch deletes an entry, when it
 * arms its next check and when it ends. Callback() queues the first check, which RunAll() runs; a
 * later check needs the clock moved by one tick first. The watch's counters are reached without a
 * provider object, so they could carry over from one test to the next, and the fixture clears them
 * on both sides of a test. The last test turns to the inactivity timer, which the callback's
 * status re-arms or cancels.
 */
#include "DecomEntries.h"

#include "ulkstatus/UlkReturnStatus.h"

#include <vector>

namespace {

using P = Nerra::QuarnSystemUlkProvider;
using QuarnTest::DecomRecord;
using QuarnTest::DiskUuid;
using QuarnTest::PutDiskDecomEntry;

// Ten seconds in microseconds, the time between two checks of the watch and the step by which its
// counters grow.
constexpr std::int64_t kTickUs = 10000000;
constexpr std::uint32_t kFailed = 5;
constexpr std::uint32_t kCleanup = 10;
constexpr std::uint32_t kRemovalMayGoOn = 0x0bad0032;

class DiskDecomWatchTest : public QuarnTest::DecomFixture {
protected:
   // The watch is stopped before the counters are cleared, so that a check still armed cannot add
   // to them afterwards.
   void SetUp() override {
      DecomFixture::SetUp();
      provider->StopDiskDecomWatch();
      P::ResetDiskDecomWatchCounters();
   }
   // Comes before the base class's part because it still calls the provider.
   void TearDown() override {
      provider->StopDiskDecomWatch();
      P::ResetDiskDecomWatchCounters();
      DecomFixture::TearDown();
   }

   // The subscription's callback, with the disk's header or without one.
   void Callback(std::int32_t status, bool withHeader = false) {
      NORVEX_EntryHeader header;
      std::memset(&header, 0, sizeof header);
      header.uuid = DiskUuid(7);
      header.owner = QUARN_UUID_SELF;
      header.type = QuarnTest::kDiskDecomStateType;
      // Without a header, the state the watch acts on can only come from the entry that PutState()
      // stored.
      P::NORVEXDiskDecommEntryUpdate(provider.GetPtr(), withHeader ? &header : nullptr, 0,
                                     static_cast<NORVEX_Status>(status));
   }

   static void PutState(std::uint32_t state, std::uint32_t errorCode = 0) {
      NorvexDecomStateEntry record = DecomRecord(state);
      record.errorCode = errorCode;
      PutDiskDecomEntry(DiskUuid(7), record);
   }

   static bool HasDiskEntry() {
      for (const auto& entry : Norvex::Test::Entries()) {
         if ((entry.header.type & NORVEX_ENTRY_TYPE_MASK) == QuarnTest::kDiskDecomStateType) {
            return true;
         }
      }
      return false;
   }

   // Counts events that begin with the call's name; rfind() from position 0 is a prefix test, so
   // the name further inside a text does not count.
   static std::size_t Deletes() {
      std::size_t count = 0;
      for (const Sim::Event& event : Sim::Events("ulkctl.util")) {
         count += event.text.rfind("DeleteDiskDecomEntry ", 0) == 0 ? 1 : 0;
      }
      return count;
   }
};

// One stretch of a row: the entry is rewritten with this state and error code before each of
// `times` checks.
struct WatchStep {
   std::uint32_t state;
   std::uint32_t errorCode;
   int times;
};

// The seconds and the flag are the watch's counters after the row's last check; a delete leaves
// them all cleared.
struct WatchRow {
   const char* name;
   std::vector<WatchStep> steps;
   int deletedAtTick;  // from 1; 0: never
   std::uint32_t cleanupSeconds;
   std::uint32_t failedSeconds;
   bool cleanupSeen;
};

// A check deletes on the seconds counted before it: 13 failed checks count 130 s and keep the
// entry, and the 14th finds 130 and deletes. Cleanup gets 610 s, so the 62nd check deletes. A
// failed entry goes at once if its error code lets the removal go on or if cleanup was seen
// before; a running state in between clears both the seconds and that memory.
TEST_F(DiskDecomWatchTest, FailedAndCleanupEntriesAreDeletedByTheirRules) {
   const std::vector<WatchRow> rows = {
      {"failed, removal may go on", {{kFailed, kRemovalMayGoOn, 1}}, 1, 0, 0, false},
      {"cleanup then failed", {{kCleanup, 0, 1}, {kFailed, 0, 1}}, 2, 0, 0, false},
      {"failed 13 ticks", {{kFailed, 0, 13}}, 0, 0, 130, false},
      {"failed 14 ticks", {{kFailed, 0, 14}}, 14, 0, 0, false},
      {"cleanup 61 ticks", {{kCleanup, 0, 61}}, 0, 610, 0, true},
      {"cleanup 62 ticks", {{kCleanup, 0, 62}}, 62, 0, 0, false},
      {"failed, then running resets", {{kFailed, 0, 5}, {3, 0, 1}}, 0, 0, 0, false},
      {"cleanup, then running resets", {{kCleanup, 0, 5}, {3, 0, 1}, {kFailed, 0, 1}}, 0, 0, 10, false},
      {"running only", {{3, 0, 20}}, 0, 0, 0, false},
   };
   for (const WatchRow& row : rows) {
      SCOPED_TRACE(row.name);
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      provider->StopDiskDecomWatch();
      P::ResetDiskDecomWatchCounters();
      Sim::ClearEvents();
      PutState(row.steps.front().state, row.steps.front().errorCode);
      // The watch starts on this status as well as on the 0 that other tests pass.
      Callback(0x0bad002f);
      int tick = 0;
      int deletedAt = 0;
      for (const WatchStep& step : row.steps) {
         // Stops at the delete, since another PutState() would bring the entry back.
         for (int i = 0; i < step.times && deletedAt == 0; ++i) {
            PutState(step.state, step.errorCode);
            // The callback has queued the first check already, so it runs without moving the
            // clock; `tick` then counts from 1, as deletedAtTick does.
            if (tick++ == 0) {
               RunAll();
            } else {
               pool->AdvanceClock(kTickUs);
               RunAll();
            }
            if (!HasDiskEntry()) {
               deletedAt = tick;
            }
         }
      }
      EXPECT_EQ(deletedAt, row.deletedAtTick);
      EXPECT_EQ(Deletes(), row.deletedAtTick != 0 ? 1u : 0u);
      // Start values that no row expects for the seconds, so a counter left unwritten shows up.
      std::uint32_t cleanup = 99;
      std::uint32_t failed = 99;
      bool seen = true;
      P::GetDiskDecomWatchCounters(cleanup, failed, seen);
      EXPECT_EQ(cleanup, row.cleanupSeconds);
      EXPECT_EQ(failed, row.failedSeconds);
      EXPECT_EQ(seen, row.cleanupSeen);
      // A deleted entry ends the watch; otherwise the next tick is armed.
      EXPECT_EQ(pool->GetNextTimerDelay() >= 0, row.deletedAtTick == 0);
   }
}

TEST_F(DiskDecomWatchTest, TheLongFailedAndCleanupLinesTellTheCountedSeconds) {
   PutState(kFailed);
   Callback(0);
   RunAll();
   // The first check ran above; these 13 make it 14, and the last one finds 130 s counted.
   for (int i = 1; i < 14; ++i) {
      pool->AdvanceClock(kTickUs);
      RunAll();
   }
   EXPECT_EQ(Lines("Disk decom state is in FAILED for 130 seconds. Deleting long existing NORVEX disk decom entry"), 1u);
}

TEST_F(DiskDecomWatchTest, OneWatchRunsAtATimeAndEndsWithTheEntry) {
   PutState(3);
   Callback(0);
   Callback(0);
   // Two callbacks have queued a single check.
   EXPECT_EQ(pool->RunPending(), 1u);
   EXPECT_EQ(pool->GetNextTimerDelay(), kTickUs);
   EXPECT_EQ(Lines("Querying NORVEX disk decom entry"), 1u);
   ASSERT_TRUE(Norvex::Test::RemoveLocalEntry(QuarnTest::kDiskDecomStateType, DiskUuid(7), QUARN_UUID_SELF));
   // The armed check finds no entry and arms no further one; a negative delay means that no timer
   // is left.
   pool->AdvanceClock(kTickUs);
   RunAll();
   EXPECT_LT(pool->GetNextTimerDelay(), 0);
   // The next entry written starts it again.
   PutState(kFailed, kRemovalMayGoOn);
   Callback(0);
   RunAll();
   EXPECT_FALSE(HasDiskEntry());
}

TEST_F(DiskDecomWatchTest, AFailedDeleteEndsTheWatchAndALaterCallbackStartsItAgain) {
   PutState(kFailed, kRemovalMayGoOn);
   // One delete fails; the one after the second callback goes through without the setting being
   // changed.
   Sim::SetSetting("ulkctl.DeleteDiskDecomEntry", "1");
   Callback(0);
   RunAll();
   EXPECT_TRUE(HasDiskEntry());
   EXPECT_LT(pool->GetNextTimerDelay(), 0);
   Callback(0);
   RunAll();
   EXPECT_FALSE(HasDiskEntry());
}

TEST_F(DiskDecomWatchTest, OnceTheExitBeganAStaleEntryIsLeftAndTheWatchEnds) {
   PutState(kFailed, kRemovalMayGoOn);
   Callback(0);
   // The check is already queued when the exit begins, so it is the check itself that has to
   // notice the exit.
   provider->EndWaitsForExit();
   RunAll();
   EXPECT_TRUE(HasDiskEntry());
   EXPECT_EQ(Deletes(), 0u);
   EXPECT_EQ(Lines("The service is stopping; the disk decommission entry of"), 1u);
   EXPECT_LT(pool->GetNextTimerDelay(), 0);
}

TEST_F(DiskDecomWatchTest, TheInactivityTimerFollowsTheCallbacksStatus) {
   struct Row {
      std::int32_t status;
      bool armed;
   };
   const std::vector<Row> rows = {
      {0, true}, {ULK_IS_ENABLED, true}, {ULK_EOVERFLOW, true}, {ULK_NOT_FOUND, false}, {ULK_IS_DISABLED, false},
   };
   for (const Row& row : rows) {
      SCOPED_TRACE(row.status);
      // With the watch stopped, the next timer's delay is that of the inactivity timer.
      provider->StopDiskDecomWatch();
      provider->RescheduleDiskDecomAbortTimer(0);
      // Uses up 1000 of the 1800 s: a timer left as it was would show 800 s, a re-armed one shows
      // 1800 s again.
      pool->AdvanceClock(1000000000);
      provider->RescheduleDiskDecomAbortTimer(row.status);
      // Re-armed: the full 1800 s from now; cancelled: nothing left.
      EXPECT_EQ(pool->GetNextTimerDelay(), row.armed ? 1800000000 : -1);
   }
   provider->RescheduleDiskDecomAbortTimer(0);
   provider->RescheduleDiskDecomAbortTimer(ULK_EXISTS);
   EXPECT_EQ(pool->GetNextTimerDelay(), 1800000000);
}

} // namespace
