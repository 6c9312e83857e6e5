// The content digests: the same on every back-end, whatever order the records are stored in.
#include <gtest/gtest.h>

#include <algorithm>

#include "BrimoStoreFixture.h"

namespace BrimoTest {
namespace {

namespace BrimoLib = KivoBrimo::BrimoLib;

// Checks the digests GetDbHash gives for the stored policies and datastores, with the
// parameterised tests run on both back-ends. A test stores records through AddPolicyInfo or
// AddDatastoreInfo, each call replacing the set stored before, and compares the digest with a
// fixed value or with one taken earlier. The fixed values pin the digest's format itself, so a
// change of field order or number writing shows up even if both back-ends change alike. The last
// test stores the same records on one back-end after the other.
class ContentHashTest : public EveryBackendTest {};

TEST_P(ContentHashTest, WorkedPolicyExample) {
  BrimoLib::AddPolicyInfo({Policy("gold", "p1", 3, {Blob("ns", "abc")})});
  EXPECT_EQ(BrimoLib::GetDbHash().policyInfoHash, "791ceb284d41aa3abc06ffb21d1dc500");
  // With no datastores stored the digest is the empty string, not the digest of an empty text.
  EXPECT_EQ(BrimoLib::GetDbHash().dsInfoHash, "");
}

TEST_P(ContentHashTest, WorkedDatastoreExamplesInEitherOrder) {
  BrimoLib::AddDatastoreInfo({Datastore("u1", "ns", "p1")});
  EXPECT_EQ(BrimoLib::GetDbHash().dsInfoHash, "e35d9ce9f6d3a8034c74689065975898");
  EXPECT_EQ(BrimoLib::GetDbHash().policyInfoHash, "");
  BrimoLib::AddDatastoreInfo({Datastore("u1", "ns", "p1"), Datastore("u2", "ns", "p2")});
  EXPECT_EQ(BrimoLib::GetDbHash().dsInfoHash, "5f814039f28a36ef4698b71720c189d8");
  BrimoLib::AddDatastoreInfo({Datastore("u2", "ns", "p2"), Datastore("u1", "ns", "p1")});
  EXPECT_EQ(BrimoLib::GetDbHash().dsInfoHash, "5f814039f28a36ef4698b71720c189d8");
}

TEST_P(ContentHashTest, StoredOrderOfPoliciesAndBodiesDoesNotMatter) {
  BrimoPolicyInfo a = Policy("a", "p1", 1, {Blob("X", "x"), Blob("A", "a")});
  BrimoPolicyInfo b = Policy("b", "p2", 2, {Blob("Q", "q")});
  BrimoLib::AddPolicyInfo({a, b});
  std::string first = BrimoLib::GetDbHash().policyInfoHash;
  // Both levels are turned round: the bodies of a go from X, A to A, X, and the policies from a, b
  // to b, a.
  std::reverse(a.policyBlobs.begin(), a.policyBlobs.end());
  BrimoLib::AddPolicyInfo({b, a});
  EXPECT_EQ(BrimoLib::GetDbHash().policyInfoHash, first);
  // Two empty digests would also compare equal, so the length shows that there was something to
  // compare.
  EXPECT_EQ(first.size(), 32u);
}

// Each row changes one thing of the base policy; every change must change the digest.
TEST_P(ContentHashTest, AnyChangeOfContentChangesThePolicyDigest) {
  const BrimoPolicyInfo base = Policy("gold", "p1", 3, {Blob("ns", "abc")});
  BrimoLib::AddPolicyInfo({base});
  const std::string baseHash = BrimoLib::GetDbHash().policyInfoHash;
  struct Change {
    const char* what;
    void (*apply)(BrimoPolicyInfo&);
  };
  const Change changes[] = {
      {"body byte", [](BrimoPolicyInfo& p) { p.policyBlobs[0].policyBlob = "abd"; }},
      {"generation", [](BrimoPolicyInfo& p) { p.generationNumber = 4; }},
      {"namespace", [](BrimoPolicyInfo& p) { p.policyBlobs[0].dsNamespace = "nt"; }},
      {"name", [](BrimoPolicyInfo& p) { p.policyName = "Gold"; }},
      {"description", [](BrimoPolicyInfo& p) { p.policyDescription = "e"; }},
  };
  for (const Change& change : changes) {
    // A fresh copy for each row keeps the changes apart; if they piled up, a row without effect
    // would still pass because of the rows before it.
    BrimoPolicyInfo changed = base;
    change.apply(changed);
    BrimoLib::AddPolicyInfo({changed});
    EXPECT_NE(BrimoLib::GetDbHash().policyInfoHash, baseHash) << change.what;
  }
}

TEST_P(ContentHashTest, NegativeGenerationIsWrittenWithItsSign) {
  // The text is "gp1d-1": its digest b2ef4d0b2a6f360911ba5fccf3b7afe0, digested once more.
  BrimoLib::AddPolicyInfo({Policy("g", "p1", -1, {}, "d")});
  // The fields follow one another without separators: name g, id p1, description d, then the
  // generation as a signed decimal.
  EXPECT_EQ(BrimoLib::GetDbHash().policyInfoHash, "8d2302e7d857cc9f78b2064370ab2049");
}

TEST_P(ContentHashTest, DatastoresOfEmptyFieldsAddNothing) {
  // Two records are stored, but with every field empty they put no text into the digest, so the
  // answer equals that of an empty set.
  BrimoLib::AddDatastoreInfo({BrimoDatastoreInfo(), BrimoDatastoreInfo()});
  EXPECT_EQ(BrimoLib::GetDbHash().dsInfoHash, "");
  BrimoLib::AddPolicyInfo({BrimoPolicyInfo()});
  EXPECT_EQ(BrimoLib::GetDbHash().policyInfoHash.size(), 32u);  // the generation number is always there
}

TEST_P(ContentHashTest, TextFieldsAreDigestedUpToTheirFirstZeroByte) {
  // The explicit length 11 keeps the zero byte and the six characters after it in the name; only
  // "gold" reaches the digest, which gives the worked example's value again.
  BrimoLib::AddPolicyInfo({Policy(std::string("gold\0hidden", 11), "p1", 3, {Blob("ns", "abc")})});
  EXPECT_EQ(BrimoLib::GetDbHash().policyInfoHash, "791ceb284d41aa3abc06ffb21d1dc500");
  BrimoLib::AddPolicyInfo({Policy("gold", "p1", 3, {Blob("ns", std::string("abc\0", 4))})});
  EXPECT_NE(BrimoLib::GetDbHash().policyInfoHash, "791ceb284d41aa3abc06ffb21d1dc500");  // bodies count whole
}

INSTANTIATE_TEST_SUITE_P(Backends, ContentHashTest, ::testing::Values(Backend::ConfigStore, Backend::ConfigFile),
                         ParamName);

class ContentHashAcrossBackendsTest : public SingleBackendTest<Backend::ConfigFile> {};

TEST_F(ContentHashAcrossBackendsTest, BothBackendsGiveTheSameDigestsForTheSameRecords) {
  const std::vector<BrimoPolicyInfo> policies = {Policy("a", "p1", 1, {Blob("QUARN", "q"), Blob("NFS", "n")}),
                                                 Policy("b", "p2", -5, {Blob("QUARN", std::string("\xff\0", 2))})};
  const std::vector<BrimoDatastoreInfo> datastores = {Datastore("u1", "QUARN", "p1"), Datastore("u2", "NFS", "")};
  BrimoLib::AddPolicyInfo(policies);
  BrimoLib::AddDatastoreInfo(datastores);
  // Taken before the switch, because GetDbHash answers from the back-end selected at the time of
  // the call.
  KivoBrimo::BrimoKivoConfHash fromFile = BrimoLib::GetDbHash();
  SelectBackend(Backend::ConfigStore);
  BrimoLib::AddPolicyInfo({policies[1], policies[0]});
  BrimoLib::AddDatastoreInfo({datastores[1], datastores[0]});
  KivoBrimo::BrimoKivoConfHash fromStore = BrimoLib::GetDbHash();
  EXPECT_EQ(fromStore.policyInfoHash, fromFile.policyInfoHash);
  EXPECT_EQ(fromStore.dsInfoHash, fromFile.dsInfoHash);
  EXPECT_EQ(fromStore.policyInfoHash.size(), 32u);
}

}  // namespace
}  // namespace BrimoTest
