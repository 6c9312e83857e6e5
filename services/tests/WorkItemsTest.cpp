/*
 * Tests the wrappers that put functions on the thread pool, at once or after a delay. A wrapper
 * takes the operation id in force when the function is posted and puts it in place again while the
 * function runs, even though the poster's scope has ended by then. The pool is manual, so nothing
 * runs until a test asks for it or advances the clock.
 */
#include "PyQuarnCommonUtil.h"
#include "ServicesTestFixture.h"

#include "pynarwen/OpIdOnStack.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper;
using Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper;

class WorkItemsTest : public ServicesTest {
protected:
   // The functor reads the id when it runs, not when it is made, and so shows what the wrapper
   // restored.
   Halvek::Functor<void> Record() {
      return [this]() { seen.push_back(PyNarwen::OpIdOnStack::GetOpId()); };
   }
   std::vector<std::string> seen;
};

TEST_F(WorkItemsTest, WorkItemRunsLaterUnderThePostersOpId) {
   {
      PyNarwen::OpIdOnStack scope("", "op-1");
      ScheduleWorkItemWrapper(Record());
   }
   {
      PyNarwen::OpIdOnStack scope("", "op-2");
      ScheduleWorkItemWrapper(Record());
   }
   // Posted outside any scope, so it must see an empty id and not the one left by the item before
   // it.
   ScheduleWorkItemWrapper(Record());
   EXPECT_TRUE(seen.empty());
   pool->RunPending();
   ASSERT_EQ(seen.size(), 3u);
   EXPECT_EQ(seen[0], "op-1");
   EXPECT_EQ(seen[1], "op-2");
   EXPECT_EQ(seen[2], "");
   pool->RunPending();
   // A second run adds nothing, since each item runs once.
   EXPECT_EQ(seen.size(), 3u);
   EXPECT_EQ(PyNarwen::OpIdOnStack::GetOpId(), "");
}

TEST_F(WorkItemsTest, TimerRunsAfterItsDelayUnderThePostersOpId) {
   Halvek::Ref<Halvek::System::ScheduledItem> item;
   {
      PyNarwen::OpIdOnStack scope("", "timer-op");
      ScheduleTimerWrapper(Record(), 30000000, item);
   }
   ASSERT_TRUE(item);
   // One unit short of the delay, so the timer must not have fired.
   pool->AdvanceClock(29999999);
   EXPECT_TRUE(seen.empty());
   pool->AdvanceClock(1);
   ASSERT_EQ(seen.size(), 1u);
   EXPECT_EQ(seen[0], "timer-op");
   EXPECT_TRUE(item->HasRun());
}

TEST_F(WorkItemsTest, CancelledTimerNeverRunsAndANewArmingReplacesTheHandle) {
   Halvek::Ref<Halvek::System::ScheduledItem> item;
   ScheduleTimerWrapper(Record(), 30000000, item);
   Halvek::Ref<Halvek::System::ScheduledItem> first = item;
   EXPECT_TRUE(item->Cancel());
   // Well past the delay of 30000000, so a timer that was still armed would have fired.
   pool->AdvanceClock(60000000);
   EXPECT_TRUE(seen.empty());
   ScheduleTimerWrapper(Record(), 10, item);
   EXPECT_NE(item, first);
   pool->AdvanceClock(10);
   EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WorkItemsTest, AnExceptionOfTheFunctionReachesThePool) {
   ScheduleWorkItemWrapper(Halvek::Functor<void>());
   ScheduleWorkItemWrapper([]() { throw Halvek::Exception("work failed"); });
   pool->RunPending();
   auto escaped = pool->TakeEscapedExceptions();
   ASSERT_EQ(escaped.size(), 2u);
   // The empty functor fails first, so the thrown message is the second entry.
   EXPECT_EQ(escaped[1].message, "work failed");
}

} // namespace
