/*
 * Runs the idle monitor on the pool's virtual clock: ScheduleIdleMonitor arms a timer, advancing
 * the clock fires its tick, and the tests read the module's shared state, the log and the
 * simulated plug-in's events. A tick that finds no activity sets goingDown and requests the
 * daemon's stop. A counted call, a held task, an operation in progress or a failed enable query
 * makes the tick arm again and zero the call count. When Quarn is found enabled, the timer is
 * dropped. Counters and settings are module-wide, so the tests set them by hand around these
 * calls.
 */
#include "ModuleFixture.h"

#include "Dispatcher.h"
#include "IdleMonitor.h"
#include "QuarnAsyncTask.h"
#include "mosk/HostDaemon.h"
#include "ulkctl/QuarnPluginSim.h"

#include <algorithm>
#include <vector>

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

// The fixture imports outside daemon mode; these tests then act as the daemon's process.
class IdleMonitorTest : public ModuleFixture {
protected:
   // The base set-up imports the module and so has to come first. Events are cleared after it, so
   // the event checks see only what the test itself causes. With the setting erased, Quarn counts
   // as not enabled.
   void SetUp() override {
      ModuleFixture::SetUp();
      Sim::EraseSetting("ulkctl.quarnEnabled");
      Sim::ClearEvents();
      isMgmtDaemon = true;
   }

   static bool StopRequested() {
      for (const Sim::Event& event : Sim::Events("ulkctl.util")) {
         if (event.text == "StopQuarnMgmtDaemon") {
            return true;
         }
      }
      return false;
   }

   // Moves the clock by one whole period, which runs a tick armed at the current time before the
   // call returns.
   void Tick() { pool->AdvanceClock(kIdleMonitorPeriodUs); }

   // A delay of exactly one period shows that the new timer counts from the tick just run. The
   // ASSERT leaves only this helper, not the calling test.
   void ExpectReArmed() {
      EXPECT_FALSE(goingDown.load());
      EXPECT_FALSE(StopRequested());
      ASSERT_TRUE(idleMonitorItem);
      EXPECT_EQ(pool->GetNextTimerDelay(), kIdleMonitorPeriodUs);
      EXPECT_EQ(calledApisWithoutQuarn.load(), 0);
   }
};

TEST_F(IdleMonitorTest, OutsideDaemonModeNothingIsEverArmed) {
   isMgmtDaemon = false;
   ScheduleIdleMonitor();
   EXPECT_FALSE(idleMonitorItem);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_TRUE(Sim::Events("ulkctl.util").empty());
}

TEST_F(IdleMonitorTest, AQuietPeriodRefusesEveryCallAndStopsTheDaemon) {
   ScheduleIdleMonitor();
   ASSERT_TRUE(idleMonitorItem);
   EXPECT_EQ(ExactLines("Scheduling TOLV monitor."), 1u);
   EXPECT_EQ(pool->GetNextTimerDelay(), kIdleMonitorPeriodUs);
   // One microsecond before the period ends nothing may happen yet; the next microsecond makes the
   // timer due.
   pool->AdvanceClock(kIdleMonitorPeriodUs - 1);
   EXPECT_FALSE(StopRequested());
   pool->AdvanceClock(1);
   EXPECT_TRUE(goingDown.load());
   EXPECT_TRUE(StopRequested());
   // The stop path keeps the item, unlike the path that finds Quarn enabled, which clears it.
   EXPECT_TRUE(idleMonitorItem);
   EXPECT_EQ(ExactLines("Inprogress ops 0, called APIs 0, running Tasks 0"), 1u);
   // ExactLines compares the whole line, so spelling and double spaces must match the logged text
   // character by character.
   EXPECT_EQ(ExactLines("QUARN not enabled on the host and  no QUARN api called for 300 seconds. Shutting QUARN  "
                        "managment daemon down"),
             1u);
   // Once goingDown is set, a module call returns null with an error pending. TakeErrorText reads
   // that error and also clears it.
   EXPECT_EQ(Call("QueryDisksForQuarn", Py_BuildValue("(O)", Py_None)), nullptr);
   EXPECT_EQ(TakeErrorText(), "TOLV is going down");
}

TEST_F(IdleMonitorTest, ACountedCallReArmsWithItsCount) {
   ScheduleIdleMonitor();
   Mosk::HostDaemon::Get().AddTask("task-1");
   PyObject* result = Call("AddDisks", AddDisksArgs("task-1"));
   ASSERT_NE(result, nullptr) << TakeErrorText();
   Py_DECREF(result);
   // Finishing the posted work brings the running tasks to 0, so the call count of 1 is the only
   // reason left for the tick to arm again.
   RunAll();
   ASSERT_EQ(QuarnAsyncTask::GetRunningTaskCount(), 0);
   Tick();
   EXPECT_EQ(ExactLines("QUARN API called 1 times within 300 seconds. Rescheduling TOLV monitor thread."), 1u);
   ExpectReArmed();
   // The next quiet period stops the daemon.
   Tick();
   EXPECT_TRUE(StopRequested());
}

// begin and end enclose a single tick. They are plain function pointers, so their lambdas cannot
// capture and must work on globals.
struct Activity {
   const char* name;
   void (*begin)();
   void (*end)();
};

// Lives at namespace scope because the lambdas cannot capture it. Holding the handle is what
// counts as activity, so end must release it before the next test.
Halvek::Ref<QuarnAsyncTask> heldTask;

class IdleMonitorActivityTest : public IdleMonitorTest, public ::testing::WithParamInterface<Activity> {};

void PrintTo(const Activity& activity, std::ostream* out) { *out << activity.name; }

TEST_P(IdleMonitorActivityTest, ATickWithActivityReArms) {
   ScheduleIdleMonitor();
   // Begins after arming, so that a failed enable query hits the tick and not the query made by
   // ScheduleIdleMonitor.
   GetParam().begin();
   Tick();
   GetParam().end();
   EXPECT_EQ(Lines("Rescheduling TOLV monitor thread."), 1u);
   ExpectReArmed();
}

INSTANTIATE_TEST_SUITE_P(
   Activities, IdleMonitorActivityTest,
   ::testing::Values(
      Activity{"HeldTaskHandle", [] { heldTask = new QuarnAsyncTask("task-1"); }, [] { heldTask = nullptr; }},
      Activity{"CallInProgress", [] { inProgressOps.store(1); }, [] { inProgressOps.store(0); }},
      Activity{"FailedEnableQuery",
               [] {
                  // The simulated failure is used up by one query, so this activity has nothing to
                  // undo in end.
                  Sim::SetSetting("ulkctl.GetClusterInfo", "1");
                  Sim::SetSetting("ulkctl.GetClusterInfo.message", "plug-in busy");
               },
               [] {}}),
   [](const ::testing::TestParamInfo<Activity>& info) { return std::string(info.param.name); });

// The enable query asks the kernel-control plug-in for its cluster record; its failure is logged
// with the wording of the step that asked.
TEST_F(IdleMonitorTest, AFailedPluginQueryIsLoggedWhenArmingAndInATick) {
   Sim::SetSetting("ulkctl.GetClusterInfo", "1");
   Sim::SetSetting("ulkctl.GetClusterInfo.message", "plug-in busy");
   ScheduleIdleMonitor();
   // A failed query counts as not enabled, so the monitor is armed all the same.
   EXPECT_TRUE(idleMonitorItem);
   EXPECT_EQ(ExactLines("Got exception: plug-in busy when checking Quarn enable status."), 1u);
   // The arming query used up the first failure, so it is set again for the tick; the message
   // still applies. The two log lines differ only in Quarn and QUARN, which tells the steps apart.
   Sim::SetSetting("ulkctl.GetClusterInfo", "1");
   Tick();
   EXPECT_EQ(ExactLines("Got exception: plug-in busy when checking QUARN enable status."), 1u);
   ExpectReArmed();
   const std::vector<Sim::Event> calls = Sim::Events(UlkCtl::Quarn::SimHost::kCallChannel);
   // Matches the start of the text; the trailing space keeps longer call names out. The two calls
   // are one from arming and one from the tick.
   EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                           [](const Sim::Event& event) { return event.text.rfind("GetClusterInfo ", 0) == 0; }),
             2);
   EXPECT_TRUE(Sim::Events("ulkctl.util").empty());
}

TEST_F(IdleMonitorTest, WithQuarnEnabledNothingIsArmedUntilItIsDisabled) {
   Sim::SetSetting("ulkctl.quarnEnabled", "1");
   // A leftover count makes it visible that finding Quarn enabled zeroes it.
   calledApisWithoutQuarn.store(3);
   ScheduleIdleMonitor();
   EXPECT_TRUE(quarnEnabled.load());
   EXPECT_FALSE(idleMonitorItem);
   EXPECT_EQ(calledApisWithoutQuarn.load(), 0);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   Sim::SetSetting("ulkctl.quarnEnabled", "0");
   // Changing the setting alone does nothing: quarnEnabled follows only when ScheduleIdleMonitor
   // asks again.
   ScheduleIdleMonitor();
   EXPECT_FALSE(quarnEnabled.load());
   EXPECT_TRUE(idleMonitorItem);
}

TEST_F(IdleMonitorTest, QuarnFoundEnabledStopsTheMonitor) {
   ScheduleIdleMonitor();
   Sim::SetSetting("ulkctl.quarnEnabled", "1");
   Tick();
   EXPECT_EQ(ExactLines("QUARN is enabled on the host. Stop work item thread for TOLV monitor"), 1u);
   EXPECT_FALSE(idleMonitorItem);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   EXPECT_FALSE(goingDown.load());
   EXPECT_FALSE(StopRequested());
}

TEST_F(IdleMonitorTest, ArmingWhenArmedKeepsTheDueTimeAndTheCount) {
   ScheduleIdleMonitor();
   Halvek::Ref<Halvek::System::ScheduledItem> armed = idleMonitorItem;
   pool->AdvanceClock(100000000);
   calledApisWithoutQuarn.store(2);
   ScheduleIdleMonitor();
   EXPECT_EQ(idleMonitorItem.GetPtr(), armed.GetPtr());
   EXPECT_EQ(calledApisWithoutQuarn.load(), 2);
   // The clock moved 100 seconds, so of the 300 seconds named in the log 200 remain. Arming afresh
   // would have put the delay back to the full period.
   EXPECT_EQ(pool->GetNextTimerDelay(), kIdleMonitorPeriodUs - 100000000);
   EXPECT_EQ(ExactLines("TOLV monitor work item is already scheduled."), 1u);
}

TEST_F(IdleMonitorTest, EnablingQuarnCancelsAnArmedTimer) {
   ScheduleIdleMonitor();
   // This second reference keeps the item alive, so its cancelled state can be read after
   // idleMonitorItem is cleared.
   Halvek::Ref<Halvek::System::ScheduledItem> armed = idleMonitorItem;
   Sim::SetSetting("ulkctl.quarnEnabled", "1");
   ScheduleIdleMonitor();
   EXPECT_FALSE(idleMonitorItem);
   EXPECT_TRUE(armed->IsCancelled());
}

// A tick whose item was replaced while it waited for the lock (Quarn found enabled, then disabled
// again) is not the monitor any more: the newly armed item keeps its own quiet period.
class IdleMonitorStaleTickTest : public IdleMonitorTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(IdleMonitorStaleTickTest, AStaleTickLeavesTheArmedItemAlone) {
   ScheduleIdleMonitor();
   // The arming number tells a tick which item it belongs to. Disarming and arming again below
   // changes it, so this saved value no longer matches.
   const std::uint64_t stale = idleMonitorArming;
   Sim::SetSetting("ulkctl.quarnEnabled", "1");
   ScheduleIdleMonitor();
   Sim::SetSetting("ulkctl.quarnEnabled", "0");
   pool->AdvanceClock(1000);
   ScheduleIdleMonitor();
   Halvek::Ref<Halvek::System::ScheduledItem> armed = idleMonitorItem;
   ASSERT_TRUE(armed);
   calledApisWithoutQuarn.store(GetParam());
   // Called by hand, because the first timer was cancelled and the pool would not fire it.
   IdleMonitorTick(stale);
   EXPECT_FALSE(goingDown.load());
   EXPECT_FALSE(StopRequested());
   EXPECT_EQ(idleMonitorItem.GetPtr(), armed.GetPtr());
   EXPECT_FALSE(armed->IsCancelled());
   EXPECT_EQ(pool->GetPendingCount(), 1u);
   EXPECT_EQ(pool->GetNextTimerDelay(), kIdleMonitorPeriodUs);
   EXPECT_EQ(calledApisWithoutQuarn.load(), GetParam());
   // The stale tick has to return before it logs its activity counts.
   EXPECT_EQ(Lines("Inprogress ops"), 0u);
}

// With 0 a valid tick would stop the daemon; with 1 it would arm again and zero the count. The
// stale tick may do neither.
INSTANTIATE_TEST_SUITE_P(QuietOrBusy, IdleMonitorStaleTickTest, ::testing::Values(0, 1));

TEST_F(IdleMonitorTest, ExitCancelsTheArmedTimer) {
   ScheduleIdleMonitor();
   Halvek::Ref<Halvek::System::ScheduledItem> armed = idleMonitorItem;
   // Leaving the process cancels the timer without asking for the daemon's stop, which belongs to
   // the idle path alone.
   ProviderModuleCleanup();
   EXPECT_FALSE(idleMonitorItem);
   EXPECT_TRUE(armed->IsCancelled());
   EXPECT_FALSE(StopRequested());
}

} // namespace
} // namespace QuarnTest
