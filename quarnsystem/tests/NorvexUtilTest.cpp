/*
 * Exercises the directory helper: shared library handles, object accessibility, the listing of
 * top-level directories, and the mapping of virtual machine ids to home directories. Entries are
 * encoded with the real attribute tables and put into a simulated directory, and failures are
 * injected through named settings. The base fixture clears both before each test and captures the
 * log, since several outcomes show only there. The path tests add a scratch volumes directory with
 * symbolic links, to which the fixed volumes path is redirected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "NorvexNameRecords.h"
#include "NorvexUtil.h"
#include "SubscrMgr.h"
#include "brask/BraskTypes.h"
#include "garvo/CryptoHash.h"
#include "halvek/LogSink.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnVexo.h"
#include "sim/SimHost.h"
#ifdef QUARN_INVALID_DATASTORE_HEADER
#include QUARN_INVALID_DATASTORE_HEADER
#endif

namespace {

using Norvex::Test::UuidFromText;
using QuarnNorvexUtil::NorvexUtil;

const QUARNUUID kCluster = UuidFromText("c1000000-0000-4000-8000-000000000001");
const QUARNUUID kContainer = UuidFromText("c0ffee00-0000-4000-8000-000000000001");
const std::string kHome = "5a5a0000-1111-4222-8333-444455556666";

// Encodes a record with its table into a payload for the simulated directory. The length is the
// buffer's capacity on the way in and the bytes used on the way out.
template <typename Record>
std::string Encode(const ExprMshAttrDesc* table, const Record& record) {
  char buffer[512];
  uint32_t length = sizeof buffer;
  EXPECT_EQ(ExprMsh_MshSingleStructure(table, "test", &record, &length, buffer), EXPRMSH_OK);
  return std::string(buffer, length);
}

class NorvexUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Norvex::Test::Reset();
    Norvex::Test::ResetCompliance();
    // Presumably needed before entries are put, so deliveries happen within the call and not later
    // on another thread.
    Norvex::Test::SetSynchronousDelivery(true);
    sink_ = new Halvek::Service::CaptureLogSink();
    Halvek::Service::AddLogSink(sink_.GetPtr());
  }
  // Settings are cleared here too, so an injected failure that was not used up cannot reach a
  // later test.
  void TearDown() override {
    Halvek::Service::RemoveLogSink(sink_.GetPtr());
    Sim::ClearSettings();
  }

  // Only the last byte varies, so Object(2) reads as 0b000000-0000-4000-8000-000000000002 in the
  // expected texts.
  QUARNUUID Object(uint8_t n) {
    QUARNUUID uuid = UuidFromText("0b000000-0000-4000-8000-000000000000");
    uuid.bytes[15] = n;
    return uuid;
  }
  // A null name is allowed and stands for a record without one. The entry shares its object id
  // with the one from PutObject, and that id ties the two together.
  void PutName(uint8_t n, const char* ufn, const QUARNUUID& container) {
    QuarnNorvexUtil::NorvexVexoName name{const_cast<char*>(ufn), container};
    Norvex::Test::PutEntry(kCluster, 20, Object(n), Object(0xee), Encode(QuarnNorvexUtil::kNorvexVexoNameTable, name));
  }
  void PutObject(uint8_t n, uint32_t skip) {
    Norvex::Test::PutEntry(kCluster, 13, Object(n), Object(0xee),
                           Norvex::Test::MakeVexoConfigurationPayload(skip, "Configuration"));
  }
  // These flag entries are keyed by the MD5 digest of the name and not by object id. The digest
  // fills the 16 bytes of the id, so a lookup must hash exactly the same text.
  void PutYelt(const char* ufn, uint32_t flags) {
    QUARNUUID digest;
    ASSERT_TRUE(CryptoHash_ComputeMD5(ufn, std::strlen(ufn), digest.bytes));
    QuarnNorvexUtil::NorvexYeltName yelt{const_cast<char*>(ufn), digest, flags, kContainer};
    Norvex::Test::PutEntry(kCluster, 11, digest, Object(0xee), Encode(QuarnNorvexUtil::kNorvexYeltNameTable, yelt));
  }

  Halvek::Ref<Halvek::Service::CaptureLogSink> sink_;
};

TEST_F(NorvexUtilTest, HandlesAreSharedByEveryUtil) {
  Halvek::Ref<NorvexUtil> first = new NorvexUtil();
  Halvek::Ref<NorvexUtil> second = new NorvexUtil();
  EXPECT_EQ(QuarnNorvexUtil::NorvexHandles::GetInstance(), QuarnNorvexUtil::NorvexHandles::GetInstance());
  // However many helpers exist, they add no further initialization of the library.
  EXPECT_LE(Norvex::Test::InitializeCount(), 1);
}

TEST_F(NorvexUtilTest, AlreadyInProgressCountsAsInitialisedAndComplianceFailureUndoesTheDirectory) {
  Sim::SetSetting("norvex.NORVEX_Initialize", "1");
  // The status for an initialization already in progress: construction must succeed, and
  // destruction, forced by the inner scope, must leave the count at 0.
  Sim::SetSetting("norvex.NORVEX_Initialize.status", "0xbad00da");
  { Halvek::Ref<QuarnNorvexUtil::NorvexHandles> handles = new QuarnNorvexUtil::NorvexHandles(); }
  EXPECT_EQ(Norvex::Test::InitializeCount(), 0);

  // Now the directory initializes and the compliance library, which comes after it, fails. The
  // count of 0 below shows that the constructor gave the directory back before it threw.
  Sim::SetSetting("norvex.QuarnCompliance_Init", "1");
  Sim::SetSetting("norvex.QuarnCompliance_Init.status", "0xbad0001");
  try {
    Halvek::Ref<QuarnNorvexUtil::NorvexHandles> handles = new QuarnNorvexUtil::NorvexHandles();
    FAIL() << "no fault";
  } catch (const Brask::Fault::SystemError::Exception& e) {
    auto* fault = dynamic_cast<Brask::Fault::SystemError*>(e.GetFault());
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->reason, "Failure");
  }
  EXPECT_EQ(Norvex::Test::InitializeCount(), 0);
  EXPECT_EQ(sink_->Find("Error initializing QUARN Compliance library: Failure").size(), 1u);
}

TEST_F(NorvexUtilTest, AccessibilityFollowsTheLibraryAndAFailureAnswersFalse) {
  Halvek::Ref<NorvexUtil> util = new NorvexUtil();
  EXPECT_TRUE(util->IsObjectAccessible(Object(1)));
  Norvex::Test::SetObjectAccessible(Object(1), false);
  EXPECT_FALSE(util->IsObjectAccessible(Object(1)));
  // Object 2 has not been marked inaccessible, so the false answer comes from the failed check
  // alone. The failure is logged and not thrown.
  Sim::SetSetting("norvex.QuarnCompliance_IsObjectAccessible", "1");
  EXPECT_FALSE(util->IsObjectAccessible(Object(2)));
  EXPECT_EQ(sink_->Find("Failed to check accessibility state for object '0b000000-0000-4000-8000-000000000002'").size(),
            1u);
}

// Each name but alpha and zeta breaks one condition for being listed: container, object entry,
// skip flag, flag entry or the name itself.
TEST_F(NorvexUtilTest, TopLevelDirectoriesSkipMissingFlaggedForeignAndHiddenNames) {
  const QUARNUUID otherContainer = UuidFromText("c0ffee00-0000-4000-8000-000000000002");
  PutName(1, "alpha", kContainer);
  PutObject(1, 0);
  PutName(2, "beta", otherContainer);
  PutObject(2, 0);
  PutName(3, "gamma", kContainer);  // no object entry
  PutName(4, "delta", kContainer);
  PutObject(4, 1);
  PutName(5, "eps", kContainer);
  PutObject(5, 0);
  // Flag value 4 hides the name, while value 1, given to zeta below, does not.
  PutYelt("eps", 4);
  PutName(6, "zeta", kContainer);
  PutObject(6, 0);
  PutYelt("zeta", 1);
  PutName(7, nullptr, kContainer);  // no name
  PutObject(7, 0);
  Halvek::Ref<NorvexUtil> util = new NorvexUtil();
  std::vector<std::pair<std::string, std::string>> listed;
  util->ListTopLevelDirectories(kContainer, kCluster, listed);
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(listed, (std::vector<Pair>{{"alpha", "0b000000-0000-4000-8000-000000000001"},
                                       {"zeta", "0b000000-0000-4000-8000-000000000006"}}));
  // A missing flag entry is logged but does not hide the name. The names left out for other
  // reasons are dropped before this lookup, and eps and zeta have an entry, so alpha remains as
  // the single source.
  EXPECT_EQ(sink_->Find("Failed to acquire YELT flags: Not found").size(), 1u);  // alpha only
}

// Returns the reason of the system error that the call throws, or a fixed text if it returns
// normally. Other exceptions pass through and fail the test.
std::string SystemErrorReason(const std::function<void()>& call) {
  try {
    call();
  } catch (const Brask::Fault::SystemError::Exception& e) {
    return dynamic_cast<Brask::Fault::SystemError*>(e.GetFault())->reason;
  }
  return "no fault";
}

TEST_F(NorvexUtilTest, ListingFailuresAreThrownWithTheirText) {
  Halvek::Ref<NorvexUtil> util = new NorvexUtil();
  std::vector<std::pair<std::string, std::string>> listed;
  Sim::SetSetting("norvex.NORVEX_FindEntryForCluster", "1");
  Sim::SetSetting("norvex.NORVEX_FindEntryForCluster.status", "0xbad0021");
  EXPECT_EQ(SystemErrorReason([&] { util->ListTopLevelDirectories(kContainer, kCluster, listed); }),
            "Error reading directory entries: Timeout");
  // The injected timeout is used up by the first listing, so this one reaches the entry and fails
  // on its payload.
  Norvex::Test::PutEntry(kCluster, 20, Object(1), Object(0xee), "garbage");
  PutObject(1, 0);
  EXPECT_EQ(SystemErrorReason([&] { util->ListTopLevelDirectories(kContainer, kCluster, listed); }),
            "Cannot unmarshal NORVEX_NAME entry.");
  // The full entry is fetched before it is decoded, so the same garbage entry now yields the fetch
  // error.
  Sim::SetSetting("norvex.NORVEX_FindFullEntryByHeaderForCluster", "1");
  EXPECT_EQ(SystemErrorReason([&] { util->ListTopLevelDirectories(kContainer, kCluster, listed); }),
            "Cannot retrieve full NORVEX_NAME entry.");
  // None of the three failures leaves a partial list behind.
  EXPECT_TRUE(listed.empty());
}

// Sets up the volumes directory for the id tests: ds1 links to the listed container cont1, plain
// is a directory and no link, and outside lies one level above the volumes.
class VmIdPathTest : public NorvexUtilTest {
 protected:
  void SetUp() override {
    NorvexUtilTest::SetUp();
    // The process id keeps test processes that run side by side out of each other's directories.
    root_ = Sim::ScratchDir() + "/vmid-" + std::to_string(getpid());
    const std::string volumes = root_ + "/volumes";
    ::mkdir(root_.c_str(), 0755);
    ::mkdir(volumes.c_str(), 0755);
    ::mkdir((volumes + "/plain").c_str(), 0755);
    // No cont1 exists under volumes, so the link dangles and a datastore can be resolved only from
    // the link's text.
    Link("cont1", volumes + "/ds1");
    // It points to a listed container as well, so an id that climbs out with ../outside would be
    // accepted if the name were followed.
    Link("cont1", root_ + "/outside");
    Link(std::string(2000, 'x'), volumes + "/long");
    Sim::SetSetting("halvek.path./dalk/volumes", volumes);
    util_ = new NorvexUtil();
  }
  // The directory outlives a single test, and symlink fails on an existing path, so an old link is
  // removed first.
  void Link(const std::string& target, const std::string& path) {
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  }

  std::string root_;
  Halvek::Ref<NorvexUtil> util_;
  // The containers an id may resolve to; anything else is a datastore fault.
  const std::vector<std::string> datastores_{"cont1", "cont2"};
};

enum class Outcome { Home, Malformed, BadDatastore };

struct VmIdCase {
  const char* vmId;
  Outcome outcome;
  // Null for malformed ids, whose fault carries the whole id.
  const char* detail;  // home directory, or the name the fault carries
};

// Runs every id form through the parser. A name in brackets is resolved through its link, whereas
// with empty brackets the path's own component has to be a listed container. Home is the first
// directory after the datastore, so "[ds1]dir/sub/vm.kcf" gives "dir". A component of exactly ".."
// is refused, but "a..b" and "..b" are ordinary names.
TEST_F(VmIdPathTest, IdsResolveOnlyThroughListedDatastores) {
  // Kept in a variable because the table stores bare pointers into it.
  const std::string uuidId = "[ds1] " + kHome + "/vm.kcf";
  const VmIdCase cases[] = {
      {uuidId.c_str(), Outcome::Home, kHome.c_str()},
      {"[ds1]dir/sub/vm.kcf", Outcome::Home, "dir"},
      {"[]/dalk/volumes/cont2/dir/vm.kcf", Outcome::Home, "dir"},
      {"[] /dalk/volumes/cont2/dir/vm.kcf", Outcome::Home, "dir"},
      {"[]/dalk/volumes/ds1/dir/vm.kcf", Outcome::BadDatastore, "/dalk/volumes/ds1"},  // links not followed
      {"[]/dalk/volumes/other/dir/vm.kcf", Outcome::BadDatastore, "/dalk/volumes/other"},
      {"[]/dalk/volumes/../dir/vm.kcf", Outcome::BadDatastore, "/dalk/volumes/.."},
      {"[ds1] /vm.kcf", Outcome::Malformed, nullptr},
      {"ds1 dir/vm.kcf", Outcome::Malformed, nullptr},
      {"[ds1] dir/vm.cfg", Outcome::Malformed, nullptr},
      {"[ds1] ../vm.kcf", Outcome::Malformed, nullptr},
      {"[]/dalk/volumes/cont2/../vm.kcf", Outcome::Malformed, nullptr},
      {"[ds1] a..b/vm.kcf", Outcome::Home, "a..b"},
      {"[]/dalk/volumes/cont2/..b/vm.kcf", Outcome::Home, "..b"},
      {"[plain] dir/vm.kcf", Outcome::BadDatastore, "plain"},
      {"[missing] dir/vm.kcf", Outcome::BadDatastore, "missing"},
      {"[../outside] dir/vm.kcf", Outcome::BadDatastore, "../outside"},
      {"[x/../ds1] dir/vm.kcf", Outcome::BadDatastore, "x/../ds1"},
      {"[long] dir/vm.kcf", Outcome::BadDatastore, "long"},
  };
  for (const VmIdCase& c : cases) {
    // A marker that shows whether a failed parse wrote to the output.
    std::string home = "untouched";
    try {
      util_->ParseVmIdPath(c.vmId, home, datastores_);
      EXPECT_EQ(c.outcome, Outcome::Home) << c.vmId;
      EXPECT_EQ(home, c.detail) << c.vmId;
#ifdef QUARN_INVALID_DATASTORE_HEADER
    } catch (const Ostra::Fault::InvalidDatastore::Exception& e) {
      auto* fault = dynamic_cast<Ostra::Fault::InvalidDatastore*>(e.GetFault());
      ASSERT_NE(fault, nullptr);
      EXPECT_EQ(c.outcome, Outcome::BadDatastore) << c.vmId;
      EXPECT_EQ(fault->name.GetValue(), c.detail) << c.vmId;
      EXPECT_EQ(home, "untouched") << c.vmId;
#endif
    } catch (const Brask::Fault::InvalidArgument::Exception& e) {
      auto* fault = dynamic_cast<Brask::Fault::InvalidArgument*>(e.GetFault());
      ASSERT_NE(fault, nullptr);
      if (c.outcome == Outcome::Malformed) {
        EXPECT_EQ(fault->invalidProperty.GetValue(), std::string("Malformed VMID: '") + c.vmId + "'") << c.vmId;
      } else {
        // Without the separate datastore fault type, a bad datastore arrives as an invalid
        // argument that carries just its name.
        EXPECT_EQ(c.outcome, Outcome::BadDatastore) << c.vmId;
        EXPECT_EQ(fault->invalidProperty.GetValue(), c.detail) << c.vmId;
      }
      EXPECT_EQ(home, "untouched") << c.vmId;
    }
  }
  // One line for each of the three "[ds1]" ids that resolve. The malformed "[ds1]" ids are turned
  // down before this line is logged.
  EXPECT_EQ(sink_->Find("quarnDatastore real path: cont1").size(), 3u);
}

// Parsing and conversion are separate steps: "notauuid" is a valid home directory for the parser
// and fails only when it is read as a UUID, with the full id in the fault.
TEST_F(VmIdPathTest, MapVmIdReadsTheHomeDirectoryAsUuid) {
  QUARNUUID uuid{};
  util_->MapVmIdToUuid("[ds1] " + kHome + "/vm.kcf", &uuid, datastores_);
  EXPECT_EQ(QuarnUuidToText(uuid), kHome);
  EXPECT_EQ(sink_->Find("Complete: Mapped VMID").size(), 1u);
  try {
    util_->MapVmIdToUuid("[ds1] notauuid/vm.kcf", &uuid, datastores_);
    FAIL() << "no fault";
  } catch (const Brask::Fault::InvalidArgument::Exception& e) {
    auto* fault = dynamic_cast<Brask::Fault::InvalidArgument*>(e.GetFault());
    EXPECT_EQ(fault->invalidProperty.GetValue(), "Invalid VMID: [ds1] notauuid/vm.kcf");
  }
  EXPECT_EQ(sink_->Find("Error parsing home directory 'notauuid' (0 results)").size(), 1u);
}

}  // namespace
