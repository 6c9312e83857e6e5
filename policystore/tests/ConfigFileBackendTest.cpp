// The configuration-file back-end: its branches, its skipping rules and its Base64 bodies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "BrimoStoreFixture.h"
#include "ulkctl/ConfigFileException.h"

namespace BrimoTest {
namespace {

namespace BrimoLib = KivoBrimo::BrimoLib;
using UlkCtl::Config::ConfigFileException;

class ConfigFileBackendTest : public SingleBackendTest<Backend::ConfigFile> {
 protected:
  // Opens the lock file anew, since flock treats separate opens as rivals even within one process;
  // a lock the back-end still holds is therefore noticed. LOCK_NB makes the call fail instead of
  // waiting, and closing the descriptor gives up the lock taken here.
  bool LockIsFree() const {
    int fd = ::open((_dir + "/host-config.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }
  // Returns the message for the caller to compare. Exceptions of other types pass through and fail
  // the test.
  std::string ExpectConfigFileException(const std::function<void()>& call) {
    try {
      call();
    } catch (const ConfigFileException& e) {
      return e.GetMessage();
    }
    // FAIL would not compile here, as it returns without a value; this records the failure and
    // lets the function go on.
    ADD_FAILURE() << "no ConfigFileException";
    return std::string();
  }
};

TEST_F(ConfigFileBackendTest, SetsAreBranchesOfTheHostConfigurationFile) {
  BrimoLib::AddPolicyInfo({Policy("gold", "p1", (int64_t{1} << 32) + 1, {Blob("QUARN", "abc"), Blob("", "\xff")}),
                           Policy("neg", "p2", -1)});
  BrimoLib::AddDatastoreInfo({Datastore("ds:///1", "QUARN", "p1")});
  // Pins the exact text, including the order of keys and instances. The body "abc" becomes "YWJj"
  // and the single byte 0xff becomes "/w==". Generation -1 is written as its unsigned 64-bit
  // equal, 18446744073709551615. A policy without bodies has no blobs lines.
  EXPECT_EQ(ConfigFileText(),
            "/Brimo/Policy-Info/policy[0]/name = \"gold\"\n"
            "/Brimo/Policy-Info/policy[0]/description = \"d\"\n"
            "/Brimo/Policy-Info/policy[0]/policy-id = \"p1\"\n"
            "/Brimo/Policy-Info/policy[0]/generation-number = 4294967297\n"
            "/Brimo/Policy-Info/policy[0]/blobs[0]/datastore-namespace = \"QUARN\"\n"
            "/Brimo/Policy-Info/policy[0]/blobs[0]/blob = \"YWJj\"\n"
            "/Brimo/Policy-Info/policy[0]/blobs[1]/datastore-namespace = \"\"\n"
            "/Brimo/Policy-Info/policy[0]/blobs[1]/blob = \"/w==\"\n"
            "/Brimo/Policy-Info/policy[1]/name = \"neg\"\n"
            "/Brimo/Policy-Info/policy[1]/description = \"d\"\n"
            "/Brimo/Policy-Info/policy[1]/policy-id = \"p2\"\n"
            "/Brimo/Policy-Info/policy[1]/generation-number = 18446744073709551615\n"
            "/Brimo/Datastore-Info/Datastore[0]/url = \"ds:///1\"\n"
            "/Brimo/Datastore-Info/Datastore[0]/datastore-namespace = \"QUARN\"\n"
            "/Brimo/Datastore-Info/Datastore[0]/default-policy-id = \"p1\"\n");
  EXPECT_TRUE(LockIsFree());
}

// This back-end stores bodies with an empty namespace and finds empty ids, whereas the
// configuration store skips such bodies and answers such lookups with an empty text.
TEST_F(ConfigFileBackendTest, EmptyNamespacesAndIdsAreSearchedLikeAnyOther) {
  BrimoLib::AddPolicyInfo({Policy("a", "", 1, {Blob("", "for-empty"), Blob("QUARN", "q")})});
  // The unknown URL yields an empty namespace, and that matches the body stored under the empty
  // namespace.
  EXPECT_EQ(BrimoLib::GetPolicyBlobById("", "ds:///not-stored"), "for-empty");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById(""), "q");
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()[0].policyBlobs), (std::vector<std::string>{"{:for-empty}", "{QUARN:q}"}));
}

// Both policies share name and id, but only the second has a QUARN body. The search ends at the
// first, so the answer stays empty.
TEST_F(ConfigFileBackendTest, LookupByIdOrNameAnswersFromTheFirstMatchOnly) {
  BrimoLib::AddPolicyInfo({Policy("same", "same", 1, {Blob("NFS", "n")}), Policy("same", "same", 1, {Blob("QUARN", "q")})});
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("same"), "");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobByName("same"), "");
}

TEST_F(ConfigFileBackendTest, IncompleteInstancesAreSkippedByListingsButFoundByLookups) {
  // Each gap is a different one: policy[0] lacks its description, the first body of policy[1] has
  // no blob, policy[2] has its generation as quoted text, and Datastore[0] has no default policy.
  PlantConfigFile(
      "/Brimo/Policy-Info/policy[0]/name = \"nodesc\"\n"
      "/Brimo/Policy-Info/policy[0]/policy-id = \"p0\"\n"
      "/Brimo/Policy-Info/policy[0]/generation-number = 1\n"
      "/Brimo/Policy-Info/policy[0]/blobs[0]/datastore-namespace = \"QUARN\"\n"
      "/Brimo/Policy-Info/policy[0]/blobs[0]/blob = \"cTA=\"\n"
      "/Brimo/Policy-Info/policy[1]/name = \"ok\"\n"
      "/Brimo/Policy-Info/policy[1]/description = \"d\"\n"
      "/Brimo/Policy-Info/policy[1]/policy-id = \"p1\"\n"
      "/Brimo/Policy-Info/policy[1]/generation-number = 2\n"
      "/Brimo/Policy-Info/policy[1]/blobs[0]/datastore-namespace = \"QUARN\"\n"
      "/Brimo/Policy-Info/policy[1]/blobs[1]/datastore-namespace = \"NFS\"\n"
      "/Brimo/Policy-Info/policy[1]/blobs[1]/blob = \"bjE=\"\n"
      "/Brimo/Policy-Info/policy[2]/name = \"textgen\"\n"
      "/Brimo/Policy-Info/policy[2]/description = \"d\"\n"
      "/Brimo/Policy-Info/policy[2]/policy-id = \"p2\"\n"
      "/Brimo/Policy-Info/policy[2]/generation-number = \"2\"\n"
      "/Brimo/Datastore-Info/Datastore[0]/url = \"ds:///nodefault\"\n"
      "/Brimo/Datastore-Info/Datastore[0]/datastore-namespace = \"QUARN\"\n"
      "/Brimo/Datastore-Info/Datastore[1]/url = \"ds:///1\"\n"
      "/Brimo/Datastore-Info/Datastore[1]/datastore-namespace = \"QUARN\"\n"
      "/Brimo/Datastore-Info/Datastore[1]/default-policy-id = \"p0\"\n");
  // A missing blob costs policy[1] only that body, while a missing or mistyped field of a policy
  // costs the whole policy. The remaining body "bjE=" decodes to "n1".
  EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), (std::vector<std::string>{"ok|p1|d|2{NFS:n1}"}));
  EXPECT_EQ(Describe(BrimoLib::ListDatastoreInfo()), (std::vector<std::string>{"ds:///1|QUARN|p0"}));
  // A lookup needs only the id or name and the body, so the missing description does not hide
  // policy[0]; "cTA=" decodes to "q0".
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("p0"), "q0");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobByName("nodesc"), "q0");
  EXPECT_EQ(BrimoLib::GetQuarnPolicyBlobById("p1"), "");  // the QUARN body has no text
  EXPECT_EQ(BrimoLib::GetPolicyBlobById("p0", "ds:///nodefault"), "q0");
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob("ds:///nodefault"), "");
  // The default policy named here is p0, which the listing leaves out but the lookup still finds.
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob("ds:///1"), "q0");
}

TEST_F(ConfigFileBackendTest, BodiesThatAreNoBase64AreLeftOutOrRefused) {
  // In turn: characters outside the alphabet, a length that is no multiple of four, and a \x00
  // before and between valid groups. The doubled backslash puts the four characters \x00 into the
  // file, not a zero byte.
  const char* badTexts[] = {"not base64!", "YWJ", "\\x00YWJj", "YWJj\\x00YWJj"};
  for (const char* bad : badTexts) {
    PlantConfigFile(std::string("/Brimo/Policy-Info/policy[0]/name = \"bad\"\n"
                                "/Brimo/Policy-Info/policy[0]/description = \"d\"\n"
                                "/Brimo/Policy-Info/policy[0]/policy-id = \"pb\"\n"
                                "/Brimo/Policy-Info/policy[0]/generation-number = 1\n"
                                "/Brimo/Policy-Info/policy[0]/blobs[0]/datastore-namespace = \"QUARN\"\n"
                                "/Brimo/Policy-Info/policy[0]/blobs[0]/blob = \"") +
                    bad +
                    "\"\n"
                    "/Brimo/Policy-Info/policy[1]/name = \"good\"\n"
                    "/Brimo/Policy-Info/policy[1]/description = \"d\"\n"
                    "/Brimo/Policy-Info/policy[1]/policy-id = \"pg\"\n"
                    "/Brimo/Policy-Info/policy[1]/generation-number = 1\n");
    // A body that cannot be decoded removes its whole policy from the listing, unlike a body whose
    // blob is missing. The policy after it is still listed.
    EXPECT_EQ(Describe(BrimoLib::ListPolicyInfo()), (std::vector<std::string>{"good|pg|d|1"})) << bad;
    // The lookup has no other policy to fall back on and reports the failure, so callers can tell
    // a damaged body from an absent one.
    EXPECT_EQ(ExpectConfigFileException([] { BrimoLib::GetQuarnPolicyBlobById("pb"); }), "Unable to Decode string")
        << bad;
    // The lock must also be released when the call ends in an exception.
    EXPECT_TRUE(LockIsFree());
    std::string hash = BrimoLib::GetDbHash().policyInfoHash;  // digests the readable policies only
    EXPECT_EQ(hash.size(), 32u);
  }
}

TEST_F(ConfigFileBackendTest, AFailedWriteLeavesTheFileAsItWas) {
  BrimoLib::AddPolicyInfo({Policy("a", "p1", 1, {Blob("QUARN", "x")})});
  BrimoLib::AddDatastoreInfo({Datastore("u", "QUARN", "p1")});
  const std::string before = ConfigFileText();

  Sim::SetSetting("garvo.Base64_EasyEncode", "1");
  EXPECT_EQ(ExpectConfigFileException([] { BrimoLib::AddPolicyInfo({Policy("b", "p2", 1, {Blob("Q", "y")})}); }),
            "Unable to Encode string");
  Sim::SetSetting("ulkctl.configFile.failWrite", "3");
  Sim::SetSetting("ulkctl.configFile.failWrite.message", "disk full");
  // The encoding failure is still switched on, but an empty set has no bodies to encode, so this
  // call gets as far as the write.
  EXPECT_EQ(ExpectConfigFileException([] { BrimoLib::AddPolicyInfo({}); }), "disk full");
  EXPECT_EQ(ExpectConfigFileException([] { BrimoLib::AddDatastoreInfo({}); }), "disk full");
  EXPECT_EQ(ExpectConfigFileException([] { BrimoLib::Reset(); }), "disk full");
  EXPECT_EQ(ConfigFileText(), before);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(ConfigFileBackendTest, ReadingNeverWritesTheFile) {
  BrimoLib::AddPolicyInfo({Policy("a", "p1", 1, {Blob("QUARN", "x")})});
  // Drops the events of the add above, whose write would otherwise fail the check.
  Sim::ClearEvents();
  BrimoLib::ListPolicyInfo();
  BrimoLib::ListDatastoreInfo();
  BrimoLib::GetQuarnPolicyBlobById("p1");
  BrimoLib::GetDefaultPolicyBlob("u");
  BrimoLib::GetDbHash();
  for (const Sim::Event& event : Sim::Events("ulkctl.configFile")) EXPECT_NE(event.text, "write");
  // Without this the loop above would also pass if no event had been recorded at all.
  EXPECT_FALSE(Sim::Events("ulkctl.configFile").empty());
}

// Each pass over the file records two events, lock and unlock, so the event count tells how many
// passes a lookup took. Without a default policy one pass is enough; with one it takes three,
// hence six events.
TEST_F(ConfigFileBackendTest, NoDefaultPolicyMeansNoFurtherLookups) {
  BrimoLib::AddPolicyInfo({Policy("a", "p1", 1, {Blob("QUARN", "x")})});
  BrimoLib::AddDatastoreInfo({Datastore("u", "QUARN", "")});
  Sim::ClearEvents();
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob("u"), "");
  EXPECT_EQ(Sim::Events("ulkctl.configFile").size(), 2u);  // one pass: lock, unlock
  Sim::ClearEvents();
  BrimoLib::AddDatastoreInfo({Datastore("u", "QUARN", "p1")});
  // The add has recorded events of its own, which must not count towards the lookup.
  Sim::ClearEvents();
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob("u"), "x");
  EXPECT_EQ(Sim::Events("ulkctl.configFile").size(), 6u);  // default policy, namespace, body
}

TEST_F(ConfigFileBackendTest, EmptyUrlsAreAnsweredWithoutOpeningTheFile) {
  Sim::ClearEvents();
  EXPECT_EQ(BrimoLib::GetDefaultPolicyBlob(""), "");
  EXPECT_TRUE(Sim::Events("ulkctl.configFile").empty());
}

TEST_F(ConfigFileBackendTest, ResetEmptiesBothBranchesAndKeepsTheRestOfTheFile) {
  // Two of the lines lie in the store's branches but belong to no known record. Reset removes them
  // too, since it clears whole branches, and leaves the line under /Other as it was.
  PlantConfigFile("/Other/keep = \"me\"\n/Brimo/Policy-Info/extra = 1\n/Brimo/Datastore-Info/x[0]/y = 2\n");
  BrimoLib::AddPolicyInfo({Policy("a", "p1")});
  BrimoLib::Reset();
  EXPECT_EQ(ConfigFileText(), "/Other/keep = \"me\"\n");
}

TEST_F(ConfigFileBackendTest, AMalformedFileFailsEveryCallAndIsNotOverwritten) {
  // The value lacks its quotes, which makes the file malformed.
  PlantConfigFile("/Brimo/Policy-Info/policy[0]/name = gold\n");
  const std::string planted = ConfigFileText();
  EXPECT_THROW(BrimoLib::ListPolicyInfo(), ConfigFileException);
  // Even a write that would replace the branch has to fail, or it would destroy content that could
  // not be read.
  EXPECT_THROW(BrimoLib::AddPolicyInfo({}), ConfigFileException);
  EXPECT_THROW(BrimoLib::Reset(), ConfigFileException);
  EXPECT_EQ(ConfigFileText(), planted);
}

}  // namespace
}  // namespace BrimoTest
