// The configuration-store back-end: its objects, its skipping rules and its transactions.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "BrimoStoreFixture.h"
#include "telmic/TelmicException.h"
#include "telmic/TelmicStore.h"

namespace BrimoTest {
namespace {

namespace BrimoLib = KivoBrimo::BrimoLib;
using namespace KivoTelmic;

// Tests the configuration-store back-end from two sides: through the BrimoLib calls, and by
// reading or planting objects directly in the store behind them. Writes replace a whole set inside
// a transaction, so the tests make single store operations fail through Sim settings and check
// that the earlier sets are still listed. Reads are checked for what they tolerate: an object with
// missing or mistyped values is left out of a listing, while a failed open, get or list reaches
// the caller as an exception.
const TelmicObjectId kPolicies("brimo_policies", "storage", "kivo");

// The policy's name is the last part of its object id, so a test can fetch one policy's object or
// plant another beside those BrimoLib wrote.
TelmicObjectId PolicyObject(const std::string& name) {
  return TelmicObjectId("brimo_policies", "storage", "kivo", name);
}

std::shared_ptr<TelmicStore> Store() { return Telmic::GetStore(sGlobalNamespace); }

// Keeps the order in which the object gives its values; the tests compare whole vectors, so an
// extra, missing or moved key fails them.
std::vector<std::string> Keys(const ReadOnlyObject& object) {
  std::vector<std::string> keys;
  for (const auto& value : object.GetValues()) keys.push_back(value.key);
  return keys;
}

using TelmicBackendTest = SingleBackendTest<Backend::ConfigStore>;

TEST_F(TelmicBackendTest, PoliciesAndDatastoresAreStoreObjectsOfTheirOwn) {
  std::string body("q\0\xfe", 3);
  BrimoLib::AddPolicyInfo({Policy("gold", "p1", 5, {Blob("QUARN", body), Blob("NFS", "n")})});
  BrimoLib::AddDatastoreInfo({Datastore("ds:///1", "QUARN", "p1")});

  auto policy = Store()->GetObject(PolicyObject("gold"));
  ASSERT_TRUE(policy);
  EXPECT_EQ(Keys(*policy), (std::vector<std::string>{"name", "policy_id", "description", "generation_number"}));
  // A body is a sub-object of its policy, named by its datastore namespace; this is why a body
  // needs a namespace to be stored.
  auto blob = policy->GetSubObject(SubObjectId("blobs", "QUARN"));
  ASSERT_TRUE(blob);
  EXPECT_EQ(Keys(*blob), (std::vector<std::string>{"blob", "datastore_namespace"}));
  std::string stored;
  blob->GetValue("blob", stored);
  EXPECT_EQ(stored, body);

  auto datastore = Store()->GetObject(TelmicObjectId("brimo_datastores", "storage", "kivo", "ds:///1"));
  ASSERT_TRUE(datastore);
  EXPECT_EQ(Keys(*datastore), (std::vector<std::string>{"url", "datastore_namespace", "drp_policy_id"}));
}

TEST_F(TelmicBackendTest, BodiesWithoutNamespaceAreNotStored) {
  // Policy a keeps only its QUARN body. Policy b loses its single body but is still stored, so
  // dropping a body never drops the policy.
  BrimoLib::AddPolicyInfo({Policy("a", "p1", 1, {Blob("", "lost"), Blob("QUARN", "kept")}),
                           Policy("b", "p2", 1, {Blob("", "lost")})});
  std::vector<BrimoPolicyInfo> listed = BrimoLib::ListPolicyInfo();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(Describe(listed[0].policyBlobs), (std::vector<std::string>{"{QUARN:kept}"}));
  EXPECT_TRUE(listed[1].policyBlobs.empty());
  EXPECT_EQ(BrimoLib::GetPolicyBlobById("p1", "ds:///unknown"), "");  // empty namespace answers empty
}

TEST_F(TelmicBackendTest, DeletingNothingIsNoFailureEvenWhenTheStoreReportsIt) {
  // Adding and resetting both delete the old objects first. With this setting a delete that finds
  // nothing reports an error, which the first adds, the second reset and the empty adds below all
  // have to absorb.
  Sim::SetSetting("telmic.deleteNothingFails", "1");
  BrimoLib::AddPolicyInfo({Policy("a", "p1")});
  BrimoLib::AddDatastoreInfo({Datastore("u", "n", "p1")});
  BrimoLib::Reset();
  BrimoLib::Reset();
  BrimoLib::AddPolicyInfo({});
  BrimoLib::AddDatastoreInfo({});
  EXPECT_TRUE(BrimoLib::ListPolicyInfo().empty());
}

// One planted failure: the write to call, the store operation that fails in it, and the kind of
// exception expected to come out.
struct WriteFailure {
  const char* operation;
  std::function<void()> call;
  const char* failure;  // the injected failure's name
  const char* at;       // which of the call's store operations fails
  const char* type;     // empty: a TelmicException
};

// Whatever fails inside a write, and with whatever exception, the transaction is rolled
// back and the stored sets stay as they were.
TEST_F(TelmicBackendTest, AnyFailureInsideAWriteRollsItBack) {
  auto addPolicies = [] { BrimoLib::AddPolicyInfo({Policy("c", "p3"), Policy("d", "p4"), Policy("e", "p5")}); };
  auto addDatastores = [] { BrimoLib::AddDatastoreInfo({Datastore("v", "NFS", "p3"), Datastore("w", "NFS", "p3")}); };
  auto reset = [] { BrimoLib::Reset(); };
  // Positions after the first matter most: with failSet at 2 one new object is already written,
  // and with failDelete at 2 the reset has already done one delete, so the old sets survive only
  // if the rollback undoes finished steps.
  const WriteFailure failures[] = {
      {"add policies", addPolicies, "telmic.failBegin", "1", ""},
      {"add policies", addPolicies, "telmic.failDelete", "1", ""},
      {"add policies", addPolicies, "telmic.failSet", "2", ""},
      {"add policies", addPolicies, "telmic.failSetValue", "6", ""},
      {"add policies", addPolicies, "telmic.failCommit", "1", ""},
      {"add policies", addPolicies, "telmic.failSet", "2", "runtime_error"},
      {"add policies", addPolicies, "telmic.failCommit", "1", "runtime_error"},
      {"add datastores", addDatastores, "telmic.failDelete", "1", ""},
      {"add datastores", addDatastores, "telmic.failSet", "2", ""},
      {"add datastores", addDatastores, "telmic.failCommit", "1", "runtime_error"},
      {"reset", reset, "telmic.failBegin", "1", ""},
      {"reset", reset, "telmic.failDelete", "2", ""},
      {"reset", reset, "telmic.failCommit", "1", ""},
  };
  const std::vector<BrimoPolicyInfo> old = {Policy("a", "p1", 1, {Blob("QUARN", "x")}), Policy("b", "p2")};
  const std::vector<BrimoDatastoreInfo> oldDatastores = {Datastore("u", "QUARN", "p1")};
  // Stored once for all rows, so each row also depends on the rows before it having left the sets
  // untouched.
  BrimoLib::AddPolicyInfo(old);
  BrimoLib::AddDatastoreInfo(oldDatastores);
  for (const WriteFailure& failure : failures) {
    std::string where = std::string(failure.operation) + " / " + failure.failure + " at " + failure.at + " " +
                        failure.type;
    // The set-up above commits its own writes; without clearing, those events would fail the check
    // for "commit" at the end of the row.
    Sim::ClearEvents();
    Sim::SetSetting(std::string(failure.failure) + ".at", failure.at);
    Sim::SetSetting(std::string(failure.failure) + ".message", "planted");
    Sim::SetSetting(std::string(failure.failure) + ".type", failure.type);
    try {
      failure.call();
      ADD_FAILURE() << where << ": did not fail";
    } catch (const TelmicException& e) {
      EXPECT_EQ(e.GetMessage(), "planted") << where;
      // The exception must arrive as it was thrown: a store failure stays a TelmicException, and a
      // planted runtime_error is not turned into one.
      EXPECT_STREQ(failure.type, "") << where;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "planted") << where;
      EXPECT_STREQ(failure.type, "runtime_error") << where;
    }
    // Removing the position disarms the failure before the sets are read back and the next row
    // runs; message and type may stay, as each row sets its own.
    Sim::EraseSetting(std::string(failure.failure) + ".at");
    EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), Describe(old)) << where;
    EXPECT_EQ(Describe(BrimoLib::ListDatastoreInfo()), Describe(oldDatastores)) << where;
    for (const Sim::Event& event : Sim::Events("telmic")) EXPECT_NE(event.text, "commit") << where;
  }
}

TEST_F(TelmicBackendTest, ResetReportsARealDeleteFailureAndKeepsTheSets) {
  BrimoLib::AddPolicyInfo({Policy("a", "p1")});
  // The first delete succeeds and the second fails, so the policy is still listed only if the
  // whole transaction was undone. Unlike a delete that finds nothing, this error has to reach the
  // caller.
  Sim::SetSetting("telmic.failDelete.at", "2");
  Sim::SetSetting("telmic.failDelete.message", "disk error");
  EXPECT_THROW(BrimoLib::Reset(), TelmicException);
  EXPECT_EQ(BrimoLib::ListPolicyInfo().size(), 1u);
}

TEST_F(TelmicBackendTest, AStoreThatCannotBeOpenedFailsTheCallUnchanged) {
  Sim::SetSetting("telmic.failGetStore", "5");
  Sim::SetSetting("telmic.failGetStore.code", "9");
  for (int call = 0; call < 5; ++call) {
    try {
      // Even an empty set has to open the store, since storing it means deleting what was there.
      if (call == 0) BrimoLib::AddPolicyInfo({});
      if (call == 1) BrimoLib::ListPolicyInfo();
      if (call == 2) BrimoLib::GetQuarnPolicyBlobByName("a");
      if (call == 3) BrimoLib::GetDbHash();
      if (call == 4) BrimoLib::Reset();
      ADD_FAILURE() << "call " << call;
    } catch (const TelmicException& e) {
      EXPECT_EQ(e.GetErrorCode(), 9);
    }
  }
}

TEST_F(TelmicBackendTest, LookupByIdAnswersFromTheFirstPolicyWithThatId) {
  BrimoLib::AddPolicyInfo({Policy("first", "same", 1, {Blob("NFS", "n")}),
                           Policy("second", "same", 1, {Blob("QUARN", "q")})});
  // Ids need not be unique. The search ends at "first", which has only an NFS body, and does not
  // go on to "second" for its QUARN body.
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("same"), "");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobByName("second"), "q");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById(""), "");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobByName(""), "");
}

TEST_F(TelmicBackendTest, UnreadableObjectsAreLeftOutOfListings) {
  BrimoLib::AddPolicyInfo({Policy("a", "p1", 1, {Blob("QUARN", "x")}), Policy("c", "p3")});
  BrimoLib::AddDatastoreInfo({Datastore("u1", "QUARN", "p1"), Datastore("u3", "QUARN", "p3")});
  auto store = Store();
  auto noGeneration = std::make_shared<TelmicObject>(PolicyObject("b"));
  noGeneration->SetValue("name", std::string("b"));
  noGeneration->SetValue("policy_id", std::string("p2"));
  noGeneration->SetValue("description", std::string("d"));
  store->SetObject(noGeneration, 0);
  // Here the generation number is present but stored as text instead of an integer, which makes
  // the policy as unreadable as a missing one.
  auto textGeneration = std::make_shared<TelmicObject>(PolicyObject("t"));
  textGeneration->SetValue("name", std::string("t"));
  textGeneration->SetValue("policy_id", std::string("pt"));
  textGeneration->SetValue("description", std::string("d"));
  textGeneration->SetValue("generation_number", std::string("12"));
  store->SetObject(textGeneration, 0);
  // The policy's own values are complete; a single body without its datastore_namespace is enough
  // to leave the whole policy out of the listing.
  auto badBlob = std::make_shared<TelmicObject>(PolicyObject("e"));
  badBlob->SetValue("name", std::string("e"));
  badBlob->SetValue("policy_id", std::string("pe"));
  badBlob->SetValue("description", std::string("d"));
  badBlob->SetValue("generation_number", int64_t{1});
  badBlob->CreateSubObject(SubObjectId("blobs", "QUARN"))->SetValue("blob", std::string("no namespace"));
  store->SetObject(badBlob, 0);
  auto noUrl = std::make_shared<TelmicObject>(TelmicObjectId("brimo_datastores", "storage", "kivo", "u2"));
  noUrl->SetValue("datastore_namespace", std::string("QUARN"));
  noUrl->SetValue("drp_policy_id", std::string("p1"));
  store->SetObject(noUrl, 0);

  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()),
            Describe(std::vector<BrimoPolicyInfo>{Policy("a", "p1", 1, {Blob("QUARN", "x")}), Policy("c", "p3")}));
  EXPECT_EQ(Describe(BrimoLib::ListDatastoreInfo()), (std::vector<std::string>{"u1|QUARN|p1", "u3|QUARN|p3"}));
  // The lookups read only what they need.
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobByName("e"), "no namespace");
  // The datastore is found by its object id, so the missing url does no harm: u2 names p1, which
  // is policy a, whose QUARN body is "x".
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob("u2"), "x");

  // A failed value read counts as an unreadable object rather than a failed call: of the two good
  // policies one drops out and the other is still listed.
  Sim::SetSetting("telmic.failGetValue.at", "1");
  EXPECT_EQ(BrimoLib::ListPolicyInfo().size(), 1u);
}

TEST_F(TelmicBackendTest, LookupsLetStoreFailuresThrough) {
  BrimoLib::AddPolicyInfo({Policy("a", "p1", 1, {Blob("QUARN", "x")})});
  Sim::SetSetting("telmic.failGet", "1");
  EXPECT_THROW(BrimoLib::GetQuarnPolicyBlobByName("a"), TelmicException);
  Sim::SetSetting("telmic.failList", "1");
  EXPECT_THROW(BrimoLib::GetQuarnPolicyBlobById("p1"), TelmicException);
  // Set again because the failure before used it up; likewise the last lookup succeeds without any
  // setting being erased.
  Sim::SetSetting("telmic.failList", "1");
  EXPECT_THROW(BrimoLib::ListPolicyInfo(), TelmicException);
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("p1"), "x");
}

}  // namespace
}  // namespace BrimoTest
