/*
 * Checks QuarnUtil's switches, UUID text, event records and audit report parsing, and the
 * decommission state that the plug-in persists. There is no fixture, so a test that depends on
 * settings or events clears them itself at its start. Failures are armed either by a setting named
 * after the call or through SimHost::FailCall; both are spent by the call that fails, and the
 * tests then call again to show that normal service is back.
 */
#include "ulkctl/QuarnUtil.h"

#include <gtest/gtest.h>

#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnPluginSim.h"

#include <cstdint>
#include <string>

namespace {

using UlkCtl::Quarn::QuarnUtil;

TEST(QuarnUtilTest, SwitchesFollowTheSettings) {
  Sim::ClearSettings();
  EXPECT_FALSE(QuarnUtil::IsQuarnSecureDiskWipeEnabled());
  Sim::SetSetting("ulkctl.feature.SecureDiskWipe", "1");
  EXPECT_TRUE(QuarnUtil::IsQuarnSecureDiskWipeEnabled());
  // Planting one feature must not turn on another.
  EXPECT_FALSE(QuarnUtil::IsQuarnTelmicFeatureEnabled());
}

TEST(QuarnUtilTest, UuidTextRoundTrips) {
  QUARNUUID uuid;
  // Capital hex digits are accepted, but the text form printed below is in lower case.
  ASSERT_TRUE(QuarnUtil::StringToQuarnUuid("52AB0000-0000-0000-0000-0000000000ff", uuid));
  EXPECT_EQ(uuid.bytes[0], 0x52);
  EXPECT_EQ(QuarnUtil::QuarnUuidToString(uuid), "52ab0000-0000-0000-0000-0000000000ff");
  // The last group is one digit short here, and the next case has an x where the first dash
  // belongs. Both are reported by a false return, while ConvertFromQuarnUuidStr throws on bad
  // text.
  EXPECT_FALSE(QuarnUtil::StringToQuarnUuid("52ab0000-0000-0000-0000-0000000000f", uuid));
  EXPECT_FALSE(QuarnUtil::StringToQuarnUuid("52ab0000x0000-0000-0000-0000000000ff", uuid));
  EXPECT_THROW(QuarnUtil::ConvertFromQuarnUuidStr("nope"), Pellux::Lib::Quarn::QuarnCtlException);
}

TEST(QuarnUtilTest, EnableStatusFollowsTheSettingAndItsSwitchThrows) {
  Sim::ClearSettings();
  EXPECT_FALSE(QuarnUtil::IsQuarnEnabled());
  Sim::SetSetting("ulkctl.quarnEnabled", "1");
  EXPECT_TRUE(QuarnUtil::IsQuarnEnabled());
  // This key is the failure switch and differs from ulkctl.quarnEnabled, which holds the answer.
  // That is why the answer is still true once the switch has fired.
  Sim::SetSetting("ulkctl.IsQuarnEnabled", "1");
  Sim::SetSetting("ulkctl.IsQuarnEnabled.message", "plug-in not loaded");
  try {
    QuarnUtil::IsQuarnEnabled();
    // ADD_FAILURE does not leave the test, so the check after the catch block still runs.
    ADD_FAILURE() << "no exception";
  } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
    EXPECT_NE(e.GetDetailedMessage().find("plug-in not loaded"), std::string::npos);
  }
  EXPECT_TRUE(QuarnUtil::IsQuarnEnabled());
}

TEST(QuarnUtilTest, TheDaemonsStopRequestIsRecorded) {
  Sim::ClearEvents();
  QuarnUtil::StopQuarnMgmtDaemon();
  std::vector<Sim::Event> events = Sim::Events("ulkctl.util");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "StopQuarnMgmtDaemon");
}

TEST(QuarnUtilTest, DisablingServicesIsRecordedHookedAndFailable) {
  Sim::ClearSettings();
  Sim::ClearEvents();
  std::vector<std::string> hooked;
  UlkCtl::Quarn::SimHost::SetCallHook([&](const std::string& operation) { hooked.push_back(operation); });
  QuarnUtil::DisableQuarnServices("perf skaf");
  // The hook holds a reference to the local vector, so it has to be replaced by an empty one
  // before the test ends. Left in place, a later call would write to a dead object.
  UlkCtl::Quarn::SimHost::SetCallHook(UlkCtl::Quarn::SimHost::CallHook());
  EXPECT_EQ(hooked, (std::vector<std::string>{"DisableQuarnServices"}));
  std::vector<Sim::Event> events = Sim::Events("ulkctl.util");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "DisableQuarnServices perf skaf");

  // The 1 counts from the arming and not from the start of the test: one call has already
  // succeeded, and the next one is the one that fails.
  UlkCtl::Quarn::SimHost::FailCall("DisableQuarnServices", 1, "services busy");
  try {
    QuarnUtil::DisableQuarnServices("perf skaf");
    FAIL() << "no exception";
  } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
    EXPECT_NE(e.GetDetailedMessage().find("services busy"), std::string::npos);
  }
  // The failing call is recorded before it throws, so it adds a second event to the one from the
  // successful call.
  EXPECT_EQ(Sim::Events("ulkctl.util").size(), 2u);
  EXPECT_NO_THROW(QuarnUtil::DisableQuarnServices("perf skaf"));
}

}  // namespace

namespace {

// Has the signature of a library logger and does nothing; the test needs just its address.
void NoLog(int, const char*, ...) {}

TEST(QuarnUtilTest, LibLoggerIsKeptUnlessTheSwitchFires) {
  Sim::ClearSettings();
  Sim::SetSetting("ulkctl.InitLibLogger", "1");
  // An armed switch makes InitLibLogger return false, where the other calls throw. The second call
  // finds the switch spent and keeps the pointer.
  EXPECT_FALSE(UlkCtl::Quarn::QuarnUtil::InitLibLogger(&NoLog, 5));
  EXPECT_TRUE(UlkCtl::Quarn::QuarnUtil::InitLibLogger(&NoLog, 5));
  EXPECT_EQ(UlkCtl::Quarn::QuarnUtil::GetLibLogger(), &NoLog);
}

}  // namespace

namespace {

using UlkCtl::Quarn::QuarnUtil;

TEST(QuarnUtilTest, NumberedSwitchesAndTheClustersDiskVersionFollowTheSettings) {
  Sim::ClearSettings();
  EXPECT_FALSE(QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_DECOM_CANCEL_REQUEST));
  // Without a setting the version reads as 0 and the numbered feature as off.
  EXPECT_EQ(QuarnUtil::GetMaxDiskVersionInCluster(), 0u);
  Sim::SetSetting("ulkctl.feature.18", "1");
  Sim::SetSetting("ulkctl.maxDiskVersionInCluster", "7");
  EXPECT_TRUE(QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_DECOM_CANCEL_REQUEST));
  EXPECT_EQ(QuarnUtil::GetMaxDiskVersionInCluster(), 7u);
}

}  // namespace

namespace {

TEST(QuarnUtilTest, ElevatorThresholdFollowsTheSettingAndItsSwitchThrows) {
  Sim::ClearSettings();
  // 50 is the default when nothing is planted.
  EXPECT_EQ(QuarnUtil::GetZephElevatorStartThreshold(), 50u);
  Sim::SetSetting("ulkctl.zephElevatorStartThreshold", "70");
  EXPECT_EQ(QuarnUtil::GetZephElevatorStartThreshold(), 70u);
  // The switch key has the method's name, while the value key starts with a small z and lacks the
  // Get. The 70 therefore survives the failure and is read again below.
  Sim::SetSetting("ulkctl.GetZephElevatorStartThreshold", "1");
  EXPECT_THROW(QuarnUtil::GetZephElevatorStartThreshold(), Pellux::Lib::Quarn::QuarnCtlException);
  EXPECT_EQ(QuarnUtil::GetZephElevatorStartThreshold(), 70u);
}

}  // namespace

namespace {

using UlkCtl::Quarn::QuarnUtil;

// One report text with the expected outcome. When read is false the remaining fields are not
// compared, because the outputs must then keep their earlier values.
struct AuditRow {
  const char* report;
  bool read;
  int newNodes;
  int newNodeCapacity;
  int existingNodeCapacity;
  const char* detail;
};

TEST(QuarnUtilTest, AuditReportsReadInTheirTextForm) {
  // The detail takes everything after its equals sign, so "a;b=c" stays whole although it contains
  // both separators. The refused rows cover empty text, a number that is not one, a missing field,
  // an unknown field in place of detail, and 99999999999, which is above the int limit of
  // 2147483647.
  const AuditRow rows[] = {
      {"numOfNewNode=2;capacityNeededByNewNodeInGB=500;capacityNeededByExistingNodeInGB=0", true, 2, 500, 0, ""},
      {"numOfNewNode=0;capacityNeededByNewNodeInGB=0;capacityNeededByExistingNodeInGB=120;detail=", true, 0, 0, 120, ""},
      {"numOfNewNode=1;capacityNeededByNewNodeInGB=2;capacityNeededByExistingNodeInGB=3;detail=a;b=c", true, 1, 2, 3,
       "a;b=c"},
      {"", false, 0, 0, 0, ""},
      {"numOfNewNode=x;capacityNeededByNewNodeInGB=0;capacityNeededByExistingNodeInGB=0", false, 0, 0, 0, ""},
      {"numOfNewNode=1;capacityNeededByExistingNodeInGB=3", false, 0, 0, 0, ""},
      {"numOfNewNode=1;capacityNeededByNewNodeInGB=2;capacityNeededByExistingNodeInGB=3;other=1", false, 0, 0, 0, ""},
      {"numOfNewNode=99999999999;capacityNeededByNewNodeInGB=2;capacityNeededByExistingNodeInGB=3", false, 0, 0, 0,
       ""},
  };
  for (const AuditRow& row : rows) {
    // These starting values occur in no row, so an output that was written can be told from one
    // that was left alone.
    int newNodes = -1, newNodeCapacity = -1, existingNodeCapacity = -1;
    std::string detail = "untouched";
    EXPECT_EQ(QuarnUtil::ParseAuditReport(row.report, newNodes, newNodeCapacity, existingNodeCapacity, detail),
              row.read)
        << row.report;
    if (row.read) {
      EXPECT_EQ(newNodes, row.newNodes);
      EXPECT_EQ(newNodeCapacity, row.newNodeCapacity);
      EXPECT_EQ(existingNodeCapacity, row.existingNodeCapacity);
      EXPECT_EQ(detail, row.detail);
    } else {
      // A refused report must not leave partial results. In the row without
      // capacityNeededByNewNodeInGB the first number is valid, yet newNodes has to stay -1.
      EXPECT_EQ(newNodes, -1) << row.report;
      EXPECT_EQ(detail, "untouched");
    }
  }
}

TEST(QuarnUtilTest, ThePersistedDecommissionStateLivesInKivoConf) {
  Sim::ClearSettings();
  Sim::ClearEvents();
  namespace SimHost = UlkCtl::Quarn::SimHost;
  // The persisted state has its own clearing call, used here and again at the end so that nothing
  // planted reaches another test.
  SimHost::ClearPersistedDecomState();
  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
  // All three start away from their defaults, which proves that the read fills in false, 0 and 0
  // when nothing is stored.
  bool decommissioned = true;
  std::int32_t mode = 9;
  std::uint32_t version = 9;
  plugin->GetPersistedDecomState(decommissioned, mode, version);
  EXPECT_FALSE(decommissioned);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(version, 0u);

  plugin->SetPersistedDecomState(true, 3, 7);
  plugin->GetPersistedDecomState(decommissioned, mode, version);
  EXPECT_TRUE(decommissioned);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(version, 7u);
  EXPECT_EQ(SimHost::ReadPersistedDecomState().decommissioned, "true");
  EXPECT_NE(SimHost::PersistedDecomStatePath().find("kivo.conf"), std::string::npos);

  // Tests may plant what the plug-in itself never writes.
  SimHost::PlantPersistedDecomState("true", "7", "1");
  // The mode comes back as 7: reading hands the number on and leaves its meaning to the caller.
  plugin->GetPersistedDecomState(decommissioned, mode, version);
  EXPECT_EQ(mode, 7);
  // The flag must be the text true or false. In the next case the flag and mode are fine, but -1
  // does not fit the unsigned version.
  SimHost::PlantPersistedDecomState("maybe", "1", "1");
  EXPECT_THROW(plugin->GetPersistedDecomState(decommissioned, mode, version), Pellux::Lib::Quarn::QuarnCtlException);
  SimHost::PlantPersistedDecomState("false", "1", "-1");
  EXPECT_THROW(plugin->GetPersistedDecomState(decommissioned, mode, version), Pellux::Lib::Quarn::QuarnCtlException);

  SimHost::FailCall("SetPersistedDecomState", 1, "file is read-only");
  EXPECT_THROW(plugin->SetPersistedDecomState(false, 0, 0), Pellux::Lib::Quarn::QuarnCtlException);
  EXPECT_EQ(SimHost::ReadPersistedDecomState().decommissioned, "false");  // the planted text stays
  plugin->SetPersistedDecomState(false, 0, 0);
  // The count covers the first successful call, the one that threw and the repeat, so a failed
  // call counts too.
  EXPECT_EQ(SimHost::CountCalls("SetPersistedDecomState"), 3u);
  SimHost::ClearPersistedDecomState();
}

}  // namespace
