/*
 * Checks the simulated host's settings, counted failures, event journal and scratch folder through
 * its public functions. All of these live in one process-wide state, so the fixture empties
 * settings and journal before each test.
 */
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Each call raises a counter kept beside the setting; the third matches "3" and erases both, so
// the fourth finds nothing armed.
TEST_F(SimHostTest, FailsOnlyTheKthCall) {
  Sim::SetSetting("x.fail.at", "3");
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
  EXPECT_TRUE(Sim::ConsumeFailure("x.fail"));
  EXPECT_FALSE(Sim::ConsumeFailure("x.fail"));
}

// Base 0 parsing reads "0x10" as 16, while "12abc" stops at the "a" and yields the fallback.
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

TEST_F(SimHostTest, ThreadsAskingFirstShareOneScratchFolder) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      // Spinning until all eight threads have started makes their first requests likely to
      // overlap.
      while (ready.load() < kThreads) {
      }
      seen[i] = Sim::ScratchDir();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(Sim::GetSetting("scratchDir"), seen[0]);
  std::filesystem::remove_all(seen[0]);
}

}  // namespace
