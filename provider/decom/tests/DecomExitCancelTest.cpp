// Once the exit has ended the waits, a cancel of the node decommission, whichever path brings it,
// writes neither the host's entry nor the persisted state and does not try again: the entry
// stays as it is for the next start.
#include "NodeDecomFixture.h"

#include "TaskMonitor.h"

#include <ostream>

namespace {

using QuarnTest::BackgroundCall;
using QuarnTest::LineHook;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;

constexpr std::int64_t kSecond = 1000000;

enum class CancelPath { kNodeDecomTimeOut, kCancelRetry, kEvacuationTaskCancelled };

struct ExitCancelCase {
   const char* name;
   CancelPath path;
   std::uint32_t entryState;  // the host's entry when the cancel comes
};

void PrintTo(const ExitCancelCase& c, std::ostream* os) { *os << c.name; }

const ExitCancelCase kCases[] = {
   {"TimeOutInProgress", CancelPath::kNodeDecomTimeOut, 3},
   {"TimeOutCancelRequested", CancelPath::kNodeDecomTimeOut, 9},
   {"TimeOutCleanup", CancelPath::kNodeDecomTimeOut, 10},
   {"RetryCancelRequested", CancelPath::kCancelRetry, 9},
   {"RetryCleanup", CancelPath::kCancelRetry, 10},
   {"TaskCancelledInProgress", CancelPath::kEvacuationTaskCancelled, 3},
   {"TaskCancelledCancelRequested", CancelPath::kEvacuationTaskCancelled, 9},
   {"TaskCancelledCleanup", CancelPath::kEvacuationTaskCancelled, 10},
};

class DecomExitCancelTest : public QuarnTest::NodeDecomFixture,
                            public ::testing::WithParamInterface<ExitCancelCase> {
protected:
   void TearDown() override {
      // The task monitor keeps its items until their task ends.
      Mosk::HostDaemon::Get().SetTaskState(kTaskId, Mosk::kTaskSuccess);
      Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
      NodeDecomFixture::TearDown();
   }

   // The cancel comes right after the exit: its time-out fires.
   void TimeOutAtExit(std::uint32_t entryState) {
      PutOwnEntry(NodeRecord(entryState, 1));
      provider->EndWaitsForExit();
      provider->NodeDecomTimedOut();
   }

   // A cancel during the clean-up armed its retry before the exit; the retry comes after it.
   void RetryAtExit(std::uint32_t entryState) {
      PutOwnEntry(NodeRecord(10, 1));
      provider->CancelDecomOp(nullptr);
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      PutOwnEntry(NodeRecord(entryState, 1));
      provider->EndWaitsForExit();
   }

   // The evacuation's task is cancelled as its decommission learns of the exit, while the
   // evacuation still runs.
   void TaskCancelledAtExit(std::uint32_t entryState) {
      AnswerWrite(1, {{0, NodeRecord(3, 3)}});
      Halvek::Ref<LineHook> hook = new LineHook("the service is stopping; the entry is left as it is", [entryState] {
         PutOwnEntry(NodeRecord(entryState, 3));
         Mosk::HostDaemon::Get().SetTaskCancelled(kTaskId, true);
         Quarn::PyQuarnMOProviderUtil::TaskMonCheckTasks(4);
      });
      Halvek::Service::AddLogSink(hook.GetPtr());
      BackgroundCall call([this] { provider->EvacuateNode(Provider::EvacuateAllData, 0, task); });
      ASSERT_TRUE(Norvex::Test::WaitUntil([] { return OwnEntrySubscribed(); }));
      provider->EndWaitsForExit();
      ASSERT_TRUE(call.WaitDone());
      Halvek::Service::RemoveLogSink(hook.GetPtr());
   }
};

TEST_P(DecomExitCancelTest, ACancelAfterTheExitBeganWritesNothingAndIsNotRetried) {
   const ExitCancelCase& c = GetParam();
   std::size_t writtenBefore = 0;
   switch (c.path) {
   case CancelPath::kNodeDecomTimeOut:
      TimeOutAtExit(c.entryState);
      break;
   case CancelPath::kCancelRetry:
      RetryAtExit(c.entryState);
      break;
   case CancelPath::kEvacuationTaskCancelled:
      TaskCancelledAtExit(c.entryState);
      // The request itself, before the exit.
      writtenBefore = 1;
      break;
   }
   // A retry armed again would run here.
   pool->AdvanceClock(10 * kSecond);
   pool->AdvanceClock(10 * kSecond);
   RunAll();
   EXPECT_EQ(OwnWrites().size(), writtenBefore);
   EXPECT_EQ(Persisted(), "//");
   EXPECT_EQ(Lines("The service is stopping; the node decommission is not cancelled"), 1u);
   // Only the cancel before the exit ran.
   EXPECT_EQ(Lines("Canceling in-progress node decommissioning operation"), c.path == CancelPath::kCancelRetry ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, DecomExitCancelTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExitCancelCase>& info) {
                            return std::string(info.param.name);
                         });

} // namespace
