/*
 * Checks how the simulated Kestan host counts Init and Exit, injects failures and journals calls.
 * Settings, events and the host are reset before a test, but Kestan_Init is left to the test
 * itself, so counts start at 0 and the journal is empty. Injected failures are chosen through
 * "kestan.Init" settings, which must be in place before the call they affect. The parameterised
 * suite runs one failure scenario with several configured statuses.
 */
#include "kestan/Kestan.h"
#include "kestan/KestanSim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>

#include "sim/SimHost.h"

namespace {

class KestanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    Kestan::SimHost::Reset();
  }
};

TEST_F(KestanTest, InitAndExitNestAndAreJournalled) {
  EXPECT_EQ(Kestan_Init(), KESTAN_OK);
  EXPECT_EQ(Kestan_Init(), KESTAN_OK);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 2);
  EXPECT_EQ(Kestan_Exit(), KESTAN_OK);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 1);
  EXPECT_EQ(Kestan_Exit(), KESTAN_OK);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 0);
  EXPECT_EQ(Kestan::SimHost::GetCalls(), (std::vector<std::string>{"Init", "Init", "Exit", "Exit"}));
}

TEST_F(KestanTest, ExitWithoutInitFailsAndCountsNothing) {
  const Kestan_Status status = Kestan_Exit();
  EXPECT_TRUE(KESTAN_FAILED(status));
  // The error type sits in the low byte and the errno value in higher bits, so the two are checked
  // apart.
  EXPECT_EQ(status & 0xff, static_cast<Kestan_Status>(KESTAN_ERR_NOT_INITIALIZED));
  EXPECT_EQ(KESTAN_ERROR_NUMBER(status), EINVAL);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 0);
  EXPECT_EQ(Kestan::SimHost::GetCalls(), (std::vector<std::string>{"Exit without Init"}));
}

struct InjectedFailure {
  const char* name;
  const char* statusSetting;  // null: the default failure
  Kestan_Status expected;
};

// Lets GoogleTest print a parameter by its name; without it a failing case would show the struct's
// raw bytes.
std::ostream& operator<<(std::ostream& out, const InjectedFailure& failure) { return out << failure.name; }

class KestanInitFailureTest : public KestanTest, public ::testing::WithParamInterface<InjectedFailure> {};

TEST_P(KestanInitFailureTest, AnInjectedFailureReturnsItsStatusOnceAndCountsNothing) {
  Sim::SetSetting("kestan.Init", "1");
  if (GetParam().statusSetting != nullptr) Sim::SetSetting("kestan.Init.status", GetParam().statusSetting);
  const Kestan_Status status = Kestan_Init();
  EXPECT_TRUE(KESTAN_FAILED(status));
  EXPECT_EQ(status, GetParam().expected);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 0);
  // The setting is still in place, yet it has been used up by the first call, so this one succeeds
  // and is the only one counted.
  EXPECT_EQ(Kestan_Init(), KESTAN_OK);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 1);
}

// In "0x1c0009" the low part is type 9 and the part from bit 16 is errno 0x1c. "0x10000" has type
// 0, which would read as success.
INSTANTIATE_TEST_SUITE_P(Statuses, KestanInitFailureTest,
                         ::testing::Values(InjectedFailure{"Default", nullptr, KESTAN_STATUS(KESTAN_ERR_FAILED, EIO)},
                                           InjectedFailure{"Chosen", "0x1c0009", KESTAN_STATUS(9, 0x1c)},
                                           // A success-looking status still fails as the default.
                                           InjectedFailure{"SuccessLooking", "0x10000",
                                                           KESTAN_STATUS(KESTAN_ERR_FAILED, EIO)}),
                         [](const ::testing::TestParamInfo<InjectedFailure>& info) { return info.param.name; });

TEST_F(KestanTest, OnlyTheChosenCallFails) {
  // Calls are counted from 1: the second fails and is journalled with its status, and the count
  // ends at 2 for three calls.
  Sim::SetSetting("kestan.Init.at", "2");
  EXPECT_EQ(Kestan_Init(), KESTAN_OK);
  EXPECT_TRUE(KESTAN_FAILED(Kestan_Init()));
  EXPECT_EQ(Kestan_Init(), KESTAN_OK);
  EXPECT_EQ(Kestan::SimHost::GetInitCount(), 2);
  EXPECT_EQ(Kestan::SimHost::GetCalls(), (std::vector<std::string>{"Init", "Init failed 0x50001", "Init"}));
}

TEST_F(KestanTest, TheJournalFileGetsEveryLine) {
  const std::string path = Sim::ScratchDir() + "/kestan-journal.txt";
  // The whole text is compared below, so lines from an earlier run must be gone.
  std::remove(path.c_str());
  Sim::SetSetting("kestan.journalFile", path);
  Kestan_Init();
  Kestan_Exit();
  // Read while the host is still set up, so a line must have reached the file by the time its call
  // returns.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "Init\nExit\n");
}

}  // namespace
