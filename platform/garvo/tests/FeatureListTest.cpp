/*
 * Exercises a table of on/off switches that can be changed directly or overridden by host settings
 * named "garvo.feature." plus the index. FeatureList_IsEnabled prefers a setting over the table
 * and writes nothing, while FeatureList_Refresh copies settings into the table. The fixture's
 * reset clears both between tests, so each test starts with all switches off.
 */
#include "garvo/FeatureList.h"

#include "GarvoFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using FeatureListTest = GarvoTest;

TEST_F(FeatureListTest, SwitchesStartOff) {
  for (unsigned i = 0; i < FEATURE_LIST_SIZE; ++i) {
    ASSERT_NE(FeatureList[i], nullptr);
    EXPECT_EQ(*FeatureList[i], 0) << i;
    EXPECT_FALSE(FeatureList_IsEnabled(i)) << i;
  }
}

TEST_F(FeatureListTest, SetIsSeenThroughTheTableData) {
  // Checking the neighbours 61 and 63 catches a write that lands one entry off.
  FeatureList_Set(62, true);
  EXPECT_NE(*FeatureList[62], 0);
  EXPECT_EQ(*FeatureList[61], 0);
  EXPECT_EQ(*FeatureList[63], 0);
  EXPECT_TRUE(FeatureList_IsEnabled(62));
  FeatureList_Set(62, false);
  EXPECT_EQ(*FeatureList[62], 0);
}

TEST_F(FeatureListTest, EachEntryPointsToItsOwnByte) {
  for (unsigned i = 0; i < FEATURE_LIST_SIZE; ++i) {
    // Without the reset, switches from earlier rounds would stay on and the i == j comparison
    // would fail.
    FeatureList_Reset();
    FeatureList_Set(i, true);
    for (unsigned j = 0; j < FEATURE_LIST_SIZE; ++j) ASSERT_EQ(*FeatureList[j] != 0, i == j) << i << " " << j;
  }
}

TEST_F(FeatureListTest, SettingWinsAndAReadLeavesTheTable) {
  Sim::SetSetting("garvo.feature.62", "1");
  EXPECT_TRUE(FeatureList_IsEnabled(62));
  EXPECT_EQ(*FeatureList[62], 0) << "a read writes nothing";

  FeatureList_Set(62, true);
  Sim::SetSetting("garvo.feature.62", "0");
  EXPECT_FALSE(FeatureList_IsEnabled(62));
  EXPECT_NE(*FeatureList[62], 0) << "a read writes nothing";
}

TEST_F(FeatureListTest, AReadAndARefreshAgreeOnEverySetting) {
  struct Case {
    const char* value;
    bool enabled;
  };
  // The whole text has to be a number: "0x10" counts as 16 and is on, while "1x" is off despite
  // its leading digit. Any nonzero number is on.
  const Case cases[] = {{"1", true}, {"0", false}, {"7", true}, {"0x10", true},
                        {"", false}, {"on", false}, {"1x", false}, {" ", false}};
  for (const Case& c : cases) {
    // Turned on each round so that an expected off can only come from the setting, not from the
    // table.
    FeatureList_Set(62, true);
    Sim::SetSetting("garvo.feature.62", c.value);
    EXPECT_EQ(FeatureList_IsEnabled(62), c.enabled) << "read of '" << c.value << "'";
    FeatureList_Refresh();
    EXPECT_EQ(*FeatureList[62] != 0, c.enabled) << "refresh of '" << c.value << "'";
  }
}

TEST_F(FeatureListTest, ReadersAndAWriterOfOneSwitchRunSideBySide) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&stop] {
      while (!stop.load()) (void)FeatureList_IsEnabled(62);
    });
  }
  // The last round has i = 1999, which is odd, so the switch ends up off as checked after the
  // joins.
  for (int i = 0; i < 2000; ++i) FeatureList_Set(62, i % 2 == 0);
  // The readers loop until they see this flag, so it must be set before joining them.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(FeatureList_IsEnabled(62));
}

TEST_F(FeatureListTest, WithoutSettingTheTableKeepsItsState) {
  FeatureList_Set(5, true);
  // With no setting present, the read falls back to the table.
  Sim::EraseSetting("garvo.feature.5");
  EXPECT_TRUE(FeatureList_IsEnabled(5));
}

TEST_F(FeatureListTest, RefreshCopiesEverySetting) {
  Sim::SetSetting("garvo.feature.0", "1");
  // 127 is the last valid index, so this catches a loop that stops one short.
  Sim::SetSetting("garvo.feature.127", "1");
  Sim::SetSetting("garvo.feature.128", "1");  // outside the table: ignored
  FeatureList_Refresh();
  EXPECT_NE(*FeatureList[0], 0);
  EXPECT_NE(*FeatureList[127], 0);
  EXPECT_EQ(*FeatureList[64], 0);
}

// A write past the end is ignored and a read there gives false; ~0u is the largest index a caller
// can pass.
TEST_F(FeatureListTest, IndexOutsideTheTableIsOff) {
  FeatureList_Set(FEATURE_LIST_SIZE, true);
  EXPECT_FALSE(FeatureList_IsEnabled(FEATURE_LIST_SIZE));
  EXPECT_FALSE(FeatureList_IsEnabled(~0u));
}

TEST_F(FeatureListTest, ResetTurnsEverySwitchOff) {
  FeatureList_Set(1, true);
  FeatureList_Set(100, true);
  FeatureList_Reset();
  EXPECT_EQ(*FeatureList[1], 0);
  EXPECT_EQ(*FeatureList[100], 0);
}

}  // namespace
