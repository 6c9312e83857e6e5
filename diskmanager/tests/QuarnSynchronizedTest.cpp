/*
 * Tests the timed lock that guards the disk manager's operations, on a virtual clock so that a
 * wait of 240 seconds costs no real time. The tests either take the free lock twice or hold it and
 * let a second attempt run into the timeout, then compare clock, log lines and plug-in calls.
 */
#include "DiskManagerFixture.h"

#include "halvek/Clock.h"
#include "halvek/ThreadPool.h"

namespace {

using QuarnTest::DiskManagerFixture;

class QuarnSynchronizedTest : public DiskManagerFixture {
protected:
   void SetUp() override {
      // The base fixture comes up first and goes down last, so the manual pool lives entirely
      // within it.
      DiskManagerFixture::SetUp();
      Halvek::System::ThreadPoolOptions options;
      options.manual = true;
      pool = Halvek::System::ThreadPool::Create(options);
   }
   void TearDown() override {
      pool->Shutdown();
      DiskManagerFixture::TearDown();
   }

   std::size_t TimeoutLines() const { return log->Find("Exit QuarnSynchronized timeout").size(); }

   Halvek::Ref<Halvek::System::ThreadPool> pool;
};

TEST_F(QuarnSynchronizedTest, FreeLockIsTakenAtOnce) {
   const std::int64_t start = Halvek::System::GetWallTimeUs();
   { Quarnsvc::QuarnSynchronized lock(&manager->GetTimedLock(), logger.GetPtr(), 240); }
   { Quarnsvc::QuarnSynchronized again(&manager->GetTimedLock(), logger.GetPtr(), 240); }
   EXPECT_EQ(Halvek::System::GetWallTimeUs(), start);
}

TEST_F(QuarnSynchronizedTest, OperationTimesOutAfter240VirtualSeconds) {
   host.AddDisk("s0", true);
   host.AddDisk("h0", false);
   // The timeout line is written above level 5, so the level is raised for it to be counted.
   logger->SetLevel(6);
   Quarnsvc::QuarnSynchronized held(&manager->GetTimedLock(), logger.GetPtr(), 240);
   const std::int64_t start = Halvek::System::GetWallTimeUs();
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   // The same thread already holds the lock, so the call cannot get it and waits out the full
   // time; the plug-in is not reached.
   EXPECT_THROW(manager->AddDisks(host.Disks({"s0", "h0"}).GetPtr(), "", results), Ostra::Fault::Timedout::Exception);
   EXPECT_EQ(Halvek::System::GetWallTimeUs() - start, 240 * 1000000LL);
   EXPECT_EQ(TimeoutLines(), 1u);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("AddDiskMapping"), 0u);
}

TEST_F(QuarnSynchronizedTest, TimeoutIsLoggedOnlyAboveLevel5) {
   logger->SetLevel(5);
   Quarnsvc::QuarnSynchronized held(&manager->GetTimedLock(), logger.GetPtr(), 240);
   EXPECT_THROW(Quarnsvc::QuarnSynchronized(&manager->GetTimedLock(), logger.GetPtr(), 240),
                Ostra::Fault::Timedout::Exception);
   EXPECT_EQ(TimeoutLines(), 0u);
}

} // namespace
