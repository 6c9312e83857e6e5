/*
 * Exercises the directory's C API against a simulated host: lookups, walks, subscriptions, writes,
 * status callbacks and timed waits. Tests put entries into the simulated directory, call the
 * NORVEX functions, and compare returned statuses and headers or what a recorder heard. Deliveries
 * are read straight after the calls by default; tests that switch synchronous delivery off have to
 * call WaitForDeliveries before they read the recorder. The wait tests also use a manual thread
 * pool, so that time-outs are measured on a virtual clock. Directory contents, armed settings and
 * the delivery mode are shared state reached through the Norvex::Test and Sim functions.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>
#include <algorithm>

#include "NorvexFixture.h"
#include "halvek/Clock.h"
#include "halvek/ThreadPool.h"

using namespace NorvexTesting;
using Norvex::Test::PutEntry;
using Norvex::Test::UuidToText;

namespace {

class DirectoryTest : public NorvexFixture {};

// The first argument ends up in the last two digits of the text form, so these clusters show as
// "0a" and "0b" where a test cuts the text with substr(34).
const QUARNUUID kClusterA = Uuid(0xa, 0xc1);
const QUARNUUID kClusterB = Uuid(0xb, 0xc1);

TEST_F(DirectoryTest, InitialiseTwiceReportsInProgressAndHandlesCount) {
  NORVEX_Handle first = -1, second = -1;
  EXPECT_EQ(NORVEX_Initialize(1, 0, &first), NORVEX_OK);
  // A second initialisation is not a failure: it reports NORVEX_IN_PROGRESS, yields the same
  // handle and still raises the count to 2. Each of the two calls therefore needs its own
  // Deinitialize, and only the third Deinitialize finds the handle invalid.
  EXPECT_EQ(NORVEX_Initialize(1, 0, &second), NORVEX_IN_PROGRESS);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Norvex::Test::InitializeCount(), 2);
  EXPECT_EQ(NORVEX_Deinitialize(first), NORVEX_OK);
  EXPECT_EQ(NORVEX_Deinitialize(first), NORVEX_OK);
  EXPECT_EQ(NORVEX_Deinitialize(first), NORVEX_INVALID_HANDLE);
}

TEST_F(DirectoryTest, AnyCallReturnsTheArmedStatusOnce) {
  // The first setting arms the named call for one failure and the second gives the status to fail
  // with. Once used up it no longer applies, so the next call returns NORVEX_OK and fills in self.
  Sim::SetSetting("norvex.NORVEX_GetSelfUUID", "1");
  Sim::SetSetting("norvex.NORVEX_GetSelfUUID.status", "0xbad012b");
  QUARNUUID self;
  EXPECT_EQ(NORVEX_GetSelfUUID(&self), NORVEX_NOT_INITIALIZED);
  EXPECT_EQ(NORVEX_GetSelfUUID(&self), NORVEX_OK);
  EXPECT_EQ(UuidToText(self), UuidToText(Norvex::Test::GetSelfUuid()));
}

// Which entries a query matches: owner, entry UUID and type, with the wildcards.
struct MatchCase {
  const char* name;
  // The type has to match in all the cases: none of the flags used here widens it.
  uint8_t type;
  uint8_t flags;
  // May be QUARN_UUID_SELF, which has to match entries stored under the host's real UUID.
  QUARNUUID owner;
  QUARNUUID uuid;
  // Number of entries a complete walk has to return, not only the first match.
  size_t expected;
};

TEST_F(DirectoryTest, QueriesMatchByOwnerEntryTypeAndWildcards) {
  const QUARNUUID self = Norvex::Test::GetSelfUuid();
  // Three entries of type 4 are visible to host queries, two owned by self and one by Uuid(9). The
  // type 16 entry reuses Uuid(1), so a match that ignored the type would show up as a wrong count.
  PutEntry(QUARNUUID{}, 4, Uuid(1), self, "");
  PutEntry(QUARNUUID{}, 4, Uuid(2), self, "");
  PutEntry(QUARNUUID{}, 4, Uuid(3), Uuid(9), "");
  PutEntry(QUARNUUID{}, 16, Uuid(1), self, "");
  PutEntry(kClusterA, 4, Uuid(4), self, "");  // another cluster: never seen by host queries
  // Flags 0x03 leave both owner and entry open, so the first case finds Uuid(1), Uuid(2) and
  // Uuid(3). With 0x0a the owner counts and drops Uuid(3), leaving 2; with 0x09 only the entry
  // UUID counts, leaving 1. With 0x00 both must agree, so Uuid(2) under owner Uuid(9) finds
  // nothing.
  const MatchCase cases[] = {
      {"all disks", 4, 0x03, {}, {}, 3},
      {"own disks by self name", 4, 0x0a, QUARN_UUID_SELF, {}, 2},
      {"one disk any owner", 4, 0x09, {}, Uuid(3), 1},
      {"exact", 4, 0x00, self, Uuid(2), 1},
      {"wrong owner", 4, 0x00, Uuid(9), Uuid(2), 0},
      {"status type", 16, 0x03, {}, {}, 1},
      {"type without entries", 7, 0x03, {}, {}, 0},
  };
  for (const MatchCase& c : cases) {
    NORVEX_Query query = Query(c.type, c.flags, c.owner, c.uuid);
    size_t found = 0;
    NORVEX_EntryHeader header{};
    // The call with next = 0 starts the walk and later calls with next = 1 go on from the header
    // filled in last. The same header must therefore be passed back unchanged between calls.
    for (int next = 0; NORVEX_FindEntry(&query, next, &header, sizeof header) == NORVEX_OK; next = 1) ++found;
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST_F(DirectoryTest, FindEntryCopiesAsMuchOfThePayloadAsTheBufferHolds) {
  PutEntry(QUARNUUID{}, 34, Uuid(1), QUARN_UUID_SELF, "payload");
  const NORVEX_Query query = Query(34, 0x0a, QUARN_UUID_SELF, {});
  // The sizes cover no payload, a part of it, an exact fit and more room than needed. With room 3
  // the call still succeeds and reports length 7, but only "pay" is copied.
  for (const size_t room : {size_t{0}, size_t{3}, size_t{7}, size_t{20}}) {
    // Built from uint64_t words to give the header 8-byte alignment. The extra word leaves at
    // least one zero byte behind the offered room, which the last check reads to detect a write
    // past the end.
    std::vector<uint64_t> words((NORVEX_HEADER_SIZE + room) / 8 + 1, 0);
    auto* header = reinterpret_cast<NORVEX_EntryHeader*>(words.data());
    ASSERT_EQ(NORVEX_FindEntry(&query, 0, header, NORVEX_HEADER_SIZE + room), NORVEX_OK);
    // The length is that of the stored payload, not of the copied part, so a caller can tell that
    // its buffer was too short.
    EXPECT_EQ(header->length, 7u);
    const char* payload = reinterpret_cast<const char*>(header) + NORVEX_HEADER_SIZE;
    EXPECT_EQ(std::string(payload, std::min<size_t>(room, 7)), std::string("payload").substr(0, room)) << room;
    EXPECT_EQ(payload[std::min<size_t>(room, 7)], '\0') << "nothing past the copied bytes, room " << room;
  }
}

TEST_F(DirectoryTest, HeadersCarryTheOwnerHealthyFlagUnlessTheOwnerIsUnhealthy) {
  PutEntry(QUARNUUID{}, 23, Uuid(1), Uuid(9), "a");
  // The last argument marks the owner unhealthy. The first entry has the same owner and type and
  // leaves the argument out, so the flag is expected to differ per entry.
  PutEntry(QUARNUUID{}, 23, Uuid(2), Uuid(9), "b", false);
  for (uint8_t n : {1, 2}) {
    const NORVEX_Query query = Query(23, 0x09, {}, Uuid(n));
    NORVEX_EntryHeader* entry = nullptr;
    ASSERT_EQ(NORVEX_FindFullEntryByQuery(&query, 0, &exprDefaultAlloc, &entry), NORVEX_OK);
    EXPECT_EQ(entry->flags & NORVEX_ENTRY_OWNER_HEALTHY, n == 1 ? NORVEX_ENTRY_OWNER_HEALTHY : 0) << int(n);
    // A full entry is a block from the allocator passed in, and the caller has to give it back to
    // that same allocator.
    exprDefaultAlloc.free(&exprDefaultAlloc, entry);
  }
}

TEST_F(DirectoryTest, HostWalksFollowTheLocalCluster) {
  Norvex::Test::SetLocalCluster(kClusterA);
  PutEntry(kClusterA, 4, Uuid(1), Uuid(9), "");
  PutEntry(kClusterA, 4, Uuid(2), Uuid(9), "");
  // Has the same type and owner as the other two and differs only in its cluster, so the cluster
  // alone must keep it out of the walk.
  PutEntry(kClusterB, 4, Uuid(3), Uuid(9), "");
  NORVEX_Query query = Query(4, 0x0b);
  NORVEX_EntryHeader header{};
  std::vector<std::string> seen;
  NORVEX_Status status = NORVEX_FindEntry(&query, 0, &header, sizeof header);
  // The limit of 5 ends the loop even if the walk kept returning the same entry; the status check
  // after it would then fail instead of the test hanging.
  for (; status == NORVEX_OK && seen.size() < 5; status = NORVEX_FindEntry(&query, 1, &header, sizeof header)) {
    seen.push_back(UuidToText(header.uuid).substr(34));
  }
  EXPECT_EQ(status, NORVEX_NOT_FOUND);
  EXPECT_EQ(seen, (std::vector<std::string>{"01", "02"}));
  ExprAllocator* allocator = &exprDefaultAlloc;
  NORVEX_EntryHeader* entry = nullptr;
  ASSERT_EQ(NORVEX_FindFullEntryByQuery(&query, 0, allocator, &entry), NORVEX_OK);
  // With next = 1 the pointer is both input and output: it names the entry to continue after and
  // receives the next one. The first block stays with the caller, which is why entry and second
  // are freed separately below.
  NORVEX_EntryHeader* second = entry;
  ASSERT_EQ(NORVEX_FindFullEntryByQuery(&query, 1, allocator, &second), NORVEX_OK);
  EXPECT_EQ(UuidToText(second->uuid).substr(34), "02");
  allocator->free(allocator, entry);
  allocator->free(allocator, second);
}

TEST_F(DirectoryTest, FindForClusterWalksEveryClusterAndEndsWithNotFound) {
  PutEntry(kClusterA, 20, Uuid(1), Uuid(7), "a1");
  PutEntry(kClusterB, 20, Uuid(1), Uuid(7), "b1");
  PutEntry(kClusterB, 20, Uuid(2), Uuid(7), "b2");
  // Flags 0x43 without a cluster walk the entries of both clusters, while 0x03 with kClusterA
  // further down stays inside that one. Uuid(1) exists in both clusters, so the walk must continue
  // by cluster and entry together, or "0b/01" would be lost.
  NORVEX_Query query = Query(20, 0x43);
  NORVEX_EntryHeader header{};
  QUARNUUID cluster{};
  std::vector<std::string> seen;
  NORVEX_Status status = NORVEX_FindEntryForCluster(&query, 0, &header, sizeof header, &cluster);
  for (; status == NORVEX_OK; status = NORVEX_FindEntryForCluster(&query, 1, &header, sizeof header, &cluster)) {
    seen.push_back(UuidToText(cluster).substr(34) + "/" + UuidToText(header.uuid).substr(34));
  }
  EXPECT_EQ(status, NORVEX_NOT_FOUND);
  EXPECT_EQ(seen, (std::vector<std::string>{"0a/01", "0b/01", "0b/02"}));
  NORVEX_Query onlyA = Query(20, 0x03, {}, {}, kClusterA);
  EXPECT_EQ(NORVEX_FindEntryForCluster(&onlyA, 0, &header, sizeof header, &cluster), NORVEX_OK);
  EXPECT_EQ(NORVEX_FindEntryForCluster(&onlyA, 1, &header, sizeof header, &cluster), NORVEX_NOT_FOUND);
  // Ten bytes cannot hold even the header. Unlike a short payload buffer, this is refused
  // outright.
  EXPECT_EQ(NORVEX_FindEntry(&query, 0, &header, 10), NORVEX_BAD_PARAMETER);
}

// Allocator that tracks its outstanding blocks. base must stay the first member: the callbacks get
// a pointer to base and cast it to the whole struct, which works only while both share one
// address.
struct CountingAllocator {
  ExprAllocator base{Alloc, Free};
  int live = 0;
  static void* Alloc(ExprAllocator* self, size_t size) {
    ++reinterpret_cast<CountingAllocator*>(self)->live;
    return std::malloc(size);
  }
  static void Free(ExprAllocator* self, void* block) {
    --reinterpret_cast<CountingAllocator*>(self)->live;
    std::free(block);
  }
};

TEST_F(DirectoryTest, FullEntriesComeFromTheCallersAllocator) {
  NORVEX_EntryHeader put = PutEntry(QUARNUUID{}, 24, Uuid(5), Uuid(5), "payload");
  CountingAllocator allocator;
  NORVEX_Query query = Query(24, 0x08, Uuid(5), Uuid(5));
  NORVEX_EntryHeader* entry = nullptr;
  ASSERT_EQ(NORVEX_FindFullEntryByQuery(&query, 0, &allocator.base, &entry), NORVEX_OK);
  EXPECT_EQ(allocator.live, 1);
  EXPECT_EQ(entry->length, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry) + NORVEX_HEADER_SIZE, entry->length), "payload");
  // The walk has no second match. A failed call must leave the pointer alone, since the next line
  // still frees the first entry through it.
  EXPECT_EQ(NORVEX_FindFullEntryByQuery(&query, 1, &allocator.base, &entry), NORVEX_NOT_FOUND);
  allocator.base.free(&allocator.base, entry);

  ASSERT_EQ(NORVEX_FindFullEntryByHeader(&put, 0, &allocator.base, 1, &entry), NORVEX_OK);
  allocator.base.free(&allocator.base, entry);
  // The entry was put under the default cluster, so naming kClusterA finds nothing. No block may
  // be left allocated by this failure, because live has to be 0 right after it.
  EXPECT_EQ(NORVEX_FindFullEntryByHeaderForCluster(&put, 0, &allocator.base, 1, &entry, &kClusterA),
            NORVEX_NOT_FOUND);
  EXPECT_EQ(allocator.live, 0);
}

// Visitor state for ForEach. The count is raised before it is compared, so stopAt = 2 returns 42
// on the second visit, and the default 0 is never reached and lets the walk run to its end.
struct Walk {
  int visits = 0;
  int stopAt = 0;
  static int Visit(void* self, const NORVEX_EntryHeader*) {
    Walk* walk = static_cast<Walk*>(self);
    return ++walk->visits == walk->stopAt ? 42 : 0;
  }
};

TEST_F(DirectoryTest, ForEachStopsOnTheFirstNonZeroReturnAndGivesIt) {
  for (uint8_t i = 1; i <= 4; ++i) PutEntry(QUARNUUID{}, 21, Uuid(i), Uuid(9), "");
  NORVEX_Query query = Query(21, 0x03);
  Walk all;
  EXPECT_EQ(NORVEX_ForEachEntry(&query, Walk::Visit, &all, 0, 0, 0), NORVEX_OK);
  EXPECT_EQ(all.visits, 4);
  Walk stopped;
  stopped.stopAt = 2;
  // The visitor's own return value comes back as the result in place of a status, and the third
  // and fourth entries are not visited.
  EXPECT_EQ(NORVEX_ForEachEntry(&query, Walk::Visit, &stopped, 0, 0, 0), 42);
  EXPECT_EQ(stopped.visits, 2);
}

TEST_F(DirectoryTest, SubscriptionHearsEnableChangeRemovalOverflowAndDisableInOrder) {
  Recorder recorder;
  NORVEX_Query query = Query(4, 0x0b);
  ASSERT_EQ(NORVEX_Subscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  // The same query, callback and context count as one subscription. The refused duplicate must not
  // send a second NORVEX_IS_ENABLED, or the total of five below would be off.
  EXPECT_EQ(NORVEX_Subscribe(&query, Recorder::Host, &recorder), NORVEX_ALREADY_EXISTS);
  PutEntry(QUARNUUID{}, 4, Uuid(1), Uuid(2), "abc");
  PutEntry(QUARNUUID{}, 16, Uuid(1), Uuid(2), "");  // another type: not heard
  Norvex::Test::RemoveEntry(QUARNUUID{}, 4, Uuid(1), Uuid(2));
  Norvex::Test::Overflow(QUARNUUID{});
  ASSERT_EQ(NORVEX_Unsubscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  EXPECT_EQ(NORVEX_Unsubscribe(&query, Recorder::Host, &recorder), NORVEX_NOT_FOUND);
  // Put after the subscription ended, so it must not be heard.
  PutEntry(QUARNUUID{}, 4, Uuid(3), Uuid(2), "");
  std::vector<Heard> heard = recorder.Take();
  ASSERT_EQ(heard.size(), 5u);
  // One status for each step in order: subscribing, the put, the removal, the overflow and
  // unsubscribing. Only the put and the removal concern a particular entry, so only those two
  // carry one.
  const NORVEX_Status expected[] = {NORVEX_IS_ENABLED, NORVEX_OK, NORVEX_NOT_FOUND, NORVEX_OVERFLOW,
                                    NORVEX_IS_DISABLED};
  const bool withEntry[] = {false, true, true, false, false};
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].status, expected[i]) << i;
    EXPECT_EQ(heard[i].hasEntry, withEntry[i]) << i;
  }
  // The length given to the callback covers header and payload together: the header plus the 3
  // bytes of "abc". The length field inside a header counts the payload alone.
  EXPECT_EQ(heard[1].length, NORVEX_HEADER_SIZE + 3u);
}

TEST_F(DirectoryTest, ClusterSubscriptionsNameTheClusterOfEachChange) {
  Recorder recorder;
  NORVEX_Query query = Query(26, 0x03, {}, {}, kClusterB);
  ASSERT_EQ(NORVEX_SubscribeForCluster(&query, Recorder::Cluster, &recorder), NORVEX_OK);
  // Matches in type but lies in the other cluster, so it must stay unheard. That leaves the
  // opening status and one change, and even the opening status names kClusterB.
  PutEntry(kClusterA, 26, Uuid(1), Uuid(1), "");
  PutEntry(kClusterB, 26, Uuid(1), Uuid(1), "");
  std::vector<Heard> heard = recorder.Take();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].status, NORVEX_IS_ENABLED);
  EXPECT_EQ(heard[0].cluster, UuidToText(kClusterB));
  EXPECT_EQ(heard[1].status, NORVEX_OK);
  EXPECT_EQ(heard[1].cluster, UuidToText(kClusterB));
}

// Collects the outcome of one write. calls is raised last, so whoever sees the new count also sees
// the status and revision stored before it. The callback reads entry without a null check, so a
// refused write has to hand over an entry too.
struct WriteDone {
  std::atomic<int> calls{0};
  NORVEX_Status status = -1;
  uint64_t revision = 0;
  static int Done(void* self, const NORVEX_EntryHeader* entry, uint32_t, NORVEX_Status status) {
    WriteDone* done = static_cast<WriteDone*>(self);
    done->status = status;
    done->revision = entry->revision;
    ++done->calls;
    return 0;
  }
};

TEST_F(DirectoryTest, UpdateBumpsTheRevisionAndCallsBackOnceWithTheWriteStatus) {
  // The header is laid over raw bytes and holds 64-bit fields, hence the alignment. The payload
  // follows directly after NORVEX_HEADER_SIZE bytes, and zeroing leaves the flags empty.
  alignas(8) uint8_t buffer[NORVEX_HEADER_SIZE + 4] = {};
  auto* entry = reinterpret_cast<NORVEX_EntryHeader*>(buffer);
  entry->uuid = QUARN_UUID_SELF;
  entry->owner = QUARN_UUID_SELF;
  entry->type = 24;
  entry->length = 4;
  std::memcpy(buffer + NORVEX_HEADER_SIZE, "ABCD", 4);
  // The first write creates the entry at revision 0 and the second, of the same entry, reports 1.
  for (uint64_t expectedRevision : {0u, 1u}) {
    WriteDone done;
    ASSERT_EQ(NORVEX_UpdateEntry(entry, WriteDone::Done, &done), NORVEX_OK);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, NORVEX_OK);
    EXPECT_EQ(done.revision, expectedRevision);
  }
  ASSERT_EQ(Norvex::Test::Writes().size(), 2u);
  // QUARN_UUID_SELF in the owner field is replaced by the real host UUID before the write is
  // recorded.
  EXPECT_EQ(UuidToText(Norvex::Test::Writes()[0].header.owner), UuidToText(Norvex::Test::GetSelfUuid()));
  EXPECT_EQ(Norvex::Test::Writes()[1].payload, "ABCD");
  // The test never sets this flag in its header, so the update itself has to add it.
  EXPECT_EQ(Norvex::Test::Writes()[1].header.flags & NORVEX_ENTRY_OWNER_HEALTHY, NORVEX_ENTRY_OWNER_HEALTHY);

  Sim::SetSetting("norvex.write", "1");
  Sim::SetSetting("norvex.write.status", "0xbad0005");
  WriteDone refused;
  // The call still returns NORVEX_OK when the write is refused; the failure reaches the caller
  // through the callback alone. The refused write is not recorded, so the number of writes stays
  // at 2.
  ASSERT_EQ(NORVEX_UpdateEntry(entry, WriteDone::Done, &refused), NORVEX_OK);
  EXPECT_EQ(refused.calls, 1);
  EXPECT_EQ(refused.status, NORVEX_ALREADY_EXISTS);
  EXPECT_EQ(Norvex::Test::Writes().size(), 2u);
}

// Keeps every status heard together with its cluster, in order of arrival.
struct StatusHeard {
  std::vector<std::pair<uint32_t, std::string>> calls;
  static void Heard(void* self, uint32_t status, QUARNUUID cluster) {
    static_cast<StatusHeard*>(self)->calls.push_back({status, UuidToText(cluster)});
  }
};

TEST_F(DirectoryTest, StatusCallbackRegistersOnceAndHearsEveryClusterStatus) {
  // Set before the callback exists. Registration has to report it, which makes (1, kClusterA) the
  // first call heard; the refused second registration must not report it again.
  Norvex::Test::SetClusterStatus(kClusterA, 1);
  StatusHeard heard;
  ASSERT_EQ(NORVEX_RegisterStatusCallbackForCluster(StatusHeard::Heard, &heard, 0, 0), NORVEX_OK);
  EXPECT_EQ(NORVEX_RegisterStatusCallbackForCluster(StatusHeard::Heard, &heard, 0, 0), NORVEX_ALREADY_EXISTS);
  Norvex::Test::SetClusterStatus(kClusterB, 3);
  ASSERT_EQ(heard.calls.size(), 2u);
  EXPECT_EQ(heard.calls[0], std::make_pair(1u, UuidToText(kClusterA)));
  EXPECT_EQ(heard.calls[1], std::make_pair(3u, UuidToText(kClusterB)));
  // nodeType starts at 9 so that the expected default of 0 can only come from the call having
  // written it.
  uint32_t status = 0, nodeType = 9;
  EXPECT_EQ(NORVEX_GetStatusForCluster(kClusterB, &status), NORVEX_OK);
  EXPECT_EQ(status, 3u);
  EXPECT_EQ(NORVEX_GetQuarnNodeType(kClusterB, &nodeType), NORVEX_OK);
  EXPECT_EQ(nodeType, 0u);
  Norvex::Test::SetNodeType(kClusterB, 2);
  EXPECT_EQ(NORVEX_GetQuarnNodeType(kClusterB, &nodeType), NORVEX_OK);
  EXPECT_EQ(nodeType, 2u);
  // A cluster that was never mentioned gives NORVEX_NOT_FOUND, whereas kClusterB was known through
  // its status before it had a node type.
  EXPECT_EQ(NORVEX_GetQuarnNodeType(Uuid(0x77), &nodeType), NORVEX_NOT_FOUND);
}

TEST_F(DirectoryTest, CallbacksRunOnTheDirectoryThreadInOrder) {
  Norvex::Test::SetSynchronousDelivery(false);
  Recorder recorder;
  NORVEX_Query query = Query(4, 0x03);
  ASSERT_EQ(NORVEX_Subscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  for (uint8_t i = 1; i <= 20; ++i) PutEntry(QUARNUUID{}, 4, Uuid(i), Uuid(1), "");
  // Unsubscribing does not drop changes that are already queued. All 20 are still heard, and with
  // the opening and closing statuses that makes 22. Index 0 is the opening status, so entry 20
  // sits at index 20.
  ASSERT_EQ(NORVEX_Unsubscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  Norvex::Test::WaitForDeliveries();
  std::vector<Heard> heard = recorder.Take();
  ASSERT_EQ(heard.size(), 22u);
  EXPECT_EQ(heard.front().status, NORVEX_IS_ENABLED);
  EXPECT_EQ(heard[20].uuid, UuidToText(Uuid(20)));
  EXPECT_EQ(heard.back().status, NORVEX_IS_DISABLED);
}

// Fixture for timed waits. The pool is created after the base set-up and shut down before the base
// tear-down, so it lives entirely within the simulated host's lifetime.
class WaitTest : public NorvexFixture {
 protected:
  void SetUp() override {
    NorvexFixture::SetUp();
    Halvek::System::ThreadPoolOptions options;
    // In manual mode work runs when a thread asks for it, for example through RunPending.
    options.manual = true;
    pool_ = Halvek::System::ThreadPool::Create(options);
  }
  void TearDown() override {
    pool_->Shutdown();
    pool_ = nullptr;
    NorvexFixture::TearDown();
  }
  Halvek::Ref<Halvek::System::ThreadPool> pool_;
};

TEST_F(WaitTest, PresentEntryAnswersAtOnce) {
  PutEntry(QUARNUUID{}, 16, Uuid(1), Uuid(2), "");
  NORVEX_Query query = Query(16, 0x05, {}, Uuid(1));
  const int64_t before = Halvek::System::GetMonotonicTimeUs();
  EXPECT_EQ(NORVEX_WaitForEntry(&query, 10), NORVEX_OK);
  // The virtual clock must not have moved at all: an entry that is already there answers without
  // any waiting.
  EXPECT_EQ(Halvek::System::GetMonotonicTimeUs(), before);
}

TEST_F(WaitTest, AbsentEntryTimesOutAfterTheVirtualSeconds) {
  NORVEX_Query query = Query(16, 0x05, {}, Uuid(1));
  const int64_t before = Halvek::System::GetMonotonicTimeUs();
  EXPECT_EQ(NORVEX_WaitForEntry(&query, 10), NORVEX_TIMEOUT);
  // Exactly 10 seconds in microseconds. Equality is possible because the clock is virtual; real
  // time would add some jitter.
  EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - before, 10 * 1000000);
}

TEST_F(WaitTest, WaiterOnAnotherThreadWakesWhenTheEntryArrives) {
  pool_->RunPending();  // this thread drives the clock
  NORVEX_Query query = Query(16, 0x05, {}, Uuid(1));
  std::atomic<NORVEX_Status> result{-1};
  std::thread waiter([&] { result = NORVEX_WaitForEntry(&query, 10); });
  // The entry may arrive before or after the other thread starts to wait. Both orders must give
  // NORVEX_OK, either at once or by waking the waiter, so no synchronisation is needed here.
  PutEntry(QUARNUUID{}, 16, Uuid(1), Uuid(2), "");
  waiter.join();
  EXPECT_EQ(result.load(), NORVEX_OK);
}

TEST_F(WaitTest, EndingTheWaitsWakesAWaiterAndAnswersEveryLaterWaitAtOnceUntilAReset) {
  pool_->RunPending();  // this thread drives the clock
  NORVEX_Query query = Query(16, 0x05, {}, Uuid(1));
  std::atomic<NORVEX_Status> result{-1};
  std::thread waiter([&] { result = NORVEX_WaitForEntry(&query, 10); });
  // Makes sure the other thread is really waiting before the waits are ended. Without this it
  // might start late, and waking a blocked waiter would go untested.
  ASSERT_TRUE(Norvex::Test::WaitUntil([] { return Norvex::Test::WaitsInProgress() == 1; }));
  const int64_t before = Halvek::System::GetMonotonicTimeUs();

  EXPECT_EQ(NORVEX_EndWaits(), NORVEX_OK);
  waiter.join();
  EXPECT_EQ(result.load(), NORVEX_NOT_INITIALIZED);
  EXPECT_EQ(Norvex::Test::WaitsInProgress(), 0);
  PutEntry(QUARNUUID{}, 16, Uuid(1), Uuid(2), "");
  // The entry is present now, yet the wait is refused: the ended state is checked ahead of the
  // directory's contents and takes no virtual time.
  EXPECT_EQ(NORVEX_WaitForEntry(&query, 10), NORVEX_NOT_INITIALIZED);
  EXPECT_EQ(Halvek::System::GetMonotonicTimeUs(), before);
  // The other calls work on.
  NORVEX_EntryHeader header{};
  EXPECT_EQ(NORVEX_FindEntry(&query, 0, &header, sizeof header), NORVEX_OK);

  Norvex::Test::Reset();
  // Put again after the reset so that the check needs no assumption about entries surviving it.
  PutEntry(QUARNUUID{}, 16, Uuid(1), Uuid(2), "");
  EXPECT_EQ(NORVEX_WaitForEntry(&query, 10), NORVEX_OK);
}

// The condition is asked once more at the time-out, and then too without the lock that tells the
// waiters: a wait for an entry, which tells them while it holds the directory's lock, goes through
// meanwhile instead of the two locks being taken in both orders.
TEST_F(WaitTest, TheConditionAskedAtTheTimeOutLetsADirectoryWaitThrough) {
  PutEntry(QUARNUUID{}, 16, Uuid(1), Uuid(2), "");
  const NORVEX_Query query = Query(16, 0x05, {}, Uuid(1));
  // Declared after query and so destroyed before it. A future from std::async blocks in its
  // destructor, which keeps the reference to query valid for the thread even if a check fails.
  std::future<NORVEX_Status> waited;
  bool through = false;
  int asked = 0;
  EXPECT_FALSE(Norvex::Test::WaitUntil(
      [&] {
        // With a time-out of 0 the condition is asked once at the start and once at the time-out.
        // Only the second time starts the other wait, which could not finish while this thread
        // held a lock it needs.
        if (++asked == 2) {
          waited = std::async(std::launch::async, [&query] { return NORVEX_WaitForEntry(&query, 10); });
          // A bound on the wait for the other thread, not a pause.
          through = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        return false;
      },
      0));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(through);
  EXPECT_EQ(waited.get(), NORVEX_OK);
}

}  // namespace

TEST_F(DirectoryTest, AnUnsubscriptionReturnsOnlyOnceItsCallbackInFlightHasRun) {
  Norvex::Test::SetSynchronousDelivery(false);
  Norvex::Test::HoldNextDelivery(4);
  // The first delivery after the hold is set is the NORVEX_IS_ENABLED from subscribing, so that is
  // the callback kept in flight while the put queues up behind it.
  Recorder recorder;
  NORVEX_Query query = Query(4, 0x03);
  ASSERT_EQ(NORVEX_Subscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  PutEntry(QUARNUUID{}, 4, Uuid(1), Uuid(1), "");
  ASSERT_TRUE(Norvex::Test::WaitForHeldDelivery(10000));
  EXPECT_TRUE(Norvex::Test::HeldDeliveryRunning());

  // Nothing in this test ends the hold explicitly. The unsubscription has to see the held callback
  // finished before it returns, since a caller may destroy the context right afterwards.
  ASSERT_EQ(NORVEX_Unsubscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  EXPECT_FALSE(Norvex::Test::HeldDeliveryRunning());
  // The change and the closing status were queued behind it and come later.
  Norvex::Test::WaitForDeliveries();
  std::vector<Heard> heard = recorder.Take();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard.front().status, NORVEX_IS_ENABLED);
  EXPECT_EQ(heard.back().status, NORVEX_IS_DISABLED);
}

TEST_F(DirectoryTest, AHoldEndedWithoutAnUnsubscriptionLeavesNoCallbackRunning) {
  Norvex::Test::SetSynchronousDelivery(false);
  Norvex::Test::HoldNextDelivery(4);
  Recorder recorder;
  NORVEX_Query query = Query(4, 0x03);
  ASSERT_EQ(NORVEX_Subscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  ASSERT_TRUE(Norvex::Test::WaitForHeldDelivery(10000));

  // Here the hold ends while the subscription is still active. The opening status completes
  // normally, and the later unsubscription adds only the closing one, giving two in all.
  Norvex::Test::EndDeliveryHold();
  Norvex::Test::WaitForDeliveries();
  EXPECT_FALSE(Norvex::Test::HeldDeliveryRunning());
  ASSERT_EQ(NORVEX_Unsubscribe(&query, Recorder::Host, &recorder), NORVEX_OK);
  Norvex::Test::WaitForDeliveries();  // the closing status
  EXPECT_EQ(recorder.Take().size(), 2u);
}
