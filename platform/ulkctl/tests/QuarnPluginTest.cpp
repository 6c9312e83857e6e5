/*
 * Exercises the plug-in's disk operations, callbacks and object counters against a simulated host
 * with a known set of disks. Each test changes the host through the plug-in or SimHost and then
 * checks the disk table, the groups and the call journal. The plug-in is one shared object that
 * outlives a test, so callbacks installed on it must be cleared. In the checks a disk has state 1
 * outside a group, 0 in a mounted group and 2 in an unmounted one.
 */
#include "ulkctl/QuarnPlugin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "halvek/Exception.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPluginSim.h"

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;
using Pellux::Lib::Quarn::QuarnCtlException;

class QuarnPluginTest : public ::testing::Test {
 protected:
  // The reset comes before the description is parsed, as it would otherwise wipe the disks. Tests
  // rely on the order of the lines: GetDisks()[0] is ssd1, [1] is hdd1 and [2] is hdd2.
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    SimHost::Reset();
    plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
    // An earlier test may have left a callback that refers to its own local variables, and this
    // object is the same one.
    plugin->diskOpProgFun = nullptr;
    SimHost::ParseHostDescription(
        "# one flash and two hard disks\n"
        "disk name=ssd1 ssd=1\n"
        "disk name=hdd1\n"
        "disk name=hdd2\n"
        "disk name=usb1 state=3 reason=3\n");
  }

  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin;
};

TEST_F(QuarnPluginTest, BothEntriesHandOutOneObject) {
  EXPECT_EQ(plugin.GetPtr(), Pellux::QuarnPluginFactory::GetQuarnPlugin().GetPtr());
}

TEST_F(QuarnPluginTest, AddDiskMappingBuildsAGroupAndReportsProgress) {
  std::vector<std::tuple<std::string, int, int, int>> reports;
  // The callback fills a local vector by reference; the next SetUp removes it before another
  // operation can call it.
  plugin->diskOpProgFun = [&](const std::string& name, int total, int index, int part) {
    reports.emplace_back(name, total, index, part);
  };
  Pellux::Quarn::EqualSequentialProgress progress("task-7", 2);
  // Step indexes start at 0, so index 1 is the second of the two steps. It appears as step=1/2 in
  // the journal and as total 2, index 1 in the reports.
  plugin->AddDiskMapping("ssd1", {"hdd1", "hdd2"}, CtlProgressContext{1, progress});

  std::vector<CtlDiskMapping> groups;
  plugin->GetDiskMappings(groups, false);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].cacheDiskName, "ssd1");
  ASSERT_EQ(groups[0].capacityDisks.size(), 2u);
  // The cache is flash but the capacity disks are not, so the group is not all-flash.
  EXPECT_FALSE(groups[0].allFlash);
  EXPECT_FALSE(groups[0].cacheDiskUuid.empty());

  std::vector<CtlDiskInfo> disks;
  plugin->QueryDisks({"hdd2"}, disks, false);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].state, 0);
  // hdd2 was named second, so it is capacity disk 1, and the disk table and the group must agree
  // on its id.
  EXPECT_EQ(disks[0].quarnUuid, groups[0].capacityDisks[1].quarnUuid);

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back(), std::make_tuple(std::string("task-7"), 2, 1, 100));
  EXPECT_EQ(SimHost::GetCalls("AddDiskMapping"),
            std::vector<std::string>{"AddDiskMapping cache=ssd1 capacity=hdd1,hdd2 step=1/2 progress=task-7"});
}

// usb1 has state 3 and cannot be used. The check comes before any change: no group appears and
// ssd1 keeps state 1.
TEST_F(QuarnPluginTest, IneligibleDiskIsRefusedWithoutChange) {
  Pellux::Quarn::EqualSequentialProgress progress("", 1);
  EXPECT_THROW(plugin->AddDiskMapping("ssd1", {"usb1"}, CtlProgressContext{0, progress}), QuarnCtlException);
  EXPECT_TRUE(SimHost::GetDiskMappings().empty());
  EXPECT_EQ(SimHost::GetDisks()[0].state, 1);
}

TEST_F(QuarnPluginTest, InjectedFailureFiresTheNamedTimesWithKindAndMessage) {
  // The arguments are the operation, how many times it fails, the message, the kind of exception
  // and the disk it names.
  SimHost::FailCall("QueryDisks", 2, "scan failed", "HasPartition", "hdd1");
  std::vector<CtlDiskInfo> disks;
  for (int i = 0; i < 2; ++i) {
    try {
      plugin->QueryDisks({}, disks, true);
      FAIL() << "no exception";
    } catch (const Pellux::Lib::Quarn::QuarnExceptionHasPartition& e) {
      EXPECT_EQ(e.GetMessage(), "scan failed");
      EXPECT_EQ(e.GetDiskName(), "hdd1");
    }
  }
  // Both failures are spent, so the third query sees all four disks, and the journal holds three
  // calls.
  plugin->QueryDisks({}, disks, true);
  EXPECT_EQ(disks.size(), 4u);
  EXPECT_EQ(SimHost::CountCalls("QueryDisks"), 3u);
}

TEST_F(QuarnPluginTest, FailureAfterChangeLeavesTheChangeMade) {
  // The last argument moves the failure to after the change: the caller gets an exception, yet the
  // group exists. A caller therefore cannot take an exception as proof that nothing happened.
  SimHost::FailCall("AddDiskMapping", 1, "lost half way", "QuarnCtlException", "", true);
  Pellux::Quarn::EqualSequentialProgress progress("", 1);
  EXPECT_THROW(plugin->AddDiskMapping("ssd1", {"hdd1"}, CtlProgressContext{0, progress}), QuarnCtlException);
  EXPECT_EQ(SimHost::GetDiskMappings().size(), 1u);
}

TEST_F(QuarnPluginTest, RemoveAndUnmountChangeTheGroup) {
  Pellux::Quarn::EqualSequentialProgress progress("", 1);
  plugin->AddDiskMapping("ssd1", {"hdd1", "hdd2"}, CtlProgressContext{0, progress});
  plugin->UnmountDiskGroup("ssd1", true);
  EXPECT_EQ(SimHost::GetDisks()[1].state, 2);
  // Switches automatic mounting on before the mount call, which then brings the group from state 2
  // back to 0.
  Sim::SetSetting("ulkctl.autoMount", "1");
  EXPECT_TRUE(plugin->IsAutoMountEnabled());
  EXPECT_TRUE(plugin->MountUnmountedDiskGroups());
  EXPECT_EQ(SimHost::GetDisks()[1].state, 0);
  // Removing a capacity disk only shrinks the group, leaving hdd2.
  plugin->RemoveDiskWithProgress("hdd1", "NoAction", CtlProgressContext{0, progress});
  EXPECT_EQ(SimHost::GetDiskMappings()[0].capacityDisks.size(), 1u);
  std::string uuid = SimHost::GetDiskMappings()[0].cacheDiskUuid;
  // Removing the cache disk dissolves the whole group, so hdd2 returns to state 1 as well.
  plugin->RemoveDiskByUuid(uuid, "NoAction");
  EXPECT_TRUE(SimHost::GetDiskMappings().empty());
  EXPECT_EQ(SimHost::GetDisks()[2].state, 1);
}

TEST_F(QuarnPluginTest, HostDescriptionLoadsFromTheSettingsFile) {
  std::string path = Sim::ScratchDir() + "/plugin-host.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the plug-in reads it.
  std::ofstream(path) << "disk name=a ssd=1 uuid=u-a\ndisk name=b capacityFlash=1 ssd=1\n"
                         "group cache=a cacheUuid=u-a capacity=b:u-b formatVersion=12 allFlash=1\n";
  // The file is loaded by the next plug-in call and replaces the disks from SetUp, which is why
  // GetDisks()[1] is b below and not hdd1.
  Sim::SetSetting("ulkctl.hostDescription", path);
  std::vector<CtlDiskMapping> groups;
  plugin->GetDiskMappings(groups, true);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups[0].allFlash);
  EXPECT_EQ(groups[0].formatVersion, 12);
  EXPECT_EQ(groups[0].capacityDisks[0].quarnUuid, "u-b");
  EXPECT_TRUE(SimHost::GetDisks()[1].capacityFlash);
}

TEST_F(QuarnPluginTest, HandingOutThePluginCanBeMadeToFail) {
  Sim::SetSetting("ulkctl.GetQuarnInfo", "1");
  Sim::SetSetting("ulkctl.GetQuarnInfo.message", "no kernel module");
  try {
    UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
    FAIL() << "no exception";
  } catch (const QuarnCtlException& e) {
    EXPECT_EQ(e.GetDetailedMessage(), "no kernel module");
  }
  // The switch is used up by one failure and has to be set again. The ".exception" setting picks
  // the other exception type.
  Sim::SetSetting("ulkctl.GetQuarnInfo", "1");
  Sim::SetSetting("ulkctl.GetQuarnInfo.exception", "halvek");
  EXPECT_THROW(Pellux::QuarnPluginFactory::GetQuarnPlugin(), Halvek::Exception);
  // After the failures the same object is handed out as before.
  EXPECT_EQ(UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo().GetPtr(), plugin.GetPtr());
}

TEST_F(QuarnPluginTest, FixtureHostLoads) {
  // The macro must be a string literal, since the path is joined to it at compile time.
  SimHost::LoadHostDescription(QUARN_PLUGIN_FIXTURES "/small-host.txt");
  std::vector<CtlDiskInfo> disks;
  plugin->QueryDisks({}, disks, true);
  ASSERT_EQ(disks.size(), 6u);
  EXPECT_TRUE(disks[0].ssd);
  EXPECT_EQ(disks[4].reason, 3);
  EXPECT_TRUE(disks[5].absent);
  EXPECT_TRUE(disks[5].name.empty());
}

TEST_F(QuarnPluginTest, BadDescriptionNamesTheLine) {
  try {
    SimHost::ParseHostDescription("disk name=a state=x\n");
    FAIL() << "no exception";
  } catch (const QuarnCtlException& e) {
    EXPECT_NE(e.GetMessage().find("disk name=a state=x"), std::string::npos);
  }
}

TEST_F(QuarnPluginTest, ControlFiresTheInstalledCallbacks) {
  int syncs = 0;
  int percent = -1;
  plugin->syncConfigurationCallback = [&] { ++syncs; };
  plugin->taskProgFun = [&](const std::string&, std::uint64_t, int p) { percent = p; };
  SimHost::FireSyncConfiguration();
  // The last argument, 40, is what reaches the callback as its percentage.
  SimHost::FireTaskProgress("t", 10, 40);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(percent, 40);
  // Both callbacks refer to local variables, so they are removed before those go out of scope.
  plugin->syncConfigurationCallback = nullptr;
  plugin->taskProgFun = nullptr;
}

}  // namespace

namespace {

TEST_F(QuarnPluginTest, TheCallHookRunsBeforeEachOperationAndMayCallAnother) {
  std::vector<std::string> seen;
  // Starts as true so that the false checked below can only come from the call inside the hook.
  bool autoClaim = true;
  SimHost::SetCallHook([&](const std::string& operation) {
    seen.push_back(operation);
    // The host's lock is not held yet, so the hook may ask the plug-in itself.
    if (operation == "RemoveDiskWithProgress") autoClaim = plugin->IsAutoClaimEnabled();
  });
  Pellux::Quarn::EqualSequentialProgress progress("", 1);
  plugin->RemoveDiskWithProgress("hdd1", "NoAction", CtlProgressContext{0, progress});
  // The nested call runs the hook too. It ends there because the hook calls the plug-in only for
  // RemoveDiskWithProgress; calling it for every operation would never end.
  EXPECT_EQ(seen, (std::vector<std::string>{"RemoveDiskWithProgress", "IsAutoClaimEnabled"}));
  EXPECT_FALSE(autoClaim);
  // Reset also removes the hook, so the next call leaves the list empty.
  SimHost::Reset();
  seen.clear();
  plugin->IsAutoClaimEnabled();
  EXPECT_TRUE(seen.empty());
}

}  // namespace

namespace {

TEST_F(QuarnPluginTest, ObjectListsAndCountersComeFromTheSimulatedHost) {
  SimHost::SetVexoObjects({"o1", "o2"});
  CtlVexoStats counters{};
  counters.words[36] = 7;
  SimHost::SetVexoObjectStats("o1", counters);
  // The counters of o1 were handed over before this change; from here on the variable serves the
  // client role.
  counters.words[0] = 3;
  SimHost::SetVexoClientRoleStats(counters);

  std::vector<std::string> objects;
  plugin->GetVexoObjectUuids(objects);
  EXPECT_EQ(objects, (std::vector<std::string>{"o1", "o2"}));
  CtlVexoStats read{};
  plugin->GetVexoObjectStats("o1", read);
  EXPECT_EQ(read.words[36], 7u);
  // o2 is a listed object without counters, so reading them throws. The attempt is still
  // journaled.
  EXPECT_THROW(plugin->GetVexoObjectStats("o2", read), QuarnCtlException);
  plugin->GetVexoClientRoleStats(read);
  EXPECT_EQ(read.words[0], 3u);
  EXPECT_EQ(SimHost::GetCalls("GetVexoObjectStats"),
            (std::vector<std::string>{"GetVexoObjectStats o1", "GetVexoObjectStats o2"}));

  SimHost::FailCall("GetVexoObjectUuids", 1, "no objects today");
  try {
    plugin->GetVexoObjectUuids(objects);
    FAIL() << "no failure";
  } catch (const QuarnCtlException& e) {
    EXPECT_EQ(e.GetMessage(), "no objects today");
  }
}

}  // namespace
