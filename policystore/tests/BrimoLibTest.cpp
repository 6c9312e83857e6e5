// What every back-end of the policy store does alike.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "BrimoStoreFixture.h"
#include "telmic/TelmicException.h"
#include "ulkctl/ConfigFileException.h"

namespace BrimoTest {
namespace {

namespace BrimoLib = KivoBrimo::BrimoLib;

// Each test runs once per back-end, so an expectation belongs here only if it holds for both.
class BrimoLibTest : public EveryBackendTest {};

// Gold has bodies for two namespaces, silver none for QUARN and bronze none at all, which gives
// the lookups both hits and misses. The names are not in alphabetical order, so a listing sorted
// by name would show.
std::vector<BrimoPolicyInfo> SamplePolicies() {
  return {Policy("gold", "p1", 3, {Blob("QUARN", "gold-quarn"), Blob("NFS", "gold-nfs")}),
          Policy("silver", "p2", 7, {Blob("NFS", "silver-nfs")}),
          Policy("bronze", "p3", 0, {})};
}

// The third datastore has a namespace but no default policy, which separates a lookup through the
// default from one with a given policy id.
std::vector<BrimoDatastoreInfo> SampleDatastores() {
  return {Datastore("ds:///quarn/1", "QUARN", "p1"), Datastore("ds:///nfs/1", "NFS", "p2"),
          Datastore("ds:///nfs/2", "NFS", "")};
}

TEST_P(BrimoLibTest, EmptyStoreAnswersEmpty) {
  BrimoLib::Init();
  EXPECT_TRUE(BrimoLib::ListPolicyInfo().empty());
  EXPECT_TRUE(BrimoLib::ListDatastoreInfo().empty());
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("p1"), "");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobByName("gold"), "");
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob("ds:///quarn/1"), "");
  EXPECT_EQ(BrimoLib::GetPolicyBlobById("p1", "ds:///quarn/1"), "");
  // The digest of an empty set is an empty text, not the MD5 of nothing.
  KivoBrimo::BrimoKivoConfHash hash = BrimoLib::GetDbHash();
  EXPECT_EQ(hash.policyInfoHash, "");
  EXPECT_EQ(hash.dsInfoHash, "");
}

TEST_P(BrimoLibTest, StoredSetsListAndLookUp) {
  BrimoLib::AddPolicyInfo(SamplePolicies());
  BrimoLib::AddDatastoreInfo(SampleDatastores());
  // The texts are compared position by position, so the listing has to keep the order in which the
  // records were added.
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(SamplePolicies()));
  EXPECT_EQ(Describe(BrimoLib::ListDatastoreInfo()), Describe(SampleDatastores()));

  struct Lookup {
    std::string got;
    std::string want;
  };
  const Lookup lookups[] = {
      {BrimoLib::GetQuarnPolicyBlobById("p1"), "gold-quarn"},
      {BrimoLib::GetQuarnPolicyBlobByName("gold"), "gold-quarn"},
      {BrimoLib::GetQuarnPolicyBlobByName("silver"), ""},  // bodies only for other namespaces
      {BrimoLib::GetQuarnPolicyBlobById("p9"), ""},
      {BrimoLib::GetQuarnPolicyBlobByName("GOLD"), ""},  // exact comparison
      {BrimoLib::GetDefaultPolicyBlob("ds:///quarn/1"), "gold-quarn"},
      {BrimoLib::GetDefaultPolicyBlob("ds:///nfs/1"), "silver-nfs"},
      {BrimoLib::GetDefaultPolicyBlob("ds:///nfs/2"), ""},     // no default policy
      {BrimoLib::GetDefaultPolicyBlob("ds:///unknown"), ""},   // no such datastore
      {BrimoLib::GetPolicyBlobById("p1", "ds:///nfs/2"), "gold-nfs"},
      {BrimoLib::GetPolicyBlobById("p3", "ds:///nfs/2"), ""},
      {BrimoLib::GetPolicyBlobById("p1", "ds:///unknown"), ""},
  };
  for (size_t i = 0; i < sizeof lookups / sizeof lookups[0]; ++i) {
    EXPECT_EQ(lookups[i].got, lookups[i].want) << "lookup " << i;
  }
}

// An add drops the old records of its own kind, even those whose names do not return, and leaves
// the other kind alone. An empty list is a valid set and clears the kind.
TEST_P(BrimoLibTest, AddingReplacesTheWholeSetOfItsKindOnly) {
  BrimoLib::AddPolicyInfo(SamplePolicies());
  BrimoLib::AddDatastoreInfo(SampleDatastores());
  std::vector<BrimoPolicyInfo> replacement = {Policy("platinum", "p4", 1, {Blob("QUARN", "pt")})};
  BrimoLib::AddPolicyInfo(replacement);
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(replacement));
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("p1"), "");
  EXPECT_EQ(Describe(BrimoLib::ListDatastoreInfo()), Describe(SampleDatastores()));

  BrimoLib::AddDatastoreInfo({});
  EXPECT_TRUE(BrimoLib::ListDatastoreInfo().empty());
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(replacement));
  BrimoLib::AddPolicyInfo({});
  EXPECT_TRUE(BrimoLib::ListPolicyInfo().empty());
}

// The first reset meets a store never written to, the last one a store already emptied; neither
// may throw.
TEST_P(BrimoLibTest, ResetEmptiesBothSetsAndSucceedsOnAnEmptyStore) {
  BrimoLib::Reset();
  BrimoLib::AddPolicyInfo(SamplePolicies());
  BrimoLib::AddDatastoreInfo(SampleDatastores());
  BrimoLib::Reset();
  EXPECT_TRUE(BrimoLib::ListPolicyInfo().empty());
  EXPECT_TRUE(BrimoLib::ListDatastoreInfo().empty());
  BrimoLib::Reset();
}

TEST_P(BrimoLibTest, GenerationNumbersKeepAllSixtyFourBits) {
  // Cut to 32 bits, the first value, 4294967297, would come back as 1. The two limits and -1 check
  // the sign and the full range.
  const int64_t generations[] = {(int64_t{1} << 32) + 1, INT64_MAX, INT64_MIN, -1, 0};
  std::vector<BrimoPolicyInfo> policies;
  for (int64_t generation : generations) {
    // Names and ids are derived from the number, such as "n-1" and "i-1", to keep the five
    // policies distinct.
    policies.push_back(Policy("n" + std::to_string(generation), "i" + std::to_string(generation), generation));
  }
  BrimoLib::AddPolicyInfo(policies);
  std::vector<BrimoPolicyInfo> listed = BrimoLib::ListPolicyInfo();
  ASSERT_EQ(listed.size(), policies.size());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].generationNumber, generations[i]);
}

TEST_P(BrimoLibTest, BodiesKeepEveryByte) {
  std::string body;
  // Every byte value from 255 down to 0, then two more zero bytes: 258 in all. Code that treats
  // the body as a C string would lose the end.
  for (int c = 255; c >= 0; --c) body.push_back(static_cast<char>(c));
  // The explicit length is needed: without it the string would stop at the first zero and add
  // nothing.
  body += std::string("\0\0", 2);
  // The second body has a namespace but no content, and must still be listed as a body instead of
  // vanishing.
  BrimoLib::AddPolicyInfo({Policy("bin", "b1", 1, {Blob("QUARN", body), Blob("EMPTY", "")})});
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("b1"), body);
  std::vector<BrimoPolicyInfo> listed = BrimoLib::ListPolicyInfo();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].policyBlobs.size(), 2u);
  EXPECT_EQ(listed[0].policyBlobs[0].policyBlob, body);
  EXPECT_EQ(listed[0].policyBlobs[1].policyBlob, "");
}

// Empty names and URLs are keys like any other. In the configuration store they even form the
// object id, so neither back-end may drop such a record.
TEST_P(BrimoLibTest, ARecordOfEmptyFieldsIsStoredLikeAnyOther) {
  BrimoLib::AddPolicyInfo({BrimoPolicyInfo()});
  BrimoLib::AddDatastoreInfo({BrimoDatastoreInfo()});
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(std::vector<BrimoPolicyInfo>{BrimoPolicyInfo()}));
  EXPECT_EQ(Describe(BrimoLib::ListDatastoreInfo()), Describe(std::vector<BrimoDatastoreInfo>{BrimoDatastoreInfo()}));
}

// The store refuses the third of five policies: the set stored before stays whole.
TEST_P(BrimoLibTest, AFailureAtTheThirdOfFivePoliciesKeepsTheOldSet) {
  BrimoLib::AddPolicyInfo(SamplePolicies());
  std::vector<BrimoPolicyInfo> five;
  for (int i = 0; i < 5; ++i) {
    five.push_back(Policy("new" + std::to_string(i), "n" + std::to_string(i), i, {Blob("QUARN", "b")}));
  }
  // Each back-end is made to fail at a point of its own: the configuration store when it sets an
  // object, the configuration file when it encodes a body. Every new policy has exactly one body,
  // so the third encoding belongs to the third policy.
  if (GetParam() == Backend::ConfigStore) {
    Sim::SetSetting("telmic.failSet.at", "3");
    Sim::SetSetting("telmic.failSet.message", "store is full");
    Sim::SetSetting("telmic.failSet.code", "28");
    try {
      BrimoLib::AddPolicyInfo(five);
      FAIL() << "the add should fail";
    } catch (const KivoTelmic::TelmicException& e) {
      // Message and code must arrive as the store raised them, which shows that the rollback does
      // not replace the first exception.
      EXPECT_EQ(e.GetMessage(), "store is full");
      EXPECT_EQ(e.GetErrorCode(), 28);
    }
  } else {
    Sim::SetSetting("garvo.Base64_EasyEncode.at", "3");
    try {
      BrimoLib::AddPolicyInfo(five);
      FAIL() << "the add should fail";
    } catch (const UlkCtl::Config::ConfigFileException& e) {
      EXPECT_EQ(e.GetMessage(), "Unable to Encode string");
    }
  }
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(SamplePolicies()));
  // The same add now succeeds, so the failed one left behind no open transaction or lock that
  // blocks later writes.
  BrimoLib::AddPolicyInfo(five);
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(five));
}

TEST_P(BrimoLibTest, EachBackendKeepsItsOwnSets) {
  BrimoLib::AddPolicyInfo(SamplePolicies());
  // Only the switch changes and both stores stay in place, so the first set must be there again
  // after switching back.
  SelectBackend(GetParam() == Backend::ConfigStore ? Backend::ConfigFile : Backend::ConfigStore);
  EXPECT_TRUE(BrimoLib::ListPolicyInfo().empty());
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("p1"), "");
  SelectBackend(GetParam());
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(SamplePolicies()));
}

// Writers on several threads replace the set whole, one after the other: what remains is
// exactly one of the sets written, never a mixture.
TEST_P(BrimoLibTest, ConcurrentWritersNeverMixTheirSets) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 5;
  // All names carry the writer's number, such as "w2-0", so records of two writers in one set
  // would be noticed.
  auto setOf = [](int writer) {
    std::vector<BrimoPolicyInfo> set;
    for (int i = 0; i < 3; ++i) {
      std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
      set.push_back(Policy(name, name, writer, {Blob("QUARN", name)}));
    }
    return set;
  };
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    // The writer number is captured by value because the loop goes on changing it. The builder is
    // captured by reference, which holds because the threads are joined before it goes out of
    // scope.
    writers.emplace_back([writer, &setOf] {
      for (int round = 0; round < kRounds; ++round) BrimoLib::AddPolicyInfo(setOf(writer));
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::vector<std::string> stored = Describe(BrimoLib::ListPolicyInfo());
  bool isOneOfThem = false;
  // Any writer may have come last, so a match with one complete set is enough; the order of the
  // threads is not fixed.
  for (int writer = 0; writer < kWriters; ++writer) isOneOfThem = isOneOfThem || stored == Describe(setOf(writer));
  EXPECT_TRUE(isOneOfThem);
}

INSTANTIATE_TEST_SUITE_P(Backends, BrimoLibTest, ::testing::Values(Backend::ConfigStore, Backend::ConfigFile),
                         ParamName);

}  // namespace
}  // namespace BrimoTest
