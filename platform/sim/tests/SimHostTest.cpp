#include "sim/SimHost.h"

#include <gtest/gtest.h>

namespace {

class SimHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
  }
};

TEST_F(SimHostTest, FailsTheNextNCalls) {
  Sim::SetSetting("x.fail", "2");
  EXPECT_TRUE(Sim::ConsumeFailure("x.fail"));
  EXPECT_TRUE(Sim::ConsumeFailure("x.fail"));
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
  EXPECT_FALSE(Sim::HasSetting("x.fail"));
}

TEST_F(SimHostTest, FailsOnlyTheKthCall) {
  Sim::SetSetting("x.fail.at", "3");
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
  EXPECT_TRUE(Sim::ConsumeFailure("x.fail"));
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
}

TEST_F(SimHostTest, IntSettingsFallBackOnJunk) {
  Sim::SetSetting("n", "0x10");
  EXPECT_EQ(Sim::GetIntSetting("n", 7), 16);
  Sim::SetSetting("n", "12abc");
  EXPECT_EQ(Sim::GetIntSetting("n", 7), 7);
  EXPECT_EQ(Sim::GetIntSetting("missing", 7), 7);
}

TEST_F(SimHostTest, EventsFilterByChannel) {
  Sim::Record("a", "one");
  Sim::Record("b", "two");
  Sim::Record("a", "three");
  auto a = Sim::Events("a");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1].text, "three");
  EXPECT_EQ(Sim::Events().size(), 3u);
}

}  // namespace
