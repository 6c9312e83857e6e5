#include "ulkctl/QuarnUtil.h"

#include <gtest/gtest.h>

#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"

namespace {

using UlkCtl::Quarn::QuarnUtil;

TEST(QuarnUtilTest, SwitchesFollowTheSettings) {
  Sim::ClearSettings();
  EXPECT_FALSE(QuarnUtil::IsQuarnSecureDiskWipeEnabled());
  Sim::SetSetting("ulkctl.feature.SecureDiskWipe", "1");
  EXPECT_TRUE(QuarnUtil::IsQuarnSecureDiskWipeEnabled());
  EXPECT_FALSE(QuarnUtil::IsQuarnTelmicFeatureEnabled());
}

TEST(QuarnUtilTest, UuidTextRoundTrips) {
  QUARNUUID uuid;
  ASSERT_TRUE(QuarnUtil::StringToQuarnUuid("52AB0000-0000-0000-0000-0000000000ff", uuid));
  EXPECT_EQ(uuid.bytes[0], 0x52);
  EXPECT_EQ(QuarnUtil::QuarnUuidToString(uuid), "52ab0000-0000-0000-0000-0000000000ff");
  EXPECT_FALSE(QuarnUtil::StringToQuarnUuid("52ab0000-0000-0000-0000-0000000000f", uuid));
  EXPECT_FALSE(QuarnUtil::StringToQuarnUuid("52ab0000x0000-0000-0000-0000000000ff", uuid));
  EXPECT_THROW(QuarnUtil::ConvertFromQuarnUuidStr("nope"), Pellux::Lib::Quarn::QuarnCtlException);
}

TEST(QuarnUtilTest, EnableStatusFollowsTheSettingAndItsSwitchThrows) {
  Sim::ClearSettings();
  EXPECT_FALSE(QuarnUtil::IsQuarnEnabled());
  Sim::SetSetting("ulkctl.quarnEnabled", "1");
  EXPECT_TRUE(QuarnUtil::IsQuarnEnabled());
  Sim::SetSetting("ulkctl.IsQuarnEnabled", "1");
  Sim::SetSetting("ulkctl.IsQuarnEnabled.message", "plug-in not loaded");
  try {
    QuarnUtil::IsQuarnEnabled();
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

}  // namespace

namespace {

void NoLog(int, const char*, ...) {}

TEST(QuarnUtilTest, LibLoggerIsKeptUnlessTheSwitchFires) {
  Sim::ClearSettings();
  Sim::SetSetting("ulkctl.InitLibLogger", "1");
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
  EXPECT_EQ(QuarnUtil::GetZephElevatorStartThreshold(), 50u);
  Sim::SetSetting("ulkctl.zephElevatorStartThreshold", "70");
  EXPECT_EQ(QuarnUtil::GetZephElevatorStartThreshold(), 70u);
  Sim::SetSetting("ulkctl.GetZephElevatorStartThreshold", "1");
  EXPECT_THROW(QuarnUtil::GetZephElevatorStartThreshold(), Pellux::Lib::Quarn::QuarnCtlException);
  EXPECT_EQ(QuarnUtil::GetZephElevatorStartThreshold(), 70u);
}

}  // namespace
