/*
 * Runs recommissioning against a simulated host: the tests plant the host's own node entry, call
 * the provider, then compare the entry writes, the persisted state and the fault. State 6 is the
 * decommissioned one, from which a recommission goes ahead and writes state 0. The other states
 * tried here, a running disk removal and a failed directory write end in a fault instead. The
 * recommission cases also check that no decommissioning is left in progress afterwards.
 */
#include "NodeDecomFixture.h"

namespace {

using QuarnTest::NodeRecord;
using QuarnTest::Provider;

class RecommissionTest : public QuarnTest::NodeDecomFixture {};

TEST_F(RecommissionTest, ADecommissionedHostIsRecommissioned) {
   PutOwnEntry(NodeRecord(6, 2, 4));
   // The persisted state starts with values that all differ from the expected "false/0/0", so a
   // recommission that leaves it alone fails the test.
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "3", "4");
   provider->RecommissionNode(task);
   const auto writes = OwnWrites();
   ASSERT_EQ(writes.size(), 1u);
   EXPECT_EQ(writes[0].decomState, 0u);
   EXPECT_EQ(writes[0].decomJobType, 0u);
   EXPECT_EQ(writes[0].majorVersion, 0u);
   EXPECT_EQ(Persisted(), "false/0/0");
   // The writes and the persisted state are checked before this call, so they must be done by the
   // time RecommissionNode returns; the task's progress is read after it.
   RunAll();
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask(kTaskId).progress.GetValue(), 100);
   EXPECT_FALSE(provider->IsDecomInProgress());
}

struct RefusalRow {
   // False leaves the host without an entry of its own, which must count as "Not Decommissioned";
   // entryState is then unused.
   bool hasEntry;
   std::uint32_t entryState;
   const char* current;
};

TEST_F(RecommissionTest, AHostThatIsNotDecommissionedIsRefusedWithBothStates) {
   const RefusalRow rows[] = {
      {false, 0, "Not Decommissioned"},
      {true, 3, "Decommission In Progress"},
      {true, 10, "Decommission Cancelling Or Cleaning"},
   };
   for (const RefusalRow& row : rows) {
      // Without a reset, the entry and the writes of one row could show up in the next.
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      if (row.hasEntry) {
         PutOwnEntry(NodeRecord(row.entryState, 1));
      }
      Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] { provider->RecommissionNode(task); });
      auto* invalid = dynamic_cast<Brask::Fault::InvalidArgument*>(fault.GetPtr());
      ASSERT_NE(invalid, nullptr) << row.current;
      EXPECT_EQ(FirstKey(invalid), "ostra.mosk.quarnDecommissioning.badParam");
      EXPECT_EQ(Argument(invalid, "expected"), "Decommissioned");
      EXPECT_EQ(Argument(invalid, "current"), row.current);
      EXPECT_TRUE(OwnWriteStates().empty());
      EXPECT_FALSE(provider->IsDecomInProgress());
   }
   // The rows share one task, and none of the refusals may have touched its progress.
   EXPECT_FALSE(Mosk::HostDaemon::Get().GetTask(kTaskId).progress.IsSet());
}

TEST_F(RecommissionTest, TheTransitionCheckNamesTheExpectedAndTheCurrentState) {
   PutOwnEntry(NodeRecord(6, 1));
   Halvek::Ref<Brask::MethodFault> fault =
      FaultOf([&] { provider->CheckDecomStateTransition(Provider::NotDecommissioned); });
   ASSERT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(Argument(fault.GetPtr(), "expected"), "Not Decommissioned");
   EXPECT_EQ(Argument(fault.GetPtr(), "current"), "Decommissioned");
   // The same entry in state 6 passes when "Decommissioned" is the state asked for: no fault is
   // thrown.
   EXPECT_EQ(FaultOf([&] { provider->CheckDecomStateTransition(Provider::Decommissioned); }), nullptr);
}

TEST_F(RecommissionTest, ARecommissionWhileADiskRemovalRunsIsRefusedAsConcurrent) {
   // State 6 by itself allows a recommission, so the refusal below has to come from the removal
   // that is running.
   PutOwnEntry(NodeRecord(6, 1));
   host.AddGroup("s0", {"h0"});
   Halvek::Ref<Brask::MethodFault> refused;
   UlkCtl::Quarn::SimHost::SetCallHook([&](const std::string& operation) {
      // Once a fault is held, later calls of the operation don't try again, so the first refusal
      // is the one checked.
      if (operation == "RemoveDiskWithProgress" && !refused) {
         refused = FaultOf([&] { provider->RecommissionNode(task); });
      }
   });
   Halvek::Ref<Brask::Any> result;
   provider->RemoveDisk(host.Disks({"h0"}).GetPtr(), nullptr, 0, task, result);
   // The hook holds references to this test's locals and must not outlive them.
   UlkCtl::Quarn::SimHost::SetCallHook({});
   EXPECT_EQ(FirstKey(refused.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   EXPECT_TRUE(OwnWriteStates().empty());
   // Once the removal is over the recommission goes ahead.
   provider->RecommissionNode(task);
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{0}));
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(RecommissionTest, AFailedWriteIsThrownAsItsCauseWhenItHasOne) {
   const std::pair<const char*, const char*> rows[] = {
      {"0x0bad0007", "InvalidArgument"},  // "Bad parameter": the cause
      {"0x0bad0001", "QuarnFault"},       // generalError, no cause
   };
   for (const auto& row : rows) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      PutOwnEntry(NodeRecord(6, 1));
      Sim::SetSetting("norvex.NORVEX_UpdateEntry", "1");
      Sim::SetSetting("norvex.NORVEX_UpdateEntry.status", row.first);
      Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] { provider->RecommissionNode(task); });
      ASSERT_NE(fault, nullptr) << row.first;
      // The type name is searched for a part of it, so a namespace in front doesn't matter.
      EXPECT_NE(std::string(fault->_GetType()->GetName()).find(row.second), std::string::npos)
         << fault->_GetType()->GetName();
      // Three empty fields: a failed directory write must leave nothing persisted.
      EXPECT_EQ(Persisted(), "//");
      EXPECT_FALSE(provider->IsDecomInProgress());
   }
}

} // namespace
