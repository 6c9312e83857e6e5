#include "NodeDecomFixture.h"

#include "ulkstatus/UlkReturnStatus.h"

namespace {

using QuarnTest::Answer;
using QuarnTest::NodeRecord;
using QuarnTest::Provider;

class DecomTransitionsTest : public QuarnTest::NodeDecomFixture {
protected:
   // Blocks until the change has ended. A null result means that it ended without a management
   // fault.
   Halvek::Ref<Brask::MethodFault> Set(Provider::HostDecommissionState state, Provider::HostDecommissionMode mode) {
      return FaultOf([&] { provider->SetDecommissionState(state, mode, task); });
   }
   // Reason and cause must both match. A null fault gives false, since dynamic_cast turns null
   // into null, so callers may pass the result of a change that succeeded.
   static bool IsBadParameter(Brask::MethodFault* fault) {
      auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault);
      return error != nullptr && error->reason == "Bad parameter" &&
             dynamic_cast<Brask::Fault::InvalidArgument*>(error->faultCause.GetPtr()) != nullptr;
   }
};

// One starting entry and one request, with the traces expected afterwards. When hasEntry is false
// the host starts without an entry and the entry field is not used.
struct TransitionRow {
   const char* name;
   bool hasEntry;
   NorvexDecomStateEntry entry;
   Provider::HostDecommissionState request;
   Provider::HostDecommissionMode mode;
   // In the order of writing: 1 asks for a decommission, 0 takes the entry back. Entries planted
   // by the test itself are not expected here.
   std::vector<std::uint32_t> written;  // entry states written
   // "true/3/5" reads as decommissioned, mode 3 (EvacuateAllData), version 5. The version comes
   // from the entry the object manager left, not from the request.
   const char* persisted;               // decommissioned/mode/version, "//" for nothing
   bool badParameter;
};

// The object manager finishes every requested decommission at once, with version 5.
TEST_F(DecomTransitionsTest, EachTransitionWritesWaitsAndPersistsAsTheTableSays) {
   // In the first row the host has no entry, so it writes state 1, the script answers with state 6
   // and version 5, and "true/3/5" is persisted. A host already decommissioned with the mode asked
   // for writes and persists nothing, whereas another mode starts a new decommission. States 9 and
   // 10 refuse both directions shown here.
   const TransitionRow rows[] = {
      {"not decommissioned, decommission", false, NodeRecord(0), Provider::Decommissioned, Provider::EvacuateAllData,
       {1}, "true/3/5", false},
      {"in progress with the mode asked for", true, NodeRecord(2, 1), Provider::Decommissioned,
       Provider::EnsureObjectAccessibility, {}, "true/2/5", false},
      {"decommissioned with the mode asked for", true, NodeRecord(6, 2, 4), Provider::Decommissioned,
       Provider::EvacuateAllData, {}, "//", false},
      {"decommissioned, recommission", true, NodeRecord(6, 2, 4), Provider::NotDecommissioned, Provider::None, {0},
       "false/0/0", false},
      {"in progress, recommission", true, NodeRecord(3, 1), Provider::NotDecommissioned, Provider::None, {0},
       "false/0/0", false},
      {"not decommissioned, recommission", false, NodeRecord(0), Provider::NotDecommissioned, Provider::None, {},
       "false/0/0", false},
      {"cancelling, recommission", true, NodeRecord(9, 2), Provider::NotDecommissioned, Provider::None, {}, "//", true},
      {"decommissioned with another mode", true, NodeRecord(6, 1, 4), Provider::Decommissioned,
       Provider::EvacuateAllData, {1}, "true/3/5", false},
      {"not decommissioned, mode None", false, NodeRecord(0), Provider::Decommissioned, Provider::None, {}, "//", true},
      // The own clean-up is no other node's cancel to wait for.
      {"cancelling with the mode asked for, decommission", true, NodeRecord(9, 2), Provider::Decommissioned,
       Provider::EvacuateAllData, {}, "//", true},
      {"cleaning up with the mode asked for, decommission", true, NodeRecord(10, 1), Provider::Decommissioned,
       Provider::EnsureObjectAccessibility, {}, "//", true},
   };
   for (const TransitionRow& row : rows) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      // The persisted copy is cleared apart from the directory. Otherwise the third row, which
      // expects "//", would still read the "true/2/5" of the second.
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      if (row.hasEntry) {
         PutOwnEntry(row.entry);
      }
      // The job type is one lower than the persisted mode: EvacuateAllData is 2 here and 3 in the
      // persisted text. Rows that ask for a recommission get 1, which has no effect because they
      // never write state 1 and so never trigger the answer.
      const std::uint32_t jobType = row.mode == Provider::EvacuateAllData ? 2 : 1;
      AnswerWrite(1, {{0, NodeRecord(6, jobType, 5)}});
      // The running decommission of the second row ends when the host starts waiting.
      Norvex::Test::SetCallHook([&row, jobType](const std::string& call) {
         // The second row joins a decommission that already runs and writes nothing, so the
         // scripted answer to a write of state 1 never comes. Without this entry the call would
         // have nothing to end its wait.
         if (call == "NORVEX_Subscribe" && row.hasEntry && row.entry.decomState == 2) {
            PutOwnEntry(NodeRecord(6, jobType, 5));
         }
      });
      Halvek::Ref<Brask::MethodFault> fault = Set(row.request, row.mode);
      // The hook refers to the current row, so it is removed before the loop moves on.
      Norvex::Test::SetCallHook({});
      EXPECT_EQ(IsBadParameter(fault.GetPtr()), row.badParameter) << row.name;
      // IsBadParameter is also false for any other fault, so rows that should succeed need the
      // null check as well.
      if (!row.badParameter) {
         EXPECT_EQ(fault, nullptr) << row.name;
      }
      EXPECT_EQ(OwnWriteStates(), row.written) << row.name;
      EXPECT_EQ(Persisted(), row.persisted) << row.name;
      // Holds for refused rows too: a refusal must not leave the provider marked as busy.
      EXPECT_FALSE(provider->IsDecomInProgress()) << row.name;
   }
}

TEST_F(DecomTransitionsTest, ARequestedEntryCarriesTheJobTypeOfTheModeAndVersionZero) {
   // Pairs each mode with the job type expected in the entry.
   const std::pair<Provider::HostDecommissionMode, std::uint32_t> modes[] = {
      {Provider::NoAction, 0}, {Provider::EnsureObjectAccessibility, 1}, {Provider::EvacuateAllData, 2}};
   for (const auto& mode : modes) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      // The answer carries version 1, so the version 0 checked below can only come from the host's
      // own request.
      AnswerWrite(1, {{0, NodeRecord(6, mode.second, 1)}});
      EXPECT_EQ(Set(Provider::Decommissioned, mode.first), nullptr);
      // Stops the test before the first write is indexed in an empty list.
      ASSERT_FALSE(OwnWrites().empty());
      EXPECT_EQ(OwnWrites()[0].decomJobType, mode.second);
      EXPECT_EQ(OwnWrites()[0].majorVersion, 0u);
   }
}

// The entry the object manager leaves, and the fault the host must make of it. The faultType text
// only has to occur within the type name.
struct EndRow {
   std::uint32_t state;
   std::uint32_t errorCode;
   const char* faultType;
   const char* key;
   // {1, 0} means that the host reset the entry after the failure, {1} that it left the entry as
   // it was.
   std::vector<std::uint32_t> written;  // after the request
};

TEST_F(DecomTransitionsTest, EndStatesBecomeDecommissionFaultsAndAnUnfinishedEntryIsReset) {
   // For state 5 the error code picks the message key, and both 0x0bad0099 and a code of 0 end in
   // generalError. State 0 after a request counts as a cancel, not as a success. The reset depends
   // on the state alone: 5 and 0 are followed by a write of 0, while 9 and 10 are not.
   const EndRow rows[] = {
      {5, 0x0bad0017, "QuarnFault", "ostra.mosk.quarnDecommissioning.noResources", {1, 0}},
      {5, 0x0bad005a, "QuarnFault", "ostra.mosk.quarnDecommissioning.objectInaccessible", {1, 0}},
      {5, 0x0bad0004, "QuarnFault", "ostra.mosk.quarnDecommissioning.concurrentDecom", {1, 0}},
      {5, 0x0bad0099, "QuarnFault", "ostra.mosk.quarnDecommissioning.generalError", {1, 0}},
      // A failure without its code is no success.
      {5, 0, "QuarnFault", "ostra.mosk.quarnDecommissioning.generalError", {1, 0}},
      {0, 0, "RequestCanceled", "ostra.mosk.quarnDecommissioning.canceledAborted", {1, 0}},
      // The object manager still cancels or cleans up: the entry is left to it.
      {9, 0, "RequestCanceled", "ostra.mosk.quarnDecommissioning.canceledAborted", {1}},
      {10, 0x0bad000a, "QuarnFault", "ostra.mosk.quarnDecommissioning.networkPartitionError", {1}},
      {10, 0, "QuarnFault", "ostra.mosk.quarnDecommissioning.generalError", {1}},
   };
   for (const EndRow& row : rows) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      AnswerWrite(1, {{0, NodeRecord(row.state, 2, 0, row.errorCode)}});
      Halvek::Ref<Brask::MethodFault> fault = Set(Provider::Decommissioned, Provider::EvacuateAllData);
      // The fault is dereferenced next, so a missing one has to end the test here.
      ASSERT_NE(fault, nullptr) << row.state << "/" << row.errorCode;
      const std::string type = fault->_GetType()->GetName();
      EXPECT_NE(type.find(row.faultType), std::string::npos) << type;
      EXPECT_EQ(FirstKey(fault.GetPtr()), row.key) << row.state << "/" << row.errorCode;
      EXPECT_EQ(OwnWriteStates(), row.written) << row.state << "/" << row.errorCode;
      // A decommission that did not finish leaves the persisted copy as it was, which is empty
      // after the clearing above.
      EXPECT_EQ(Persisted(), "//") << row.state;
      RunAll();
      // Progress reaches 100 for a failed decommission as well.
      EXPECT_EQ(Mosk::HostDaemon::Get().GetTask(kTaskId).progress.GetValue(), 100);
   }
}

// A report text as the entry carries it, the message key expected from it, and the complete set of
// message arguments.
struct PrecheckRow {
   const char* report;
   const char* key;
   std::vector<std::pair<const char*, const char*>> arguments;
};

TEST_F(DecomTransitionsTest, AFailedPrecheckCarriesItsMessage) {
   // The detail text is looked at before the numbers: the second row asks for 1 new node, yet its
   // detail makes it an internalFailure without arguments. An empty detail counts as none. After
   // that the capacities decide: 120 GB on existing nodes alone gives existingHosts, 2 new nodes
   // with 500 GB give newHosts, and 80 GB together with those gives existingAndNewHosts.
   const PrecheckRow rows[] = {
      {"numOfNewNode=0;capacityNeededByNewNodeInGB=0;capacityNeededByExistingNodeInGB=0;"
       "detail=Precheck: Decommission is not allowed with object 5200-aa",
       "ostra.mosk.quarnDecommissioning.precheck.notAllowed", {{"uuid", "5200-aa"}}},
      {"numOfNewNode=1;capacityNeededByNewNodeInGB=2;capacityNeededByExistingNodeInGB=3;detail=disk scan failed",
       "ostra.mosk.quarnDecommissioning.precheck.internalFailure", {}},
      {"numOfNewNode=0;capacityNeededByNewNodeInGB=0;capacityNeededByExistingNodeInGB=120",
       "ostra.mosk.quarnDecommissioning.precheck.existingHosts", {{"capacityNeededByExistingNodeInGB", "120"}}},
      {"numOfNewNode=2;capacityNeededByNewNodeInGB=500;capacityNeededByExistingNodeInGB=0;detail=",
       "ostra.mosk.quarnDecommissioning.precheck.newHosts",
       {{"numOfNewNode", "2"}, {"capacityNeededByNewNodeInGB", "500"}}},
      {"numOfNewNode=2;capacityNeededByNewNodeInGB=500;capacityNeededByExistingNodeInGB=80",
       "ostra.mosk.quarnDecommissioning.precheck.existingAndNewHosts",
       {{"capacityNeededByExistingNodeInGB", "80"}, {"numOfNewNode", "2"}, {"capacityNeededByNewNodeInGB", "500"}}},
      // A report the library cannot read leaves the noResources message.
      {"not a report", "ostra.mosk.quarnDecommissioning.noResources", {}},
   };
   for (const PrecheckRow& row : rows) {
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      // The same state and error code give noResources in the end state table, so a different key
      // here can only come from the report.
      NorvexDecomStateEntry failed = NodeRecord(5, 2, 0, 0x0bad0017);
      // The record merely points at this text, so the string has to live until AnswerWrite has
      // encoded the record.
      std::string report = row.report;
      failed.auditReport = &report[0];
      AnswerWrite(1, {{0, failed}});
      Halvek::Ref<Brask::MethodFault> fault = Set(Provider::Decommissioned, Provider::EvacuateAllData);
      ASSERT_NE(dynamic_cast<Ostra::Fault::QuarnFault*>(fault.GetPtr()), nullptr) << row.report;
      ASSERT_EQ(fault->GetFaultMessage()->GetLength(), 1u);
      EXPECT_EQ(FirstKey(fault.GetPtr()), row.key) << row.report;
      // Comparing the number of arguments catches extra ones, which the loop below would not
      // notice.
      EXPECT_EQ((*fault->faultMessage)[0]->GetArg()->GetLength(), row.arguments.size()) << row.report;
      for (const auto& argument : row.arguments) {
         // Argument returns numbers as text, so "120" matches a numeric value too, and a missing
         // key shows up as "<unset>".
         EXPECT_EQ(Argument(fault.GetPtr(), argument.first), argument.second) << row.report;
      }
      EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1, 0})) << row.report;
   }
}

TEST_F(DecomTransitionsTest, WithoutQuarnOnlyTheRecommissionTouchesThePersistedCopy) {
   Sim::SetSetting("ulkctl.quarnEnabled", "0");
   // Makes the provider read the changed setting instead of its cached host configuration.
   provider->InvalidateHostConfigInfoCache();
   // A planted value shows the difference between leaving the copy alone and clearing it.
   UlkCtl::Quarn::SimHost::PlantPersistedDecomState("true", "3", "2");
   // The decommission reports no fault although it does nothing: the planted "true/3/2" is still
   // there afterwards.
   EXPECT_EQ(Set(Provider::Decommissioned, Provider::EvacuateAllData), nullptr);
   EXPECT_EQ(Persisted(), "true/3/2");
   EXPECT_EQ(Set(Provider::NotDecommissioned, Provider::None), nullptr);
   EXPECT_EQ(Persisted(), "false/0/0");
   EXPECT_EQ(Lines("Turning off persisted decommissioning state in kivo.conf"), 1u);
   // Neither request may reach the directory while Quarn is off.
   EXPECT_TRUE(Norvex::Test::Writes().empty());
   EXPECT_TRUE(Norvex::Test::Subscriptions().empty());
   RunAll();
   EXPECT_EQ(Mosk::HostDaemon::Get().GetTask(kTaskId).progress.GetValue(), 100);
}

TEST_F(DecomTransitionsTest, AnUnknownStateIsRefusedAsABadParameter) {
   // The cast forces a value that the provider does not know as a state. The refusal has to come
   // before the directory is written.
   Halvek::Ref<Brask::MethodFault> fault =
      Set(static_cast<Provider::HostDecommissionState>(3), Provider::EvacuateAllData);
   EXPECT_TRUE(IsBadParameter(fault.GetPtr()));
   EXPECT_EQ(Lines("Invalid state specified: 3"), 1u);
   EXPECT_TRUE(Norvex::Test::Writes().empty());
}

TEST_F(DecomTransitionsTest, ASecondChangeWhileOneRunsIsRefusedAtOnce) {
   Halvek::Ref<Brask::MethodFault> second;
   std::size_t writesBefore = 0;
   Norvex::Test::SetCallHook([&](const std::string& call) {
      // The second change is made from within the first one's subscribe call, when the first has
      // written its request and is about to wait. The check on second keeps this to one run. The
      // entry put afterwards finishes the first change, for which no answer is scripted.
      if (call == "NORVEX_Subscribe" && !second) {
         writesBefore = Norvex::Test::Writes().size();
         second = Set(Provider::NotDecommissioned, Provider::None);
         PutOwnEntry(NodeRecord(6, 2, 1));
      }
   });
   EXPECT_EQ(Set(Provider::Decommissioned, Provider::EvacuateAllData), nullptr);
   Norvex::Test::SetCallHook({});
   EXPECT_EQ(FirstKey(second.GetPtr()), "ostra.mosk.quarnDecommissioning.concurrentDecom");
   // The first request was already written when the second change came in, so the refusal cannot
   // be due to an earlier stage.
   EXPECT_EQ(writesBefore, 1u);
   // The refused recommission wrote no 0, and the first change still persists its own result.
   EXPECT_EQ(OwnWriteStates(), (std::vector<std::uint32_t>{1}));
   EXPECT_EQ(Persisted(), "true/3/1");
}

// The hook throws a std::runtime_error, which is no management fault. The provider has to turn it
// into a SystemError with the same text and drop its busy mark, or later changes would be refused
// as concurrent.
TEST_F(DecomTransitionsTest, AnExceptionOfAnyKindStillEndsTheChangeClean) {
   Norvex::Test::SetCallHook([](const std::string& call) {
      if (call == "NORVEX_Subscribe") {
         throw std::runtime_error("directory gone");
      }
   });
   Halvek::Ref<Brask::MethodFault> fault = Set(Provider::Decommissioned, Provider::EvacuateAllData);
   Norvex::Test::SetCallHook({});
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, "directory gone");
   EXPECT_FALSE(provider->IsDecomInProgress());
   // The next change is not refused.
   Norvex::Test::Reset();
   Norvex::Test::SetSynchronousDelivery(true);
   AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
   EXPECT_EQ(Set(Provider::Decommissioned, Provider::EvacuateAllData), nullptr);
}

TEST_F(DecomTransitionsTest, AnExitWhileAnotherNodesCancelRunsEndsTheWaitAtOnceAndWritesNothing) {
   // The other node needs 3600 virtual seconds, so the wait cannot run out by itself during this
   // test.
   AnotherNodeCancelsFor(3600);
   QuarnTest::BackgroundCall call(
      [this] { provider->SetDecommissionState(Provider::Decommissioned, Provider::EvacuateAllData, task); });
   // Ending the waits makes sense only once the call is in one, and the logged line shows that it
   // is.
   ASSERT_TRUE(WaitForLine("Decommission cancel is ongoing"));
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   // Nobody moves the clock: only the end of the waits can end the pass.
   provider->EndWaitsForExit();
   ASSERT_TRUE(call.WaitDone());
   Norvex::Test::SetCallHook({});
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(call.Fault());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, ULK_ReturnStatusToString(ULK_SHUTTING_DOWN));
   // The virtual clock stands still, which proves that the wait was ended and did not expire.
   EXPECT_EQ(Halvek::System::GetMonotonicTimeUs(), start);
   // One line means that no further pass began after the wait had ended.
   EXPECT_EQ(Lines("Decommission cancel is ongoing"), 1u);
   EXPECT_TRUE(OwnWriteStates().empty());
   EXPECT_EQ(Persisted(), "//");
   EXPECT_FALSE(provider->IsDecomInProgress());
}

TEST_F(DecomTransitionsTest, TheHostDaemonsOwnMaintenanceTaskGetsProgressAndLosesItAtTheEnd) {
   // Two tasks are running and one has already succeeded. The running ones must be found and given
   // progress, while evac-done must stay without a description.
   Mosk::HostDaemon::Get().AddTask("emm-1", Mosk::kTaskRunning, "HostSystem.enterMaintenanceMode");
   Mosk::HostDaemon::Get().AddTask("evac-done", Mosk::kTaskSuccess, "host.QuarnSystem.evacuateNode");
   Mosk::HostDaemon::Get().AddTask("evac-1", Mosk::kTaskRunning, "host.QuarnSystem.evacuateNode");
   AnswerWrite(1, {{0, NodeRecord(6, 2, 1)}});
   EXPECT_EQ(Set(Provider::Decommissioned, Provider::EvacuateAllData), nullptr);
   EXPECT_EQ(Lines("Found recent task: emm-1"), 1u);
   EXPECT_EQ(Lines("Found recent task: evac-1"), 1u);
   // The task records are read only after the queued work has run.
   RunAll();
   for (const char* id : {"emm-1", "evac-1"}) {
      const Mosk::TaskRecord record = Mosk::HostDaemon::Get().GetTask(id);
      ASSERT_TRUE(record.description) << id;
      // The description is replaced by the empty one at the end, so no decommission text stays on
      // a task that goes on.
      EXPECT_EQ(record.description->key, "ostra.mosk.quarnDecommissioning.emptyDescription");
   }
   EXPECT_FALSE(Mosk::HostDaemon::Get().GetTask("evac-done").description);
}

} // namespace
