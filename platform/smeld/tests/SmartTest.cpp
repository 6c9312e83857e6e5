/*
 * Exercises the simulated SMART library through its C interface, with devices and failures
 * described by settings and results checked through return codes, bundles and the "smeld" journal.
 * The fixture clears the settings before smart_init, so that a failure left armed cannot hit it,
 * and clears the journal so that "init" is its first entry. Each test ends with smart_cleanup,
 * which also accepts a library that is already cleaned up.
 */
#include "smeld/smart.h"

#include <gtest/gtest.h>

#include "sim/SimHost.h"
#include "smeld/SmeldSettings.h"

namespace {

class SmartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    ASSERT_EQ(smart_init(), SMART_OK);
  }
  void TearDown() override { smart_cleanup(); }

  static std::vector<std::string> Journal() {
    std::vector<std::string> texts;
    for (const Sim::Event& e : Sim::Events("smeld")) texts.push_back(e.text);
    return texts;
  }
};

TEST_F(SmartTest, ReadsTheBundleTheSettingDescribes) {
  // Fields are index, value, worst, threshold and valid flags; 7 sets all three flags, and -1
  // wraps to UINT64_MAX. Index 7 is not listed, so it stays zero.
  Sim::SetSetting("smeld.device.disk1", "0:1:2:3:7;4:0x100000005:0:0:1;18:-1:0:0:4");
  smart_handle_t handle = nullptr;
  ASSERT_EQ(smart_open("disk1", &handle), SMART_OK);
  smart_param_bundle_t bundle;
  ASSERT_EQ(smart_get_param_bundle(handle, &bundle), SMART_OK);
  EXPECT_EQ(bundle.params[0].value, 1u);
  EXPECT_EQ(bundle.params[0].worst, 2u);
  EXPECT_EQ(bundle.params[0].threshold, 3u);
  EXPECT_EQ(bundle.params[0].valid, 7);
  EXPECT_EQ(bundle.params[4].value, 0x100000005u);
  EXPECT_EQ(bundle.params[18].value, UINT64_MAX);
  EXPECT_EQ(bundle.params[18].valid, SMART_THRESHOLD_VALID);
  EXPECT_EQ(bundle.params[7].valid, 0);
  EXPECT_EQ(smart_close(handle), SMART_OK);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"init", "open disk1", "read disk1", "close disk1"}));
}

TEST_F(SmartTest, UnknownDeviceDoesNotOpen) {
  smart_handle_t handle = nullptr;
  EXPECT_EQ(smart_open("missing", &handle), SMART_NO_DEVICE);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(SmartTest, InjectedFailuresFireOnTheChosenCall) {
  Sim::SetSetting("smeld.device.a", "");
  // The first open counts as call 1 and passes; the second reaches 2 and fails. Opens of unknown
  // devices would not count, because the device is looked up first.
  Sim::SetSetting("smeld.smart_open.at", "2");
  smart_handle_t first = nullptr, second = nullptr;
  EXPECT_EQ(smart_open("a", &first), SMART_OK);
  EXPECT_EQ(smart_open("a", &second), SMART_IO_ERROR);
  Sim::SetSetting("smeld.smart_get_param_bundle", "1");
  smart_param_bundle_t bundle;
  EXPECT_EQ(smart_get_param_bundle(first, &bundle), SMART_IO_ERROR);
  // The single armed failure is used up, and the device's empty setting parses as a bundle of
  // zeros.
  EXPECT_EQ(smart_get_param_bundle(first, &bundle), SMART_OK);
  EXPECT_EQ(smart_close(first), SMART_OK);
}

TEST_F(SmartTest, MalformedBundleIsAReadError) {
  // In turn: too few fields, an index past the last one (18), a field that is no number, flags
  // beyond one byte, and a sixth field. Opening still succeeds each time, since it checks only
  // that the setting exists.
  for (const char* text : {"1:2:3", "19:0:0:0:1", "x:0:0:0:1", "0:0:0:0:256", "0:1:2:3:4:5"}) {
    Sim::SetSetting("smeld.device.bad", text);
    smart_handle_t handle = nullptr;
    ASSERT_EQ(smart_open("bad", &handle), SMART_OK);
    smart_param_bundle_t bundle;
    EXPECT_EQ(smart_get_param_bundle(handle, &bundle), SMART_IO_ERROR) << text;
    smart_close(handle);
  }
}

TEST_F(SmartTest, CleanupReportsDevicesLeftOpen) {
  Sim::SetSetting("smeld.device.a", "");
  smart_handle_t handle = nullptr;
  ASSERT_EQ(smart_open("a", &handle), SMART_OK);
  smart_cleanup();
  std::vector<std::string> journal = Journal();
  EXPECT_EQ(journal.back(), "cleanup");
  EXPECT_EQ(journal[journal.size() - 2], "left open a");
  // Cleanup moved the handle to the revoked set without freeing it, so the library can still
  // recognise it and refuse the close.
  EXPECT_EQ(smart_close(handle), SMART_BAD_ARGUMENT);
  ASSERT_EQ(smart_init(), SMART_OK);
}

TEST_F(SmartTest, RefusesCallsBeforeInitAndBadHandles) {
  smart_cleanup();
  smart_handle_t handle = nullptr;
  Sim::SetSetting("smeld.device.a", "");
  // The device exists here, so the missing initialization alone causes the refusal. Null arguments
  // are checked even earlier, which is why the next calls report a bad argument instead.
  EXPECT_EQ(smart_open("a", &handle), SMART_NOT_INITIALIZED);
  EXPECT_EQ(smart_open(nullptr, &handle), SMART_BAD_ARGUMENT);
  EXPECT_EQ(smart_close(nullptr), SMART_BAD_ARGUMENT);
  EXPECT_EQ(smart_get_param_bundle(nullptr, nullptr), SMART_BAD_ARGUMENT);
  ASSERT_EQ(smart_init(), SMART_OK);
}

}  // namespace
