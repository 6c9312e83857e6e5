/*
 * Checks that the panic macros end the process with a message naming the source position, and that
 * Warning records its text and returns. The fatal cases run in a child process through death
 * tests, which match the child's standard error against a pattern.
 */
#include "garvo/Panic.h"
#include "garvo/Warning.h"

#include <csignal>

#include "GarvoFixture.h"

namespace {

class PanicDeathTest : public GarvoTest {
 protected:
  void SetUp() override {
    // The "threadsafe" style starts the test binary afresh for each death test, so the child does
    // not inherit a process with other threads running.
    GarvoTest::SetUp();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  }
};

int Checked(int value) {
  // VERIFY expands here, so the reported position lies in this helper and not in the test that
  // calls it.
  VERIFY(value > 0);
  return value;
}

TEST_F(PanicDeathTest, NotReachedNamesFileAndLine) {
  EXPECT_DEATH(NOT_REACHED(), "^NOT_REACHED .*PanicTest\\.cpp:[0-9]+\n$");
}

TEST_F(PanicDeathTest, NotImplementedNamesFileAndLine) {
  EXPECT_DEATH(NOT_IMPLEMENTED(), "^NOT_IMPLEMENTED .*PanicTest\\.cpp:[0-9]+\n$");
}

TEST_F(PanicDeathTest, VerifyStopsOnlyOnAFalseCondition) {
  EXPECT_EQ(Checked(3), 3);
  EXPECT_DEATH(Checked(0), "^VERIFY .*PanicTest\\.cpp:[0-9]+\n$");
}

TEST_F(PanicDeathTest, PanicPrintsTheGivenTextAndAborts) {
  // EXPECT_EXIT also checks how the process ended: it must be SIGABRT, where EXPECT_DEATH takes
  // any failing exit.
  EXPECT_EXIT(Panic("NOT_REACHED %s:%d\n", "perfsvc/perfquery/serializeresult", 59),
              ::testing::KilledBySignal(SIGABRT), "^NOT_REACHED perfsvc/perfquery/serializeresult:59\n$");
}

using WarningTest = GarvoTest;

TEST_F(WarningTest, WarningIsRecordedAsFormatted) {
  Warning("Error querying %s for %02hhx: %s\n", "DISK", static_cast<unsigned char>(0xab), "Not found");
  auto events = Sim::Events("garvo.warning");
  // The fixture cleared earlier events, so exactly one belongs to this call.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "Error querying DISK for ab: Not found\n");
}

}  // namespace
