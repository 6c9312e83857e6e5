/*
 * Drives the cache that maps objects to their policy's profile and gives each object a sequence
 * number. Tests put or remove policy entries in the simulated directory, call EnsureInitialized to
 * subscribe and load, and call Run so that queued events and timers take effect before they look
 * at the lists. Lookups whose names end in Locked need the cache's lock held by the caller. The
 * cache is one shared instance, so most tests compare numbers with a counter value read
 * beforehand.
 */
#include "ObjectServicesFixture.h"

#include "ObjectPolicyCache.h"
#include "ObjectStatusBits.h"

#include <limits>
#include <vector>

namespace QuarnTest {
namespace {

using QuarnObjectStatusBits::kPolicyEntryType;
using QuarnObjectStatusBits::kVexoOwnerCandidateEntryType;
using Strings = std::vector<std::string>;

const QUARNUUID kHostCluster{};
const QUARNUUID kPeer = Norvex::Test::UuidFromText("0a000000-0000-4000-8000-0000000000ee");

std::string Text(const QUARNUUID& uuid) { return Norvex::Test::UuidToText(uuid); }

class ObjectPolicyCacheTest : public ObjectServicesFixture {
protected:
   ObjectPolicyCache& cache = ObjectPolicyCache::Get();

   QUARNUUID Object(uint32_t n) { return TestUuid(0x0b, n); }
   void PutPolicy(uint32_t n, const char* profile, int64_t generation = 1) {
      Norvex::Test::PutEntry(kHostCluster, kPolicyEntryType, Object(n), QUARN_UUID_SELF,
                             PolicyPayload(profile, generation));
   }
   void RemovePolicy(uint32_t n) { Norvex::Test::RemoveEntry(kHostCluster, kPolicyEntryType, Object(n), QUARN_UUID_SELF); }
   // The lock is held for the lookup only; the returned copy is used after it is released.
   Halvek::Ref<Ostra::Quarn::Host::QuarnObjectProfileInfo> Info(uint32_t n) {
      Halvek::System::ReadLocker lock(cache.GetRWLock());
      return cache.CopyProfileInfoLocked(Text(Object(n)));
   }
   // Gives an object's number within one profile's list, or -1 if the profile or the object is not
   // there. The list belongs to the cache, so the search stays under the lock.
   int32_t SequenceOf(const std::string& profile, uint32_t n) {
      Halvek::System::ReadLocker lock(cache.GetRWLock());
      const ObjectPolicyCache::ProfileList* list = cache.FindProfileLocked(profile);
      for (const auto& item : list ? *list : ObjectPolicyCache::ProfileList()) {
         if (item->profileInfo->quarnObjectUuid == Text(Object(n))) {
            return item->sequenceNumber;
         }
      }
      return -1;
   }
};

TEST_F(ObjectPolicyCacheTest, ASubscriptionFailureLeavesItEmptyAndTheNextQueryRetries) {
   PutPolicy(1, "p");
   // Makes the first subscribe fail. The second EnsureInitialized has to try again rather than
   // remember the failure.
   Sim::SetSetting("norvex.NORVEX_Subscribe", "1");
   cache.EnsureInitialized();
   EXPECT_FALSE(cache.IsInitialized());
   EXPECT_EQ(cache.GetObjectCount(), 0u);
   EXPECT_EQ(LinesWith("Failed to subscribe to NORVEX for cache update, status: ", 3), 1u);
   cache.EnsureInitialized();
   Run();
   EXPECT_TRUE(cache.IsInitialized());
   EXPECT_EQ(cache.GetProfileObjects("p"), Strings{Text(Object(1))});
   ASSERT_EQ(Norvex::Test::Subscriptions().size(), 1u);
   const NORVEX_Query query = Norvex::Test::Subscriptions()[0].query;
   EXPECT_EQ(query.type, kPolicyEntryType);
   EXPECT_EQ(query.flags, NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE);
   EXPECT_EQ(Text(query.owner), Text(QUARN_UUID_SELF));
}

TEST_F(ObjectPolicyCacheTest, AtTheLargestNumberTheObjectsAreNumberedAfreshInTheirOrder) {
   cache.EnsureInitialized();
   Run();
   // Leaves a single number below the largest for three new objects. All are then numbered again
   // from 0 in order of arrival: object 2 gets 0, object 1 gets 1, object 3 gets 2, and the
   // counter stands at 3.
   cache.SetSequenceCounterForTest(std::numeric_limits<int32_t>::max() - 1);
   PutPolicy(2, "P");
   PutPolicy(1, "P");
   PutPolicy(3, "Q");
   Run();
   EXPECT_EQ(SequenceOf("P", 2), 0);
   EXPECT_EQ(SequenceOf("P", 1), 1);
   EXPECT_EQ(SequenceOf("Q", 3), 2);
   EXPECT_EQ(cache.GetSequenceCounter(), 3);
}

TEST_F(ObjectPolicyCacheTest, ListsKeepTheirOrderAndMovesKeepTheSequenceNumber) {
   cache.EnsureInitialized();
   Run();
   const int32_t first = cache.GetSequenceCounter();
   PutPolicy(1, "P");
   PutPolicy(2, "P");
   Run();
   EXPECT_EQ(cache.GetProfileObjects("P"), (Strings{Text(Object(1)), Text(Object(2))}));
   EXPECT_EQ(SequenceOf("P", 1), first);
   EXPECT_EQ(SequenceOf("P", 2), first + 1);
   PutPolicy(1, "Q");
   Run();
   EXPECT_EQ(cache.GetProfileObjects("P"), Strings{Text(Object(2))});
   EXPECT_EQ(cache.GetProfileObjects("Q"), Strings{Text(Object(1))});
   // The move takes the number along, so a paged walk by number still finds the object at its old
   // position.
   EXPECT_EQ(SequenceOf("Q", 1), first);
   PutPolicy(2, "Q");
   Run();
   EXPECT_EQ(cache.GetProfileObjects("P"), Strings{});
   // Object 2 joins Q behind object 1, and the counter has advanced by only two since the start:
   // moves use up no numbers.
   EXPECT_EQ(cache.GetProfileObjects("Q"), (Strings{Text(Object(1)), Text(Object(2))}));
   EXPECT_EQ(cache.GetSequenceCounter(), first + 2);
   EXPECT_EQ(LinesWith("Update object " + Text(Object(2)) + " profile to Q", 7), 1u);
}

TEST_F(ObjectPolicyCacheTest, ANewGenerationReplacesTheCachedOneInPlace) {
   cache.EnsureInitialized();
   PutPolicy(1, "P", 3);
   Run();
   const int32_t sequence = SequenceOf("P", 1);
   // The entry holds 64 bits and the cache 32: 2^32 + 4 is cut to its low half, 4.
   PutPolicy(1, "P", (int64_t{1} << 32) + 4);
   Run();
   EXPECT_EQ(Info(1)->brimoProfileGenerationNum, 4);
   EXPECT_EQ(SequenceOf("P", 1), sequence);
   PutPolicy(1, "Q", 0x80000001);
   Run();
   EXPECT_EQ(Info(1)->brimoProfileId, "Q");
   // The low 32 bits are kept as they are, so 0x80000001 reads as -2147483647.
   EXPECT_EQ(Info(1)->brimoProfileGenerationNum, static_cast<int32_t>(0x80000001u));
}

TEST_F(ObjectPolicyCacheTest, AnAbsentProfileIdIsTheEmptyOneAndUndecodableEntriesAreSkipped) {
   PutPolicy(1, nullptr);
   // This entry is met while the cache loads, the later one for object 3 as an update; neither may
   // add an object.
   Norvex::Test::PutEntry(kHostCluster, kPolicyEntryType, Object(2), QUARN_UUID_SELF, "garbage");
   cache.EnsureInitialized();
   EXPECT_EQ(cache.GetProfileObjects(""), Strings{Text(Object(1))});
   EXPECT_EQ(cache.GetObjectCount(), 1u);
   EXPECT_EQ(LinesWith("Unmarshal policy failed, status: ", 3), 1u);
   Norvex::Test::PutEntry(kHostCluster, kPolicyEntryType, Object(3), QUARN_UUID_SELF, "garbage");
   Run();
   EXPECT_EQ(cache.GetObjectCount(), 1u);
}

TEST_F(ObjectPolicyCacheTest, ARemovalWaitsForTheOwnerTransferRetryingEverySecond) {
   PutPolicy(1, "P");
   PutPolicy(2, "P");
   cache.EnsureInitialized();
   Run();
   // A candidate entry from a peer marks object 1 as being transferred, which holds back its
   // removal.
   Norvex::Test::PutEntry(kHostCluster, kVexoOwnerCandidateEntryType, Object(1), kPeer, "");
   RemovePolicy(1);
   Run();
   EXPECT_EQ(cache.GetPendingRemovals(), Strings{Text(Object(1))});
   // Until the transfer ends, the object stays visible in its profile's list as well as pending.
   EXPECT_EQ(cache.GetProfileObjects("P").size(), 2u);
   EXPECT_EQ(LinesWith("Still objects in owner transferring, will retry remove them 1 seconds later", 6), 1u);
   // One second in microseconds, just enough for one retry and so one more log line.
   Run(1000000);
   EXPECT_EQ(LinesWith("Still objects in owner transferring", 6), 2u);
   EXPECT_EQ(cache.GetProfileObjects("P").size(), 2u);
   Norvex::Test::RemoveEntry(kHostCluster, kVexoOwnerCandidateEntryType, Object(1), kPeer);
   Run(1000000);
   EXPECT_EQ(cache.GetProfileObjects("P"), Strings{Text(Object(2))});
   EXPECT_EQ(cache.GetPendingRemovals(), Strings{});
   EXPECT_EQ(LinesWith(Text(Object(1)) + " is removed from cache", 7), 1u);
   // Five more seconds bring no further retry, so the timer is not set again once nothing is
   // pending.
   Run(5000000);
   EXPECT_EQ(LinesWith("Still objects in owner transferring", 6), 2u);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(ObjectPolicyCacheTest, AnEntryThisNodeStillOwnsStaysCached) {
   PutPolicy(1, "P");
   cache.EnsureInitialized();
   Run();
   RemovePolicy(1);
   // Both events are handled in the same Run, and the removal pass looks the entry up again
   // instead of relying on the removal event.
   PutPolicy(1, "P");  // back before the removal pass looks
   Run();
   EXPECT_EQ(cache.GetProfileObjects("P"), Strings{Text(Object(1))});
   EXPECT_EQ(LinesWith(Text(Object(1)) + " is owned by local node", 7), 1u);
}

TEST_F(ObjectPolicyCacheTest, AFailedLookupKeepsTheObject) {
   PutPolicy(1, "P");
   cache.EnsureInitialized();
   Run();
   RemovePolicy(1);
   Sim::SetSetting("norvex.NORVEX_FindEntry.at", "2");  // the first is the owner-transfer test
   // A timeout does not prove that the entry is gone, so the object must stay.
   Sim::SetSetting("norvex.NORVEX_FindEntry.status", std::to_string(NORVEX_TIMEOUT));
   Run();
   EXPECT_EQ(cache.GetProfileObjects("P"), Strings{Text(Object(1))});
   EXPECT_EQ(LinesWith("Query " + Text(Object(1)) + " failed", 7), 1u);
}

TEST_F(ObjectPolicyCacheTest, AnOverflowReloadsEverything) {
   PutPolicy(1, "P");
   cache.EnsureInitialized();
   Run();
   const int32_t before = cache.GetSequenceCounter();
   Norvex::Test::Overflow(kHostCluster);
   Run();
   // The reload hands out a fresh number: the object now has the counter's earlier value, and the
   // counter is one further.
   EXPECT_EQ(cache.GetSequenceCounter(), before + 1);
   EXPECT_EQ(SequenceOf("P", 1), before);
}

TEST_F(ObjectPolicyCacheTest, CleanupThenAQueryResubscribesAndNumbersContinue) {
   PutPolicy(1, "P");
   PutPolicy(2, "P");
   cache.EnsureInitialized();
   Run();
   const int32_t before = cache.GetSequenceCounter();
   cache.Cleanup();
   Run();
   EXPECT_FALSE(cache.IsInitialized());
   EXPECT_EQ(cache.GetObjectCount(), 0u);
   EXPECT_TRUE(Norvex::Test::Subscriptions().empty());
   // A second cleanup on an empty cache must do no harm.
   cache.Cleanup();
   cache.EnsureInitialized();
   EXPECT_EQ(Norvex::Test::Subscriptions().size(), 1u);
   // The reload numbers objects from where the counter stood and not from 0, so starts handed out
   // earlier are not reused for other objects.
   EXPECT_EQ(SequenceOf("P", 1), before);
   EXPECT_EQ(SequenceOf("P", 2), before + 1);
}

// The subscribe delivers its first event on the subscribing thread, which holds the cache lock.
TEST_F(ObjectPolicyCacheTest, AnEventDuringInitNeitherBlocksNorIsLost) {
   PutPolicy(1, "P");
   // Fires at the first full lookup, which belongs to the load inside EnsureInitialized, and
   // unhooks itself so that object 2 is put just once.
   Norvex::Test::SetCallHook([this](const std::string& call) {
      if (call == "NORVEX_FindFullEntryByQuery") {
         Norvex::Test::SetCallHook(Norvex::Test::CallHook());
         PutPolicy(2, "P");  // arrives while the reload holds the lock
      }
   });
   cache.EnsureInitialized();
   Run();
   EXPECT_EQ(cache.GetObjectCount(), 2u);
   // The event is handled as an ordinary update and does not start a second initialization.
   EXPECT_EQ(LinesWith("Init Quarn object policy cache", 5), 1u);
}

} // namespace
} // namespace QuarnTest
