/*
 * Plants text settings in the simulated host, calls the storage side of QuarnUtil and the plug-in,
 * and checks what comes back or what was recorded. Settings and events are shared by the whole
 * process, so the fixture empties both before each test. A setting named after a call makes that
 * call throw once, while differently named settings hold the values it returns.
 */
#include "ulkctl/QuarnUtil.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"

namespace {

using UlkCtl::Quarn::QuarnUtil;

class QuarnUtilStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
  }
};

TEST_F(QuarnUtilStorageTest, ContainerIdsFollowTheSetting) {
  EXPECT_TRUE(QuarnUtil::GetQuarnContainerIds().empty());
  Sim::SetSetting("ulkctl.containerIds",
                  "quarn:0011223344556677-8899aabbccddeeff,quarn:1111111111111111-2222222222222222");
  EXPECT_EQ(QuarnUtil::GetQuarnContainerIds(),
            (std::vector<std::string>{"quarn:0011223344556677-8899aabbccddeeff",
                                      "quarn:1111111111111111-2222222222222222"}));
}

TEST_F(QuarnUtilStorageTest, MaxClusterSizeAndCapacityFollowTheSettings) {
  EXPECT_EQ(QuarnUtil::GetQuarnMaxClusterSize(), 64);
  Sim::SetSetting("ulkctl.maxClusterSize", "128");
  EXPECT_EQ(QuarnUtil::GetQuarnMaxClusterSize(), 128);
  // The figures are read in the order total, free, reserved, used, provisioned. Five different
  // numbers make a swapped pair show up.
  Sim::SetSetting("ulkctl.capacity", "1000,400,30,600,900");
  UlkCtl::Quarn::QuarnCapacityFigures figures;
  // The braces zero all the bytes, so setting byte 15 to 7 gives a text that ends in 07.
  QUARNUUID container{};
  container.bytes[15] = 7;
  QuarnUtil::GetCapacityFromNORVEX(container, figures);
  EXPECT_EQ(figures.total, 1000u);
  EXPECT_EQ(figures.free, 400u);
  EXPECT_EQ(figures.reserved, 30u);
  EXPECT_EQ(figures.used, 600u);
  EXPECT_EQ(figures.provisioned, 900u);
  EXPECT_EQ(Sim::Events("ulkctl.util").back().text, "GetCapacityFromNORVEX 00000000-0000-0000-0000-000000000007");
}

TEST_F(QuarnUtilStorageTest, EachThrowsOnItsSwitch) {
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"GetQuarnContainerIds", [] { QuarnUtil::GetQuarnContainerIds(); }},
      {"GetQuarnMaxClusterSize", [] { QuarnUtil::GetQuarnMaxClusterSize(); }},
      {"GetCapacityFromNORVEX",
       [] {
         UlkCtl::Quarn::QuarnCapacityFigures figures;
         QuarnUtil::GetCapacityFromNORVEX(QUARNUUID{}, figures);
       }},
  };
  for (const auto& call : calls) {
    // The switch is used up by the call it breaks, which is why the second call passes without any
    // clearing in between.
    Sim::SetSetting(std::string("ulkctl.") + call.first, "1");
    Sim::SetSetting(std::string("ulkctl.") + call.first + ".message", "no answer");
    EXPECT_THROW(call.second(), Pellux::Lib::Quarn::QuarnCtlException) << call.first;
    EXPECT_NO_THROW(call.second()) << call.first;
  }
}

TEST_F(QuarnUtilStorageTest, TheWhatIfSwitchIsNumbered) {
  EXPECT_FALSE(QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_WHAT_IF_DECOM));
  // The key carries the feature's number, so renumbering the enum would break this test.
  Sim::SetSetting("ulkctl.feature.19", "1");
  EXPECT_TRUE(QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_WHAT_IF_DECOM));
}

TEST_F(QuarnUtilStorageTest, ThePluginKeepsTheSkafStatus) {
  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
  EXPECT_FALSE(plugin->GetSkafEnabled());
  plugin->SetSkafEnabled(true);
  EXPECT_TRUE(plugin->GetSkafEnabled());
  EXPECT_EQ(Sim::GetSetting("ulkctl.skafEnabled"), "1");
  Sim::SetSetting("ulkctl.SetSkafEnabled", "1");
  EXPECT_THROW(plugin->SetSkafEnabled(false), Pellux::Lib::Quarn::QuarnCtlException);
  // The refused call must leave the stored flag as it was, still true from the earlier call.
  EXPECT_TRUE(plugin->GetSkafEnabled());
}

}  // namespace
