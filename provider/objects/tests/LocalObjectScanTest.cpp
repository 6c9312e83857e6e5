/*
 * Puts objects into the directory, moves a virtual clock and checks what the provider's scan
 * publishes, which objects it holds and which log lines it writes. A subscription or a change arms
 * a pass, and the pass does its work in a later Advance of two seconds. Failures are injected
 * through settings named after a call, which have to be set before the pass that should meet them.
 * Table-driven scenarios are plain functions that receive the test object and reach the fixture
 * through its public members.
 */
#include "LocalObjectScanFixture.h"

#include "halvek/Exception.h"

#include <cstring>
#include <functional>

namespace {

using QuarnTest::LocalObjectScanFixture;

class LocalObjectScanTest : public LocalObjectScanFixture {};

TEST_F(LocalObjectScanTest, TheSubscriptionScansAllLocalObjectsTwoSecondsLater) {
   PutCountedObject(1);
   PutCountedObject(2);
   PutUncountedObject(3);
   Subscribe();
   EXPECT_EQ(Lines("Scheduling scanning all local objects to initialize cache"), 1u);
   // One second is too early, so nothing is published; the second Advance reaches the two seconds.
   // The value is 2 because object 3 has a component inside the own domain but none outside.
   Advance(1);
   EXPECT_TRUE(Published().empty());
   Advance(1);
   EXPECT_EQ(Published(), std::vector<std::string>{"2"});
   EXPECT_EQ(provider->GetObjectSet(), (std::set<std::string>{LocalObjectScanFixture::ObjectText(1), LocalObjectScanFixture::ObjectText(2)}));
   EXPECT_TRUE(provider->IsObjectCacheReady());
   EXPECT_FALSE(provider->IsObjectScanRunning());
   EXPECT_EQ(Lines("Updating node fitness value to 2"), 1u);
   // The value is this node's NODE_FITNESS entry.
   bool stored = false;
   // The store also holds the three objects, so the search accepts a match anywhere; the entry
   // must carry both type 46 and all 16 bytes of this node's UUID.
   for (const Norvex::Test::StoredEntry& e : Norvex::Test::Entries()) {
      stored = stored || (e.header.type == 46 && std::memcmp(e.header.uuid.bytes, self.bytes, 16) == 0);
   }
   EXPECT_TRUE(stored);
}

// The scan's edge cases, each a scenario on a ready cache or before it.
struct ScanCase {
   // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
   // be unique in the table.
   const char* name;
   std::function<void(LocalObjectScanTest&)> run;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScanCase; without it a failing case prints raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class LocalObjectScanCases : public LocalObjectScanTest, public ::testing::WithParamInterface<ScanCase> {};

const ScanCase kScanCases[] = {
   {"TenChangesWithinTwoSecondsAreOnePassAndOnePublication",
    [](LocalObjectScanTest& t) {
       // The first scan finds no objects and publishes 0, which is why 0 leads the expected
       // values.
       t.Ready();
       for (int n = 1; n <= 10; ++n) {
          t.PutCountedObject(n);
       }
       // The first change arms the pass and the other nine find it armed, but all ten objects are
       // computed when it runs.
       EXPECT_EQ(t.Lines("Start node fitness calculation in 2 seconds"), 1u);
       EXPECT_EQ(t.Lines("Skip schedule node fitness calculation as already in-progress"), 9u);
       t.Advance(2);
       EXPECT_EQ(t.Lines("Start computing object"), 10u);
       EXPECT_EQ(t.Published(), (std::vector<std::string>{"0", "10"}));
       EXPECT_FALSE(t.provider->IsObjectScanRunning());
    }},
   {"AChangeBeforeTheFirstScanIsOnlyCollectedAndTheScanEvaluatesEverything",
    [](LocalObjectScanTest& t) {
       // Object 1 exists before the subscription and object 2 arrives between it and the scan. The
       // scan finds both, so the collected change needs no computation of its own.
       t.PutCountedObject(1);
       t.Subscribe();
       t.PutCountedObject(2);
       EXPECT_EQ(t.Lines("Object cache is not ready to use."), 1u);
       t.Advance(2);
       EXPECT_EQ(t.Lines("Start computing object"), 0u);
       EXPECT_EQ(t.Published(), std::vector<std::string>{"2"});
       // Four more seconds leave room for two further passes; a list still holding one value shows
       // that none was armed.
       t.Advance(4);
       EXPECT_EQ(t.Published(), std::vector<std::string>{"2"});
    }},
   {"AnOverflowWhileAPassIsArmedMakesAFullScanFollow",
    [](LocalObjectScanTest& t) {
       t.Ready();
       // The armed pass handles this change and publishes 1; the overflow then makes it arm a full
       // scan, which publishes 1 again two seconds later.
       t.PutCountedObject(1);
       Norvex::Test::Overflow(t.cluster);
       EXPECT_EQ(t.Lines("Overflow detected, need a full scan"), 1u);
       t.Advance(2);
       EXPECT_EQ(t.Lines("Trigger a full scan on local objects"), 1u);
       EXPECT_TRUE(t.provider->IsObjectScanRunning());
       t.Advance(2);
       EXPECT_FALSE(t.provider->IsObjectScanRunning());
       EXPECT_EQ(t.Published(), (std::vector<std::string>{"0", "1", "1"}));
    }},
   {"TheCountingRule",
    [](LocalObjectScanTest& t) {
       // The expected set fits one rule: a component inside the own domain, and more counted
       // components outside than inside. Object 2 has 2 outside against 1 and object 4 has 1
       // against 0. Object 3 ties at 2, and object 5 has 0 against 1 because 100 and 200 are not
       // below the reference of 100.
       const std::string& in = t.ownDomain;
       const std::string& out = t.otherDomain;
       t.PutObject(1, {{out, 1}, {out, 2}});                    // nothing inside: not counted
       t.PutObject(2, {{in, 1}, {out, 1}, {out, 1}});           // one inside, two outside
       t.PutObject(3, {{in, 1}, {in, 1}, {out, 1}, {out, 1}});  // two and two
       t.PutObject(4, {{in, 0}, {out, 1}});                     // an uncounted component inside still opens it
       t.PutObject(5, {{in, 1}, {out, 100}, {out, 200}});       // values at or above the reference do not count
       t.Subscribe();
       t.Advance(2);
       EXPECT_EQ(t.provider->GetObjectSet(), (std::set<std::string>{LocalObjectScanFixture::ObjectText(2), LocalObjectScanFixture::ObjectText(4)}));
    }},
   {"TheValueIsWrittenWhenTheSetDidNotChange",
    [](LocalObjectScanTest& t) {
       t.PutCountedObject(1);
       t.Ready();
       // Puts the same object with the same components, so the set stays at one object while the
       // pass still publishes.
       t.PutCountedObject(1);
       t.Advance(2);
       EXPECT_EQ(t.Published(), (std::vector<std::string>{"1", "1"}));
    }},
   {"ADeletedObjectLeavesTheSet",
    [](LocalObjectScanTest& t) {
       t.PutCountedObject(1);
       t.Ready();
       // Type, UUID and owner are those PutObject stored the entry under. The set is then empty,
       // so the pass publishes 0.
       Norvex::Test::RemoveEntry(t.cluster, 13, Norvex::Test::UuidFromText(LocalObjectScanFixture::ObjectText(1)), t.self);
       t.Advance(2);
       EXPECT_EQ(t.Lines("Removed object " + LocalObjectScanFixture::ObjectText(1) + " from object set"), 1u);
       EXPECT_EQ(t.Published(), (std::vector<std::string>{"1", "0"}));
    }},
};

TEST_P(LocalObjectScanCases, Runs) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Scan, LocalObjectScanCases, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST_F(LocalObjectScanTest, AFailedWalkIsRetriedTwoSecondsLater) {
   PutCountedObject(1);
   // The value 1 fails a single walk: the retry below succeeds although the setting is not erased
   // here.
   Sim::SetSetting("norvex.NORVEX_ForEachEntry", "1");
   Subscribe();
   Advance(2);
   EXPECT_EQ(Lines("Failed to traverse local VEXO_OBJECT: "), 1u);
   EXPECT_EQ(Lines("Failed to update node fitness value: "), 1u);
   EXPECT_EQ(Lines("Retry node fitness calculation"), 1u);
   EXPECT_TRUE(Published().empty());
   // Still running after the failure because the retry is already armed.
   EXPECT_TRUE(provider->IsObjectScanRunning());
   Advance(2);
   EXPECT_EQ(Published(), std::vector<std::string>{"1"});
}

struct UnreadableObjectCase {
   const char* name;
   std::function<void(LocalObjectScanTest&)> spoil;  // makes object 2 unreadable
   // Text the skip line must contain; null means the line must name object 2 instead.
   const char* status;
};

TEST_F(LocalObjectScanTest, AnUnreadableObjectIsSkippedAndTheValueOfTheOthersIsPublished) {
   const UnreadableObjectCase cases[] = {
      {"undecodable",
       [](LocalObjectScanTest& t) {
          Norvex::Test::PutEntry(t.cluster, 13, Norvex::Test::UuidFromText(ObjectText(2)), t.self, "not a tree");
       },
       nullptr},
      {"vanished",
       [](LocalObjectScanTest& t) {
          t.PutCountedObject(2);
          // The failure hits one read, whichever object that is, so this case checks the status
          // text and not a UUID.
          Sim::SetSetting("norvex.NORVEX_FindFullEntryByHeader", "1");
          Sim::SetSetting("norvex.NORVEX_FindFullEntryByHeader.status", "0x0bad0003");
       },
       "Not found"},
   };
   for (const UnreadableObjectCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Each round starts from an empty directory. The node's UUID and the cluster are set after
      // the reset and before objects are put, and events and log are cleared so that the counts
      // cover this round alone.
      Norvex::Test::Reset();
      Norvex::Test::SetSelfUuid(self);
      Norvex::Test::SetLocalCluster(cluster);
      Sim::ClearEvents();
      log->Clear();
      PutCountedObject(1);
      PutCountedObject(3);
      c.spoil(*this);
      Subscribe();
      Advance(2);
      // Erased only after the pass, which is what reads the objects. The fixture's TearDown does
      // not list these two keys.
      Sim::EraseSetting("norvex.NORVEX_FindFullEntryByHeader");
      Sim::EraseSetting("norvex.NORVEX_FindFullEntryByHeader.status");
      const auto skipped = log->Find("Skip local object ");
      ASSERT_EQ(skipped.size(), 1u);
      EXPECT_EQ(skipped[0].level, 3);
      if (c.status != nullptr) {
         EXPECT_NE(skipped[0].text.find(c.status), std::string::npos) << skipped[0].text;
      } else {
         EXPECT_NE(skipped[0].text.find(ObjectText(2)), std::string::npos) << skipped[0].text;
      }
      // All three objects would count, so losing any one of them leaves 2. A skipped object is not
      // a failed pass: no retry follows and the cache becomes ready.
      EXPECT_EQ(Published(), std::vector<std::string>{"2"});
      EXPECT_EQ(Lines("Retry node fitness calculation"), 0u);
      EXPECT_TRUE(provider->IsObjectCacheReady());
      EXPECT_FALSE(provider->IsObjectScanRunning());
      // Needed before the next round, because subscribing on top of a live subscription skips the
      // initial scan.
      Unsubscribe();
   }
}

TEST_F(LocalObjectScanTest, TheShuttingDownStatusStopsTheScanAndTheNextSubscriptionStartsItAgain) {
   PutCountedObject(1);
   Sim::SetSetting("norvex.NORVEX_ForEachEntry", "1");
   // With this status the walk's failure ends the chain, where the plain failure in the retry test
   // arms another pass.
   Sim::SetSetting("norvex.NORVEX_ForEachEntry.status", "0x0bad012b");
   Subscribe();
   Advance(2);
   EXPECT_EQ(Lines("Stop object full scan when Quarn is disabled"), 1u);
   EXPECT_FALSE(provider->IsObjectScanRunning());
   EXPECT_FALSE(provider->IsObjectCacheReady());
   // Long enough for two retries, so an empty list shows that none was armed.
   Advance(4);
   EXPECT_TRUE(Published().empty());
   Unsubscribe();
   Subscribe();
   Advance(2);
   EXPECT_EQ(Published(), std::vector<std::string>{"1"});
}

// Each pass that throws arms a full scan 2 s later, so the value is published again.
struct FailingPass {
   const char* name;
   const char* failure;  // armed once
   bool afterReady;      // fail a pass of changes rather than the first scan
};

void PrintTo(const FailingPass& p, std::ostream* os) { *os << p.name; }

class LocalObjectScanFailures : public LocalObjectScanTest, public ::testing::WithParamInterface<FailingPass> {};

// The first two rows fail the same call and differ only in the pass that meets it: the first scan,
// or a pass of changes after it.
const FailingPass kFailingPasses[] = {
   {"TheFullScan", "ulkctl.GetFaultDomainId", false},
   {"ThePassOfChanges", "ulkctl.GetFaultDomainId", true},
   {"ThePublication", "ulkctl.UpdateNodeFitnessEntry", true},
};

TEST_P(LocalObjectScanFailures, AnExceptionReArmsAFullScan) {
   PutCountedObject(1);
   if (GetParam().afterReady) {
      // The first scan must finish before the failure is armed, or it would hit that scan instead
      // of the pass for object 2.
      Ready();
      PutCountedObject(2);
   } else {
      Subscribe();
   }
   const std::size_t publishedBefore = Published().size();
   Sim::SetSetting(GetParam().failure, "1");
   Advance(2);
   EXPECT_EQ(Lines("Failed to update node fitness value: "), 1u);
   EXPECT_EQ(Lines("Retry node fitness calculation"), 1u);
   EXPECT_TRUE(provider->IsObjectScanRunning());
   Advance(2);
   EXPECT_FALSE(provider->IsObjectScanRunning());
   // Growth is checked instead of an exact count; the last value then has to cover all objects, 2
   // after a ready cache and 1 otherwise.
   ASSERT_GT(Published().size(), publishedBefore);
   EXPECT_EQ(Published().back(), GetParam().afterReady ? "2" : "1");
}

INSTANTIATE_TEST_SUITE_P(Scan, LocalObjectScanFailures, ::testing::ValuesIn(kFailingPasses),
                         [](const ::testing::TestParamInfo<FailingPass>& info) { return std::string(info.param.name); });

TEST_F(LocalObjectScanTest, SubscribingAgainWhileAPassIsArmedStartsNoSecondChain) {
   PutCountedObject(1);
   Subscribe();
   // The pass of the first subscription stays armed. The second subscription logs its own
   // scheduling, yet six seconds bring one publication.
   Unsubscribe();
   Subscribe();
   EXPECT_EQ(Lines("Scheduling scanning all local objects to initialize cache"), 2u);
   Advance(2);
   Advance(2);
   Advance(2);
   EXPECT_EQ(Published(), std::vector<std::string>{"1"});
   EXPECT_FALSE(provider->IsObjectScanRunning());
}

TEST_F(LocalObjectScanTest, OutsideStretchedClusterModeThereIsNoLocalObjectRowAndNoScan) {
   Sim::SetSetting("ulkctl.stretchedCluster", "0");
   PutCountedObject(1);
   Subscribe();
   // PutObject stores objects as type 13, so no subscribed row may carry that type.
   for (int type : SubscribedTypes()) {
      EXPECT_NE(type, 13);
   }
   Advance(4);
   EXPECT_TRUE(Published().empty());
   EXPECT_FALSE(provider->IsObjectScanRunning());
}

TEST_F(LocalObjectScanTest, LeavingStretchedClusterModeRemovesTheRowAndTheCache) {
   Ready();
   // The new mode takes effect at the next Subscribe, which is called here on top of the live
   // subscription.
   Sim::SetSetting("ulkctl.stretchedCluster", "0");
   Subscribe();
   for (int type : SubscribedTypes()) {
      EXPECT_NE(type, 13);
   }
   EXPECT_FALSE(provider->IsObjectCacheReady());
   // With the row gone this change no longer reaches the provider, so not even the line for an
   // unready cache appears.
   PutCountedObject(1);
   EXPECT_EQ(Lines("Object cache is not ready to use."), 0u);
}

TEST_F(LocalObjectScanTest, AnAlreadyMadeSubscriptionSkipsTheInitialScan) {
   Subscribe();
   Subscribe();
   EXPECT_EQ(Lines("Skip scanning all local objects"), 1u);
   EXPECT_EQ(Lines("Scheduling scanning all local objects to initialize cache"), 1u);
}

TEST_F(LocalObjectScanTest, ANullHeaderWithoutOverflowIsSkipped) {
   // Called directly and without a subscription, so nothing else could have armed a pass.
   provider->PostLocalObjectUpdate(nullptr, 0);
   EXPECT_EQ(Lines("Skip null entry header"), 1u);
   EXPECT_FALSE(provider->IsObjectScanRunning());
}

} // namespace
