/*
 * Tests how the provider queues, merges and retries claims of unmounted disk groups, on a pool
 * whose clock moves only when told. A request goes in through ClaimUnmountedDiskGroup or a storage
 * event, waits as a timer, and runs once the clock passes its wait. If the encryption keys don't
 * load, the claim is armed again with a longer wait. Outcomes are read from log lines, call counts
 * and the delay of the next timer, so a test must queue its request before it advances the clock.
 */
#include "ProviderFixture.h"

#include "ulkctl/QuarnHostConfigSim.h"

namespace {

using QuarnTest::ProviderFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

// The pool's clock counts microseconds, while doWait is in seconds: a doWait of 2 shows up as a
// timer delay of 2000000.
constexpr std::int64_t kSecond = 1000000;

// One claim request as a test table writes it; a set oldKekId goes with encPostCheck and stands
// for an encryption change.
struct Producer {
   std::int32_t doWait;
   bool encPostCheck;
   const char* oldKekId;
   bool duringClaim;  // made while the first claim runs, too late to cancel it
};

Quarnsvc::ClaimUnmountedDGReq Request(const Producer& p) {
   Quarnsvc::ClaimUnmountedDGReq request;
   request.doWait = p.doWait;
   request.encPostCheck = p.encPostCheck;
   request.oldKekId = p.oldKekId;
   return request;
}

class ClaimQueueTest : public ProviderFixture {
protected:
   // Puts the host in a cluster, with encryption on or off. The cache is dropped last and under
   // the provider's lock, so that the next read of the host configuration sees these values and
   // not earlier ones.
   void EnableQuarn(bool encryption) {
      SimHost::SetCluster(true, "52c1-cluster", "52c1-node");
      SimHost::HostConfig config = SimHost::GetHostConfig();
      config.encryption.enabled = encryption;
      // The host key is made safe before the keys load; its own tests cover it.
      config.encryption.coreDumpEncryptionDisabled = true;
      SimHost::SetHostConfig(config);
      Locked([&] { provider->InvalidateHostConfigInfoCache(); });
   }

   // "<doWait>/<oldKekId>" of each log line with the prefix, in order.
   std::vector<std::string> Requests(const std::string& prefix) const {
      std::vector<std::string> seen;
      for (const auto& line : log->Find(prefix)) {
         // The 8 and 10 are the lengths of the two labels, and each value runs up to the next
         // comma. A line with "doWait: 2," and "oldKekId: k1," gives "2/k1"; an empty key id gives
         // "2/". Both labels must be in the line.
         const std::size_t wait = line.text.find("doWait: ") + 8;
         const std::size_t kek = line.text.find("oldKekId: ") + 10;
         seen.push_back(line.text.substr(wait, line.text.find(',', wait) - wait) + "/" +
                        line.text.substr(kek, line.text.find(',', kek) - kek));
      }
      return seen;
   }
   // Claims lists the requests that ran and Armed those given a timer, so one that was replaced or
   // still waits appears only in the second.
   std::vector<std::string> Claims() const { return Requests("ClaimUnmountedDiskGroup request done"); }
   std::vector<std::string> Armed() const { return Requests("ScheduleClaimUnmountedDisksReq"); }
};

// The claims are the requests expected to run, in order, in the form that Requests gives. The
// label becomes the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SequenceCase {
   const char* label;
   std::vector<Producer> producers;
   std::vector<std::string> claims;
};

class ClaimSequenceTest : public ClaimQueueTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ClaimSequenceTest, RunsTheClaimsThatSurviveTheMerge) {
   std::vector<Producer> during;
   for (const Producer& p : GetParam().producers) {
      if (p.duringClaim) {
         during.push_back(p);
      } else {
         provider->ClaimUnmountedDiskGroup(Request(p));
      }
   }
   // The hook fires inside the first claim, when that one can no longer be cancelled. The list is
   // swapped out before the provider is called, so the late requests are made once even if the
   // hook is entered again.
   SimHost::SetCallHook([&](const std::string& operation) {
      if (operation == "IsAutoMountEnabled" && !during.empty()) {
         std::vector<Producer> now;
         now.swap(during);
         for (const Producer& p : now) {
            provider->ClaimUnmountedDiskGroup(Request(p));
         }
      }
   });
   // Long enough for every wait in the table, 100 seconds at most, plus whatever is queued behind
   // it. The -1 below then means that no timer is left.
   pool->AdvanceClock(600 * kSecond);
   // The hook refers to locals of this test and must be gone before they are.
   SimHost::SetCallHook(SimHost::CallHook());
   EXPECT_EQ(Claims(), GetParam().claims);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
}

// The table shows the merge rules. Between plain requests the smaller wait wins while the first is
// still armed: 100 then 2 runs only "2/". An encryption change also replaces an armed plain
// request, but queues behind one already running, where a plain request is dropped. Changes with
// different key ids both run, because neither covers the other. Only the last waiting entry can be
// replaced: k1 is armed, k2 with wait 5 waits behind it, and k2 with wait 3 takes its place,
// giving "2/k1" and "3/k2".
INSTANTIATE_TEST_SUITE_P(
   Producers, ClaimSequenceTest,
   ::testing::Values(
      SequenceCase{"storageEventAfterInitIsDropped", {{2, false, "", false}, {100, false, "", false}}, {"2/"}},
      SequenceCase{"equalWaitIsDropped", {{100, false, "", false}, {100, false, "", false}}, {"100/"}},
      SequenceCase{"smallerWaitReplacesTheArmedOne", {{100, false, "", false}, {2, false, "", false}}, {"2/"}},
      SequenceCase{"encryptionChangeReplacesTheArmedStorageEvent",
                   {{100, false, "", false}, {2, true, "k1", false}}, {"2/k1"}},
      SequenceCase{"encryptionChangeTooLateIsQueuedBehind", {{100, false, "", false}, {2, true, "k1", true}},
                   {"100/", "2/k1"}},
      SequenceCase{"sameWaitTooLateIsDropped", {{100, false, "", false}, {2, false, "", true}}, {"100/"}},
      SequenceCase{"storageEventAfterEncryptionChangeIsDropped", {{2, true, "k1", false}, {100, false, "", false}},
                   {"2/k1"}},
      SequenceCase{"twoDifferentEncryptionChangesBothRun", {{2, true, "k1", false}, {2, true, "k2", false}},
                   {"2/k1", "2/k2"}},
      SequenceCase{"theWaitingLastOneIsReplaced",
                   {{2, true, "k1", false}, {5, true, "k2", false}, {3, true, "k2", false}}, {"2/k1", "3/k2"}}),
   [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.label); });

TEST_F(ClaimQueueTest, KeysThatDoNotLoadAreRetriedWithDoublingWaits) {
   EnableQuarn(true);
   SimHost::ScriptKeyLoads({false, false, false, true});
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   std::vector<std::int64_t> delays;
   // Each pass notes the delay and advances by exactly that much, so one timer fires per pass. The
   // limit of 10 turns an endless retry into a failed comparison instead of a hang.
   while (pool->GetNextTimerDelay() >= 0 && delays.size() < 10) {
      delays.push_back(pool->GetNextTimerDelay() / kSecond);
      pool->AdvanceClock(pool->GetNextTimerDelay());
   }
   // Three loads fail and the fourth succeeds, so the wait doubles three times from 2 and no timer
   // follows the 16. All four claims still count as done: keys that don't load don't fail the
   // claim itself.
   EXPECT_EQ(delays, (std::vector<std::int64_t>{2, 4, 8, 16}));
   EXPECT_EQ(SimHost::CountCalls("LoadKeysToKernel"), 4u);
   EXPECT_EQ(Lines("CheckAndLoadKeys loaded: false"), 3u);
   EXPECT_EQ(Claims().size(), 4u);
}

TEST_F(ClaimQueueTest, AHostKeyThatCannotBeMadeSafeKeepsTheKeysFromLoading) {
   EnableQuarn(true);
   SimHost::HostConfig config = SimHost::GetHostConfig();
   // Undoes what EnableQuarn set, so the host key check fails before the load is tried. The
   // outcome is logged as not loaded, just like a failed load.
   config.encryption.coreDumpEncryptionDisabled = false;
   SimHost::SetHostConfig(config);
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   pool->AdvanceClock(pool->GetNextTimerDelay());
   EXPECT_EQ(SimHost::CountCalls("LoadKeysToKernel"), 0u);
   EXPECT_EQ(Lines("Failed to check and load keys: Host key not valid"), 1u);
   EXPECT_EQ(Lines("CheckAndLoadKeys loaded: false"), 1u);
}

TEST_F(ClaimQueueTest, TheWaitIsCappedAt128Seconds) {
   EnableQuarn(true);
   // One scripted failure is enough for the whole test: the loads after it fail too, as the
   // repeated waits show.
   SimHost::ScriptKeyLoads({false});
   provider->ClaimUnmountedDiskGroup(Request({100, false, "", false}));
   std::vector<std::int64_t> delays;
   for (int i = 0; i < 4; ++i) {
      delays.push_back(pool->GetNextTimerDelay() / kSecond);
      pool->AdvanceClock(pool->GetNextTimerDelay());
   }
   // Doubling 100 would give 200, which the cap cuts to 128; from there the wait stays the same.
   EXPECT_EQ(delays, (std::vector<std::int64_t>{100, 128, 128, 128}));
   // Five entries for four fired timers: the last claim has armed another one that is still
   // pending.
   EXPECT_EQ(Armed(), (std::vector<std::string>{"100/", "128/", "128/", "128/", "128/"}));
}

TEST_F(ClaimQueueTest, NoKeysAreLoadedWithoutEncryption) {
   // The cluster is enabled here and only encryption is off, so it is encryption that decides
   // against the load.
   EnableQuarn(false);
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   pool->AdvanceClock(2 * kSecond);
   EXPECT_EQ(SimHost::CountCalls("LoadKeysToKernel"), 0u);
   EXPECT_EQ(Lines("No need to load keys,quarnEnabled: "), 1u);
}

TEST_F(ClaimQueueTest, AKeyLoadFailureIsRetriedAndAnotherClaimFailureEndsTheRequest) {
   EnableQuarn(true);
   SimHost::FailCall("LoadKeysToKernel", 1, "kms unreachable");
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   pool->AdvanceClock(2 * kSecond);
   EXPECT_EQ(Lines("Failed to check and load keys: kms unreachable"), 1u);
   // An exception from the load is treated like keys that didn't load: the wait of 2 doubles to 4.
   EXPECT_EQ(pool->GetNextTimerDelay(), 4 * kSecond);
   // A failure of the automatic mount ends the request without retry, and the queue goes on.
   Sim::SetSetting("ulkctl.autoMount", "1");
   SimHost::FailCall("MountUnmountedDiskGroups", 1, "mount refused");
   pool->AdvanceClock(4 * kSecond);
   EXPECT_EQ(pool->GetNextTimerDelay(), -1);
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   // The new request starts at its own wait of 2, so the failed one left neither a timer nor a
   // doubled wait behind.
   EXPECT_EQ(pool->GetNextTimerDelay(), 2 * kSecond);
   // The mount failure must be caught within the pool's work item and not reach the pool.
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
}

TEST_F(ClaimQueueTest, AnAutomaticMountThatMountsNothingQueuesNoRefresh) {
   Sim::SetSetting("ulkctl.autoMount", "1");
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   pool->AdvanceClock(2 * kSecond);
   // Runs whatever the claim has queued, so that the zero refreshes below can't just mean a
   // refresh still waiting.
   RunAll();
   EXPECT_EQ(SimHost::CountCalls("MountUnmountedDiskGroups"), 1u);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 0u);

   host.AddGroup("s0", {"h0"});
   // The states are changed in a local copy and take effect only with SetDisks. Both disks of the
   // new group must change for the mount to find something.
   std::vector<CtlDiskInfo> disks = SimHost::GetDisks();
   for (CtlDiskInfo& disk : disks) {
      disk.state = disk.name == "s0" || disk.name == "h0" ? 2 : disk.state;
   }
   SimHost::SetDisks(disks);
   provider->ClaimUnmountedDiskGroup(Request({2, false, "", false}));
   pool->AdvanceClock(2 * kSecond);
   RunAll();
   // The count covers the whole test; the first claim added nothing to it, so this refresh belongs
   // to the second.
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
}

TEST_F(ClaimQueueTest, AStorageEventWithoutAutomaticClaimStillRefreshesAndClaims) {
   provider->HandleStorageEvent();
   EXPECT_EQ(Lines("QUARN service not configured to automatically claim storage: ignoring storage event"), 1u);
   // Even when the event is ignored for claiming new disks, it queues a claim for existing groups
   // with a wait of 100.
   EXPECT_EQ(Requests("ClaimUnmountedDiskGroup request:"), (std::vector<std::string>{"100/"}));
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
   EXPECT_EQ(SimHost::CountCalls("AddDiskMapping"), 0u);
}

TEST_F(ClaimQueueTest, AStorageEventWithAutomaticClaimAddsTheEligibleDisks) {
   Sim::SetSetting("ulkctl.autoClaim", "1");
   provider->HandleStorageEvent();
   RunAll();
   EXPECT_EQ(Lines("QUARN service configured to automatically claim storage: adding eligible disks"), 1u);
   EXPECT_EQ(DaemonCalls("getMultipathStateInfo"), 1u);
   // At least one, because how many mappings are added depends on the fixture's disks; the refresh
   // after them must come exactly once.
   EXPECT_GE(SimHost::CountCalls("AddDiskMapping"), 1u);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
   EXPECT_EQ(Requests("ClaimUnmountedDiskGroup request:"), (std::vector<std::string>{"100/"}));
}

TEST_F(ClaimQueueTest, TheConfigStoreTurnsHotPlugClaimIntoALogLine) {
   Sim::SetSetting("ulkctl.autoClaim", "1");
   Sim::SetSetting("ulkctl.feature.Telmic", "1");
   // The read is set to fail but must never be reached: the config store setting stops the
   // hot-plug claim first, even with automatic claim on.
   Mosk::HostDaemon::Get().FailMethod("getMultipathStateInfo", new Brask::Fault::SystemError());
   provider->HandleStorageEvent();
   EXPECT_EQ(Lines("Auto claim is not supported with config-store"), 1u);
   EXPECT_EQ(DaemonCalls("getMultipathStateInfo"), 0u);
   EXPECT_EQ(Requests("ClaimUnmountedDiskGroup request:"), (std::vector<std::string>{"100/"}));
}

TEST_F(ClaimQueueTest, AMultipathReadFailureIsSuppressed) {
   Sim::SetSetting("ulkctl.autoClaim", "1");
   Mosk::HostDaemon::Get().FailMethod("getMultipathStateInfo", new Brask::Fault::SystemError());
   provider->ClaimHotPlugDisk();
   EXPECT_EQ(Lines("[ClaimHotPlugDisk] Suppress exception for GetMultipathStateInfo"), 1u);
   // The disks are still added without the multipath information, so losing it doesn't cost the
   // claim.
   EXPECT_GE(SimHost::CountCalls("AddDiskMapping"), 1u);
}

TEST_F(ClaimQueueTest, InitQueuesAClaimOnlyWhileQuarnIsEnabled) {
   // No cluster is set up yet, so this first call must queue nothing; the same call after
   // EnableQuarn queues a claim with a wait of 2.
   provider->Init();
   EXPECT_TRUE(Requests("ClaimUnmountedDiskGroup request:").empty());
   EnableQuarn(false);
   provider->Init();
   EXPECT_EQ(Requests("ClaimUnmountedDiskGroup request:").front(), "2/");
}

} // namespace
