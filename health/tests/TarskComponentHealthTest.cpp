/*
 * Checks the collector of invalid components against a simulated host. A test writes a few lines
 * of host text to a scratch file, points a simulator setting at it, runs the collector and
 * compares the uuids or the status it gets back. Settings and events live in the simulator rather
 * than in the fixture, so they are cleared around each test to keep one from seeing another's
 * host. Two parameterized suites repeat one body over a table, for failing calls and for disk type
 * texts.
 */
#include "TarskComponentHealth.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <fstream>
#include <string>

#include "TarskTreeReader.h"
#include "sim/SimHost.h"

namespace {

using QuarnHealth::CollectInvalidTarskComponents;
using QuarnHealth::ComponentHealthEntry;

class TarskComponentHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
  }
  void TearDown() override {
    // This has to come before the settings are cleared, and it relies on SetUp having emptied the
    // event log, so that the count covers this test alone. EXPECT lets the clearing below run even
    // when the balance is off.
    EXPECT_EQ(Outstanding(), 0) << "every tree object handed out is released";
    Sim::ClearSettings();
  }

  // The temporary stream closes at the end of its statement, so the text is written out before the
  // setting names the file. A second call in one test replaces the earlier host, because opening
  // the stream truncates the file.
  static void UseHost(const std::string& text) {
    std::string path = Sim::ScratchDir() + "/tarsk-host.txt";
    std::ofstream(path) << text;
    Sim::SetSetting("zeph.fixture", path);
  }

  // A balance over the event log: a text starting with '+' adds one, one starting with '-' takes
  // one away, others count nothing. Two '+' and one '-' give 1, a leak of one object.
  static int Outstanding() {
    int count = 0;
    for (const Sim::Event& e : Sim::Events("zeph")) count += e.text[0] == '+' ? 1 : e.text[0] == '-' ? -1 : 0;
    return count;
  }

  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
  // stand in a function that returns one.
  static std::vector<std::string> Uuids(const std::vector<ComponentHealthEntry>& entries) {
    std::vector<std::string> uuids;
    for (const ComponentHealthEntry& entry : entries) {
      EXPECT_EQ(entry.state, "Invalid state");
      uuids.push_back(entry.uuid);
    }
    return uuids;
  }
};

// Each near miss is there for a reason: c2 carries 7 where the expected components carry 10, and
// k1 carries 10 but sits on a cache disk.
const char kHost[] =
    "disk capacity-1 capacity\n"
    "disk cache-1 cache\n"
    "disk capacity-2 capacityFlash\n"
    "component capacity-1 components c1 10 uuid-c1\n"
    "component capacity-1 components c2 7 uuid-c2\n"
    "component capacity-1 recoveredComponents r1 10 uuid-r1\n"
    "component cache-1 components k1 10 uuid-on-cache\n"
    "component capacity-2 components c3 10 uuid-c3\n";

TEST_F(TarskComponentHealthTest, FindsInvalidComponentsOfCapacityDisksInOrder) {
  UseHost(kHost);
  std::vector<ComponentHealthEntry> entries;
  ASSERT_EQ(CollectInvalidTarskComponents(entries), 0);
  // The order is that of the disks, and within a disk components come before recoveredComponents:
  // c1 and r1 of capacity-1, then c3 of capacity-2.
  EXPECT_EQ(Uuids(entries), (std::vector<std::string>{"uuid-c1", "uuid-r1", "uuid-c3"}));
}

// A host with nothing to report is a success with an empty list, unlike a missing host, which
// fails with kStatusNotFound.
TEST_F(TarskComponentHealthTest, HostWithoutDisksHasNoEntries) {
  UseHost("# nothing\n");
  std::vector<ComponentHealthEntry> entries;
  ASSERT_EQ(CollectInvalidTarskComponents(entries), 0);
  EXPECT_TRUE(entries.empty());
}

TEST_F(TarskComponentHealthTest, CacheDisksAreNeverWalked) {
  UseHost("disk a cache\ndisk b cacheX\ncomponent a components c 10 u\n");
  std::vector<ComponentHealthEntry> entries;
  ASSERT_EQ(CollectInvalidTarskComponents(entries), 0);
  EXPECT_TRUE(entries.empty());
  // An empty list would also result from walking the disk and dropping what it holds, so the log
  // must show that no call named its components.
  for (const Sim::Event& e : Sim::Events("zeph")) EXPECT_EQ(e.text.find("components"), std::string::npos) << e.text;
}

// Each component's output is read into a buffer of its own node's size: recovered
// components have a larger output than the components read before them.
TEST_F(TarskComponentHealthTest, LargerOutputAfterASmallerOneIsReadWhole) {
  // The first component carries 1, so it is read but not reported. That is why one entry is
  // expected although two outputs are read.
  UseHost("disk d capacity\ncomponent d components c 1 small\ncomponent d recoveredComponents r 10 " +
          std::string(63, 'x') + "\n");
  std::vector<ComponentHealthEntry> entries;
  ASSERT_EQ(CollectInvalidTarskComponents(entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].uuid, std::string(63, 'x'));
}

// Both strings go unchanged to Sim::SetSetting and together form the test's name, so a pair may
// stand in the table once.
struct FailureCase {
  const char* setting;
  const char* value;
};

class TarskComponentHealthFailureTest : public TarskComponentHealthTest,
                                        public ::testing::WithParamInterface<FailureCase> {};

// The host is the one that otherwise yields three entries, so a failure late in the walk must also
// discard what was found before it.
TEST_P(TarskComponentHealthFailureTest, AnyFailureIsReportedWithoutPartialEntries) {
  UseHost(kHost);
  Sim::SetSetting(GetParam().setting, GetParam().value);
  std::vector<ComponentHealthEntry> entries;
  EXPECT_NE(CollectInvalidTarskComponents(entries), 0);
  EXPECT_TRUE(entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, TarskComponentHealthFailureTest,
    ::testing::Values(FailureCase{"zeph.ZEPH_NodeInfoLookup", "1"},
                      FailureCase{"zeph.ZEPH_NodeInfoLookup.at", "20"},
                      FailureCase{"zeph.ZEPH_GetModuleIDForModule", "1"},
                      FailureCase{"zeph.ZEPH_ChildNodeLookup.at", "3"},
                      FailureCase{"zeph.ZEPH_ParamListCreate", "1"},
                      FailureCase{"zeph.ZEPH_ParamListPushString.at", "2"},
                      FailureCase{"zeph.ZEPH_GetInstanceListAlloc", "1"},
                      FailureCase{"zeph.ZEPH_GetInstanceListAlloc.at", "3"},
                      FailureCase{"zeph.ZEPH_LookupOutputTypeOfGet", "1"},
                      FailureCase{"zeph.ZEPH_LookupOutputTypeOfGet.at", "2"},
                      FailureCase{"zeph.ZEPH_Get.at", "2"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // Names must not depend on addresses: CTest runs each case by name in a new process.
      std::string name = std::string(info.param.setting) + "_" + info.param.value;
      // gtest accepts only letters, digits and underscores here: "zeph.ZEPH_Get.at" with "2"
      // becomes "zeph_ZEPH_Get_at_2". The cast matters because isalnum is undefined for negative
      // char values.
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(TarskComponentHealthTest, MissingFieldsFailTheWalk) {
  for (const char* omit : {"omit TarskDiskInfo type\n", "omit TarskComponentHeader state\n",
                           "omit TarskComponentInfo uuid\n", "omit TarskRecoveredComponentInfo uuid\n"}) {
    // The host file is rewritten on each pass, so exactly one field is missing at a time.
    UseHost(std::string(kHost) + omit);
    std::vector<ComponentHealthEntry> entries;
    EXPECT_EQ(CollectInvalidTarskComponents(entries), QuarnHealth::kStatusNotFound) << omit;
    EXPECT_TRUE(entries.empty());
  }
}

// No UseHost call: SetUp has cleared the settings, so no host text is named at all.
TEST_F(TarskComponentHealthTest, HostWithoutTarskFails) {
  std::vector<ComponentHealthEntry> entries;
  EXPECT_EQ(CollectInvalidTarskComponents(entries), QuarnHealth::kStatusNotFound);
}

TEST_F(TarskComponentHealthTest, PathResolutionPassesOverInstanceNames) {
  UseHost(kHost);
  QuarnHealth::TreeNode node;
  ASSERT_EQ(QuarnHealth::ResolveTreePath("", node), 0);
  EXPECT_EQ(node.module, 0u);
  EXPECT_EQ(node.node, 0u);
  ASSERT_EQ(QuarnHealth::ResolveTreePath("/ulkModules/tarsk/disks", node), 0);
  QuarnHealth::TreeNode withInstance;
  // Any name after the list node is accepted and leaves the node number unchanged, whether or not
  // such a disk exists.
  ASSERT_EQ(QuarnHealth::ResolveTreePath("/ulkModules/tarsk/disks/anything", withInstance), 0);
  EXPECT_EQ(withInstance.node, node.node);
  // The doubled slash adds no step, and "d" and "r" are passed over as instance names.
  ASSERT_EQ(QuarnHealth::ResolveTreePath("//ulkModules/tarsk/disks/d/recoveredComponents/r/info", node), 0);
  EXPECT_EQ(node.module, 7u);
  EXPECT_EQ(QuarnHealth::ResolveTreePath("/ulkModules/tarsk/nothing", node), QuarnHealth::kStatusNotFound);
  EXPECT_EQ(QuarnHealth::ResolveTreePath("/ulkModules/other", node), QuarnHealth::kStatusNotFound);
}

struct DiskTypeCase {
  const char* type;
  bool walked;
};

class TarskDiskTypeTest : public TarskComponentHealthTest, public ::testing::WithParamInterface<DiskTypeCase> {};

// A cache disk's type text begins with the five characters "cache", in that case.
TEST_P(TarskDiskTypeTest, OnlyTypesBeginningWithCacheAreSkipped) {
  // The disk's one component carries 10, so its uuid appears exactly when the disk was walked.
  UseHost(std::string("disk d ") + GetParam().type + "\ncomponent d components c 10 uuid-c\n");
  std::vector<ComponentHealthEntry> entries;
  ASSERT_EQ(CollectInvalidTarskComponents(entries), 0);
  EXPECT_EQ(Uuids(entries), GetParam().walked ? std::vector<std::string>{"uuid-c"} : std::vector<std::string>{});
}

// "cach" is shorter than the prefix and "Cache" differs in case, so both are walked. The type text
// is also the test's name and must stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(Types, TarskDiskTypeTest,
                         ::testing::Values(DiskTypeCase{"cache", false}, DiskTypeCase{"cacheX", false},
                                           DiskTypeCase{"capacity", true}, DiskTypeCase{"capacityFlash", true},
                                           DiskTypeCase{"cach", true}, DiskTypeCase{"Cache", true}),
                         [](const ::testing::TestParamInfo<DiskTypeCase>& info) { return std::string(info.param.type); });

}  // namespace
