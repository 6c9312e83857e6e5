/*
 * Runs the provider's disk decommission code against a simulated directory: statuses turned into
 * faults, cancel and abort requests, retries of refused writes, and an exit that arrives during a
 * write. A write blocks its caller until the answer comes, while its retry is a timer on the
 * virtual clock, so tests with a retry put the writer on a thread of its own and move the clock
 * from the test's thread. A NORVEXContext marks the write as pending and hands the answer's status
 * to the waiting writer. Settings script how many writes are refused; stored entries are then
 * counted through Writes() and refusals through the "norvex" events.
 */
#include "BoundedWait.h"
#include "DecomEntries.h"

#include "halvek/Clock.h"
#include "ostra/cluster-services.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

using QuarnTest::DecodeDecomRecord;
using QuarnTest::DecomRecord;
using QuarnTest::DiskEntryWrites;
using QuarnTest::DiskUuid;
using QuarnTest::PutDiskDecomEntry;
using QuarnTest::AffectedObjects;

constexpr std::int32_t kAlreadyExists = 0x0bad0005;
// What a context answers when an operation is already pending on it.
constexpr std::int32_t kAlreadyInProgress = 0x0bad00da;

class DiskDecommissionTest : public QuarnTest::DecomFixture {
protected:
   // Runs `write` on a thread of its own while this thread, which drives the virtual clock,
   // moves the clock to each armed timer until the write has returned.
   std::int32_t WriteWhileDriving(const std::function<std::int32_t()>& write) {
      // `status` needs no lock of its own: it is written before `done` is set and read after the
      // join.
      std::atomic<bool> done{false};
      std::int32_t status = -1;
      std::thread writer([&] {
         status = write();
         done = true;
      });
      while (!done) {
         const std::int64_t delay = pool->GetNextTimerDelay();
         if (delay >= 0) {
            // Moves exactly to the next timer, so the virtual time that passes is the sum of the
            // retry delays and can be checked to the microsecond.
            pool->AdvanceClock(delay);
         } else {
            // No retry is armed yet, or the write is about to return; the writer needs time to
            // run.
            std::this_thread::yield();
         }
      }
      writer.join();
      return status;
   }

   // Starts a direct write of disk `disk`'s decommission entry on `context`, on a thread of its
   // own, whose first answer is "Already exists"; returns once the write's retry is armed.
   std::thread StartRetriedWrite(Nerra::NORVEXContext* context, int disk, std::int32_t& status) {
      // Set before the writer starts, because its very first write has to meet the refusal.
      Sim::SetSetting("norvex.write", "1");
      Sim::SetSetting("norvex.write.status", "0x0bad0005");
      std::thread writer = StartWrite(context, disk, status);
      // An armed timer shows that the refusal has arrived and that the context is still pending.
      while (pool->GetNextTimerDelay() < 0) {
         std::this_thread::yield();
      }
      return writer;
   }

   // A direct write of disk `disk`'s decommission entry on `context`, on a thread of its own.
   std::thread StartWrite(Nerra::NORVEXContext* context, int disk, std::int32_t& status) {
      // 64-bit words keep the header aligned, and zeroing them clears whatever is not set below.
      // The buffer is a member because the writer's thread uses it after this function has
      // returned; a second call reuses it, so the earlier writer must be joined first.
      _entryWords.assign(16, 0);
      auto* entry = reinterpret_cast<NORVEX_EntryHeader*>(_entryWords.data());
      entry->uuid = DiskUuid(disk);
      entry->owner = QUARN_UUID_SELF;
      entry->type = QuarnTest::kDiskDecomStateType;
      // The thread holds a plain pointer to the context and a reference to `status`; the caller
      // keeps both alive until it has joined the thread.
      return std::thread([this, entry, context, &status] {
         status = provider->NORVEXUpdateEntry(entry, &Nerra::QuarnSystemUlkProvider::NORVEXDecomEntryUpdated, context);
      });
   }

   // Puts the exit between a write's check of the exit and its start: the directory call's hook
   // starts the exit and lets the write go on once the exit has returned or waits for it.
   // Answers how many entries were stored after the exit returned.
   std::size_t WritesAfterAnExitDuring(const std::function<void()>& write) {
      std::atomic<std::size_t> writesAtExit{0};
      std::atomic<bool> exitDone{false};
      std::thread exit;
      Norvex::Test::SetCallHook([&](const std::string& call) {
         // Lets other directory calls through and starts the exit once, at the first update; later
         // updates pass untouched.
         if (call != "NORVEX_UpdateEntry" || exit.joinable()) {
            return;
         }
         // The exit needs its own thread, as it may wait for the very write that is standing in
         // this hook.
         exit = std::thread([&] {
            provider->EndWaitsForExit();
            // Counted right after the exit returned and before `exitDone` lets the hook go on, so
            // a write stored later is not included.
            writesAtExit = Norvex::Test::Writes().size();
            exitDone = true;
         });
         // Ends in either case: the exit came back without waiting, or it logged that it waits for
         // the write. Waiting for its return alone would hold up the write that the exit needs.
         QuarnTest::WaitBounded(
            [&] { return exitDone.load() || Lines("writes being started before the waits end") > 0; });
      });
      write();
      // The hook refers to locals of this function, so it is taken out before they go.
      Norvex::Test::SetCallHook({});
      EXPECT_TRUE(exit.joinable()) << "the exit never came";
      if (exit.joinable()) {
         // After the join `writesAtExit` has its final value.
         exit.join();
      }
      // If the exit waited for the write, it counted 1 of 1 and the answer is 0; had it returned
      // early, it would have counted 0 and the answer would be 1.
      return Norvex::Test::Writes().size() - writesAtExit;
   }

   // The entry StartWrite() filled last, for sending the same one again.
   NORVEX_EntryHeader* WrittenEntry() { return reinterpret_cast<NORVEX_EntryHeader*>(_entryWords.data()); }

private:
   std::vector<std::uint64_t> _entryWords;
};

struct FaultRow {
   std::int32_t status;
   const char* type;
   const char* key;
};

// Each row starts with an empty fault and checks both its class and its message key, since several
// statuses share a class and differ in the key alone.
TEST_F(DiskDecommissionTest, MakeDecomFaultMapsEveryStatus) {
   const FaultRow rows[] = {
      {0x0bad0004, "QuarnFault", "ostra.mosk.quarnDecommissioning.concurrentDecom"},
      {0x0bad00da, "QuarnFault", "ostra.mosk.quarnDecommissioning.concurrentDecom"},
      {0x0bad000a, "QuarnFault", "ostra.mosk.quarnDecommissioning.networkPartitionError"},
      {0x0bad0017, "QuarnFault", "ostra.mosk.quarnDecommissioning.noResources"},
      {0x0bad005a, "QuarnFault", "ostra.mosk.quarnDecommissioning.objectInaccessible"},
      {0x0bad00e0, "RequestCanceled", "ostra.mosk.quarnDecommissioning.canceledAborted"},
      {0x0bad0001, "QuarnFault", "ostra.mosk.quarnDecommissioning.generalError"},
      {0x0bad0003, "QuarnFault", "ostra.mosk.quarnDecommissioning.generalError"},
   };
   for (const FaultRow& row : rows) {
      Halvek::Ref<Brask::MethodFault> fault;
      Nerra::QuarnSystemUlkProvider::MakeDecomFault(row.status, fault);
      ASSERT_TRUE(fault) << std::hex << row.status;
      // A row's type is either "QuarnFault" or is taken as RequestCanceled.
      const bool typeMatches = std::string(row.type) == "QuarnFault"
                                  ? dynamic_cast<Ostra::Fault::QuarnFault*>(fault.GetPtr()) != nullptr
                                  : dynamic_cast<Brask::Fault::RequestCanceled*>(fault.GetPtr()) != nullptr;
      EXPECT_TRUE(typeMatches) << std::hex << row.status;
      // Stops the test here if there is no message, because the next line reads the first one.
      ASSERT_EQ(fault->GetFaultMessage()->GetLength(), 1u) << std::hex << row.status;
      EXPECT_EQ(fault->GetFaultMessage()->GetValues()[0]->key, row.key) << std::hex << row.status;
   }
}

// The bad parameter comes as a SystemError with the InvalidArgument nested as its cause, so a
// caller that looks at the outer class alone does not see it.
TEST_F(DiskDecommissionTest, MakeDecomFaultGivesABadParameterItsCauseAndLeavesSuccessAlone) {
   Halvek::Ref<Brask::MethodFault> fault;
   Nerra::QuarnSystemUlkProvider::MakeDecomFault(0x0bad0007, fault);
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, "Bad parameter");
   EXPECT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(error->faultCause.GetPtr()), nullptr);

   // Starts from a fault that is already set, so both overwriting and clearing it would be
   // noticed.
   Halvek::Ref<Brask::MethodFault> untouched = new Brask::Fault::NotSupported();
   Nerra::QuarnSystemUlkProvider::MakeDecomFault(0, untouched);
   EXPECT_NE(dynamic_cast<Brask::Fault::NotSupported*>(untouched.GetPtr()), nullptr);
}

// `written` is the state the cancel leaves in the entry: 9 is the request, 0 a reset.
struct CancelRow {
   const char* maxDiskVersion;
   const char* switch18;
   std::uint32_t written;
};

// Version 7 with the switch on writes state 9; version 6, or version 7 with the switch off, writes
// 0. The entry is rewritten in either case, and its job type and progress are kept.
TEST_F(DiskDecommissionTest, CancelRequestNeedsANewEnoughClusterAndTheSwitch) {
   const CancelRow rows[] = {{"7", "1", 9}, {"6", "1", 0}, {"7", "0", 0}, {"", "1", 0}};
   for (const CancelRow& row : rows) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      Sim::SetSetting("ulkctl.maxDiskVersionInCluster", row.maxDiskVersion);
      Sim::SetSetting("ulkctl.feature.18", row.switch18);
      NorvexDecomStateEntry running = DecomRecord(3);
      running.decomJobType = 2;
      running.progress = 40;
      running.majorVersion = 7;
      PutDiskDecomEntry(DiskUuid(1), running);

      provider->CancelDiskDecom();

      const auto writes = DiskEntryWrites();
      // Exactly one write, so that the checks below look at the cancel's own record.
      ASSERT_EQ(writes.size(), 1u) << row.maxDiskVersion << "/" << row.switch18;
      EXPECT_EQ(Norvex::Test::UuidToText(writes[0].header.uuid), Norvex::Test::UuidToText(DiskUuid(1)));
      // The host's own name, as the directory resolves the local-node UUID.
      const std::string owner = Norvex::Test::UuidToText(writes[0].header.owner);
      EXPECT_TRUE(owner == Norvex::Test::UuidToText(Norvex::Test::GetSelfUuid()) ||
                  owner == Norvex::Test::UuidToText(QUARN_UUID_SELF))
         << owner;
      const NorvexDecomStateEntry written = DecodeDecomRecord(writes[0].payload);
      EXPECT_EQ(written.decomState, row.written) << row.maxDiskVersion << "/" << row.switch18;
      // The object manager's job travels along.
      EXPECT_EQ(written.decomJobType, 2u);
      EXPECT_EQ(written.progress, 40u);
   }
}

// The list of affected objects makes the record larger than a plain one; the count of 40 shows
// that the cancel passes it on rather than only the fixed fields.
TEST_F(DiskDecommissionTest, ACancelRequestCarriesTheAffectedObjectsAlong) {
   Sim::SetSetting("ulkctl.maxDiskVersionInCluster", "7");
   Sim::SetSetting("ulkctl.feature.18", "1");
   AffectedObjects running(4, 40);
   PutDiskDecomEntry(DiskUuid(8), running.record);

   provider->CancelDiskDecom();

   const auto writes = DiskEntryWrites();
   ASSERT_EQ(writes.size(), 1u);
   const NorvexDecomStateEntry written = DecodeDecomRecord(writes[0].payload);
   EXPECT_EQ(written.decomState, 9u);
   EXPECT_EQ(written.affObjList.count, 40u);
}

TEST_F(DiskDecommissionTest, AnEntryThatGrowsBetweenItsTwoReadsIsReadAgainInFull) {
   PutDiskDecomEntry(DiskUuid(8), DecomRecord(4));
   AffectedObjects grown(3, 40);
   auto reads = std::make_shared<int>(0);
   // The larger record is put in place as the second NORVEX_FindEntry comes in, after the first
   // has seen the small one.
   Norvex::Test::SetCallHook([&grown, reads](const std::string& call) {
      if (call == "NORVEX_FindEntry" && ++*reads == 2) {
         PutDiskDecomEntry(DiskUuid(8), grown.record);
      }
   });
   QUARNUUID disk;
   EXPECT_TRUE(provider->NORVEXGetDiskDecomEntry(disk));
   // The hook refers to `grown`, so it is removed while that still exists.
   Norvex::Test::SetCallHook(Norvex::Test::CallHook());
   EXPECT_EQ(disk.bytes[15], 8);
   // The first read sees the small record, the second meets the grown one, and the third fetches
   // it in full.
   EXPECT_EQ(*reads, 3);
   EXPECT_EQ(Lines("Failed to get decommission state entry"), 0u);
}

TEST_F(DiskDecommissionTest, AbortWithoutAnEntryOnlyLogs) {
   provider->DiskDecomAbortHandler();
   EXPECT_TRUE(DiskEntryWrites().empty());
   EXPECT_EQ(Lines("No disk decommission operation found.  Skipping NORVEX abort handler"), 1u);
}

// States 5 and 6 answer false yet still fill in the disk, so a filled UUID does not mean that
// there is something to abort; the return value decides.
TEST_F(DiskDecommissionTest, FailedOrDecommissionedEntriesAreNotAborted) {
   for (std::uint32_t state : {5u, 6u}) {
      Norvex::Test::Reset();
      PutDiskDecomEntry(DiskUuid(2), DecomRecord(state));
      QUARNUUID disk;
      EXPECT_FALSE(provider->NORVEXGetDiskDecomEntry(disk)) << state;
      EXPECT_EQ(disk.bytes[15], 2) << state;
   }
   Norvex::Test::Reset();
   PutDiskDecomEntry(DiskUuid(3), DecomRecord(4));
   QUARNUUID disk;
   EXPECT_TRUE(provider->NORVEXGetDiskDecomEntry(disk));
   EXPECT_EQ(disk.bytes[15], 3);
}

// With no entry to copy from, the write still happens and carries a record whose state and job
// type are 0.
TEST_F(DiskDecommissionTest, AnUnknownDiskIsResetWithAZeroRecord) {
   EXPECT_EQ(provider->UpdateDiskDecomEntry(DiskUuid(4)), 0);
   const auto writes = DiskEntryWrites();
   ASSERT_EQ(writes.size(), 1u);
   EXPECT_EQ(writes[0].header.uuid.bytes[15], 4);
   const NorvexDecomStateEntry written = DecodeDecomRecord(writes[0].payload);
   EXPECT_EQ(written.decomState, 0u);
   EXPECT_EQ(written.decomJobType, 0u);
}

TEST_F(DiskDecommissionTest, AlreadyExistsIsRetriedTenTimesThreeSecondsApart) {
   struct Row {
      int answers;
      std::int32_t status;
      std::size_t stored;
   };
   // Eleven refusals use up the first write and all ten retries, so "Already exists" comes back
   // and nothing is stored. With ten, the last retry is stored. Both take 10 times 3 s, or
   // 30000000 us.
   for (const Row& row : {Row{11, kAlreadyExists, 0u}, Row{10, 0, 1u}}) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      Sim::SetSetting("norvex.write", std::to_string(row.answers));
      Sim::SetSetting("norvex.write.status", "0x0bad0005");
      // The clock runs on from one row to the next, so the time is measured from each row's own
      // start.
      const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
      const std::int32_t status = WriteWhileDriving([this] { return provider->UpdateDiskDecomEntry(DiskUuid(5)); });
      EXPECT_EQ(status, row.status) << row.answers;
      EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - start, 30000000) << row.answers;
      EXPECT_EQ(Norvex::Test::Writes().size(), row.stored) << row.answers;
      EXPECT_EQ(Sim::Events("norvex").size(), static_cast<std::size_t>(row.answers)) << row.answers;
      // Otherwise the second row would count the first row's eleven refusals too.
      Sim::ClearEvents();
   }
}

TEST_F(DiskDecommissionTest, ASecondWriteOnAPendingContextIsRefusedAtOnce) {
   Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider.GetPtr());
   std::int32_t first = -1;
   // The first write is pending once its retry is armed.
   std::thread writer = StartRetriedWrite(context.GetPtr(), 6, first);
   // Made on the thread that drives the clock: if this call waited for the context, nothing would
   // be left to fire the first write's retry.
   EXPECT_EQ(provider->NORVEXUpdateEntry(WrittenEntry(), &Nerra::QuarnSystemUlkProvider::NORVEXDecomEntryUpdated,
                                         context.GetPtr()),
             kAlreadyInProgress);
   EXPECT_EQ(Lines("Another NORVEX operation is already pending"), 1u);
   // The refused attempt has not disturbed the first write: its retry comes due after 3 s, is
   // stored and wakes the writer with 0.
   pool->AdvanceClock(3000000);
   writer.join();
   EXPECT_EQ(first, 0);
   EXPECT_EQ(Norvex::Test::Writes().size(), 1u);
}

// At exit the writer stops waiting before the directory answers; the answer and its retry
// still find their cookie, and the retry writes nothing.
TEST_F(DiskDecommissionTest, AnAnswerAfterTheExitEndedTheWaitFindsItsCookie) {
   Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider.GetPtr());
   std::int32_t status = -1;
   std::thread writer = StartRetriedWrite(context.GetPtr(), 7, status);
   provider->EndWaitsForExit();
   // The writer is gone before the clock moves, so the retry's answer has nobody left to wake.
   writer.join();
   EXPECT_EQ(status, static_cast<std::int32_t>(ULK_SHUTTING_DOWN));

   // Fires the retry that was armed before the exit; it must end without a write and without
   // queueing more work.
   pool->AdvanceClock(3000000);
   Norvex::Test::WaitForDeliveries();
   EXPECT_EQ(Norvex::Test::Writes().size(), 0u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_EQ(Lines("No waiters"), 1u);
}

TEST_F(DiskDecommissionTest, AnExitBetweenTheCheckAndTheFirstWriteReturnsOnlyOnceTheWriteStarted) {
   Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider.GetPtr());
   std::int32_t status = -1;
   // The writer is joined inside the callback, so its write is finished before the entries are
   // counted.
   EXPECT_EQ(WritesAfterAnExitDuring([&] { StartWrite(context.GetPtr(), 7, status).join(); }), 0u);
   // The write was not dropped: it had begun before the exit, and the exit waited for it.
   EXPECT_EQ(Norvex::Test::Writes().size(), 1u);
}

TEST_F(DiskDecommissionTest, AnExitBetweenTheCheckAndTheRetriedWriteReturnsOnlyOnceTheWriteStarted) {
   Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider.GetPtr());
   std::int32_t status = -1;
   // The first write is refused before the hook is set, so the first update the hook sees is the
   // retry.
   std::thread writer = StartRetriedWrite(context.GetPtr(), 7, status);
   // The retry runs on this thread.
   EXPECT_EQ(WritesAfterAnExitDuring([this] { pool->AdvanceClock(3000000); }), 0u);
   // The stored retry wakes the writer, so this join returns without another step of the clock.
   writer.join();
   EXPECT_EQ(Norvex::Test::Writes().size(), 1u);
   // A retry after the exit writes nothing.
   pool->AdvanceClock(3000000);
   Norvex::Test::WaitForDeliveries();
   EXPECT_EQ(Norvex::Test::Writes().size(), 1u);
}

// Without an entry there is nothing to write again, so the callback passes the status on to the
// writer and arms no retry.
TEST_F(DiskDecommissionTest, AlreadyExistsWithoutAnEntryWakesTheWriter) {
   Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider.GetPtr());
   // Marks the context as pending first, as a real write would; a wake without that only logs.
   ASSERT_EQ(context->SetPending(), 0);
   auto* cookie = new Nerra::NORVEXUpdateCookie();
   cookie->context = context.GetPtr();
   Nerra::QuarnSystemUlkProvider::NORVEXDecomEntryUpdated(cookie, nullptr, 0, kAlreadyExists);
   EXPECT_EQ(context->Wait(), kAlreadyExists);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

// Walks through the context's states on one thread, so each Wait() here has to return at once: the
// status was delivered before it, or nothing is pending any more.
TEST_F(DiskDecommissionTest, AWakeWithoutAWaiterOnlyLogs) {
   Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider.GetPtr());
   context->Wake(0);
   EXPECT_EQ(Lines("No waiters"), 1u);
   // The stray wake left nothing behind, and the context can be taken as usual.
   EXPECT_EQ(context->SetPending(), 0);
   context->Wake(0x0bad0001);
   // A status delivered before the wait is kept for it, and the wait frees the context for the
   // next SetPending().
   EXPECT_EQ(context->Wait(), 0x0bad0001);

   EXPECT_EQ(context->SetPending(), 0);
   EXPECT_EQ(context->SetPending(), kAlreadyInProgress);
   // Reset() drops the pending operation, so the wait returns 0 instead of blocking and the
   // context can be used again.
   context->Reset();
   EXPECT_EQ(context->Wait(), 0);
   EXPECT_EQ(context->SetPending(), 0);
   // Gives up a pending mark for which no answer will come; the wait after it returns 0 as well.
   context->ClearPending();
   EXPECT_EQ(context->Wait(), 0);
}

} // namespace
